#pragma once

#include <QDialog>

#include "ui/main_menus.h"

class QFileDialog;
class QToolButton;
class QWidget;
class ChartPlot;

// The graph window: the current model against the data. Created once with the
// main window and shown modally as often as the user asks; every showing
// rebuilds the chart from the engine and changes nothing there. Copy puts the
// chart on the clipboard; Save writes it as BMP or JPEG, chosen by the save
// dialog's file-type filter alone.
class TGraphFrm : public QDialog {
  Q_OBJECT

 public:
  // savePictureDialog: the main window's picture dialog (filters "Bitmaps" and
  // "JPEG", in that order); it stays the main window's.
  explicit TGraphFrm(QFileDialog *savePictureDialog, QWidget *parent = nullptr);

  ChartPlot *chart() const { return Chart1; }

 public slots:
  void SpeedButton1Click();  // Copy
  void SpeedButton2Click();  // Save
  void SpeedButton3Click();  // Close

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void BuildChart();
  void ShowError(const QString &text);

  QFileDialog *SavePictureDialog1;
  QWidget *Panel1 = nullptr;
  QToolButton *SpeedButton1 = nullptr;
  QToolButton *SpeedButton2 = nullptr;
  QToolButton *SpeedButton3 = nullptr;
  ChartPlot *Chart1 = nullptr;
  MainMenusWhileShown menus_;
};
