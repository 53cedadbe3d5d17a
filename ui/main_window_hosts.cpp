// What the engine and the data reader ask of the main window.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>

#include "engine/model_state.h"
#include "engine/searches.h"
#include "input/data_reader.h"
#include "main_window.h"
#include "plain_message_box.h"
#include "results_list_model.h"
#include "sort_choice.h"
#include "statistics_grid_model.h"
#include "window_factory.h"

// The int icon is cast to QMessageBox::Icon; every box carries the application title and shows its
// text as plain text.
void TForm1::MessageBox(int icon, const std::string &text) {
  ShowPlainMessageBox(this, static_cast<QMessageBox::Icon>(icon), MessageBoxTitle(),
                      QString::fromStdString(text));
}

void TForm1::InformationBox(const std::string &text) { MessageBox(QMessageBox::Information, text); }
void TForm1::ErrorBox(const std::string &text) { MessageBox(QMessageBox::Critical, text); }
void TForm1::WarningBox(const std::string &text) { MessageBox(QMessageBox::Warning, text); }

void TForm1::SetAutoReduceEnabled(bool enabled) {
  RemoveBtn->setEnabled(enabled);
  // The hint shows only while the button can be used.
  RemoveBtn->setToolTip(enabled ? "Click to remove unimportant equations from the model" : QString());
  RemoveI->setEnabled(enabled);
}

void TForm1::EnableAutoExpand() {
  AddBtn->setEnabled(true);
  AddI->setEnabled(true);
}

// Shows both reduce buttons and their menu entries; whether they are enabled is left to
// ShowStatistics and SetAutoReduceEnabled.
void TForm1::ShowReduceCommands() {
  RemoveBtn->show();
  RemoveI->setVisible(true);
  Remove2Btn->show();
  Reduce->setVisible(true);
}

std::string TForm1::TermLabel(int term) {
  // With FirstCoef 1 and term 1 this reads row kFirstTermRow. The guard below turns any row
  // outside the grid into an empty label.
  const int row = kFirstTermRow + term - Model.FirstCoef;
  const GridTexts &cells = statistics_->Cells();
  return row >= 0 && row < static_cast<int>(cells.size()) ? cells[row][0] : std::string();
}

bool TForm1::ChooseTermsToRemove(const std::vector<std::string> &labels, std::vector<bool> &ticked) {
  return ChooseTermsIn(ReduceFrm, labels, ticked);
}

// AutoFit run by another search at its end: inside that command, not a new one.
void TForm1::ClickAutoFit() { AutoFit(); }

std::unique_ptr<ImportWindowPort> TForm1::CreateImportWindow() { return CreateImportWindowFor(this); }

// Switches the error column's title and the third sort choice (index 2) between the test-set
// wording and the standard-error wording.
void TForm1::SetTestSetCaptions(bool testSet) {
  results_->SetErrorTitle(testSet ? "Test/Dataset RMS" : "Error Se");
  RadioGroup1->SetItemText(2, testSet ? "Test/Dataset RMS" : "Standard Error");
}

bool TForm1::ChooseDataFile(std::string &path) {
  const QStringList filters = OpenDialog1->nameFilters();
  // OpenFilterIndex is 1-based, so 2 selects filters[1]; 0 or a value past the list leaves the
  // dialog's filter as it is.
  const int index = Reader.OpenFilterIndex;
  if (index >= 1 && index <= filters.size()) OpenDialog1->selectNameFilter(filters[index - 1]);
  // Start where the last data file lies.
  const QFileInfo last(QFile::decodeName(QByteArray::fromStdString(Model.LastFileName)));
  // Only when a last file is known and its folder still exists.
  if (!Model.LastFileName.empty() && last.dir().exists()) {
    OpenDialog1->setDirectory(last.dir());
    OpenDialog1->selectFile(last.fileName());
  }
  // A cancelled dialog, or one with no file selected, leaves path untouched.
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return false;
  path = QFile::encodeName(OpenDialog1->selectedFiles().first()).toStdString();
  // indexOf gives -1 for a filter not in the list, which is stored as 0 and ignored by the next
  // call.
  Reader.OpenFilterIndex = static_cast<int>(filters.indexOf(OpenDialog1->selectedNameFilter())) + 1;
  return true;
}

void TForm1::SetMainCaption(const std::string &caption) { setWindowTitle(QString::fromStdString(caption)); }

void TForm1::EnableReopen() {
  ReopenBtn->setEnabled(true);
  ReopenI->setEnabled(true);
}

void TForm1::ShowDataSetCommands() {
  FindBtn->show();
  AddBtn->show();
  ActionI->menuAction()->setVisible(true);
  Panel8->show();
  if (statisticsWidth_ > 0) {
    // The share of the width fixed at creation, applied once the splitter
    // has its room; later the user's splitter position stands.
    Splitter1->setSizes({statisticsWidth_, std::max(1, Splitter1->width() - statisticsWidth_)});
    // Zeroed so that the share fixed at creation is applied only the first time a data set is
    // shown.
    statisticsWidth_ = 0;
  }
  Panel2->show();
  Memo2->show();
  GraphBtn->show();
  DataBtn->show();
  ViewI->menuAction()->setVisible(true);
  Remove2Btn->show();
  Reduce->setVisible(true);
  // Clears every stacked override cursor, so the hourglass left from the read is gone.
  RestoreCursor();
  RemoveBtn->show();
  // Applied after all the items above are made visible.
  ApplyMenuGates();
}

void TForm1::SetEquationText(const std::string &text) { Memo2->setPlainText(QString::fromStdString(text)); }
