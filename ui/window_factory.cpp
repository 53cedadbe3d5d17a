/*
 * Creates and shows the main window's secondary windows. Graph and reduce windows are returned to
 * the caller with the given parent, while the data window lives on the stack for a single exec.
 */
#include "window_factory.h"

#include "data_window.h"
#include "graph_window.h"
#include "import_window.h"
#include "reduce_window.h"

TGraphFrm *CreateGraphWindow(QFileDialog *savePictureDialog, QWidget *parent) {
  return new TGraphFrm(savePictureDialog, parent);
}

TReduceFrm *CreateReduceWindow(QWidget *parent) { return new TReduceFrm(parent); }

std::unique_ptr<ImportWindowPort> CreateImportWindowFor(QWidget *parent) {
  return std::make_unique<TOpenFrm>(parent);
}

void ShowGraphWindow(TGraphFrm *window) {
  // A null window is skipped.
  if (window) window->exec();
}

void ShowDataWindow(QFileDialog *saveDialog, QWidget *parent) {
  TDataFrm window(saveDialog, parent);
  window.exec();
}

bool ChooseTermsIn(TReduceFrm *window, const std::vector<std::string> &labels, std::vector<bool> &ticked) {
  // A null window counts as a cancel.
  return window && window->ChooseTerms(labels, ticked);
}
