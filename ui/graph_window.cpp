/*
 * Builds a dialog with a fixed-height bar of three tool buttons over the chart, which takes all
 * the other room. Each non-spontaneous show rebuilds the chart from BuildGraphContent, moves the
 * focus to it and turns menus_ off, and the matching hide turns menus_ back on. Copy and Save both
 * take the chart's picture from ChartPlot. Save runs the shared dialog modally and picks the
 * format from the selected filter's position. Every failure, thrown or returned, goes to ShowError
 * as a critical message box over this window.
 */
#include "graph_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "chart_plot.h"
#include "graph_content.h"
#include "grid_export.h"
#include "main_menus.h"
#include "plain_message_box.h"
#include "toolbar_button.h"

namespace {

// Position of the chosen file type among the dialog's filters, from 1.
int FilterIndex(const QFileDialog &dialog) {
  // indexOf gives -1 when the selected filter is not in the list, so this returns 0, which the
  // save treats as no known type.
  return static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

}  // namespace

TGraphFrm::TGraphFrm(QFileDialog *savePictureDialog, QWidget *parent)
    : QDialog(parent), SavePictureDialog1(savePictureDialog) {
  setObjectName("GraphFrm");
  setWindowTitle("Graph");
  // CustomizeWindowHint with no minimize hint gives the title bar maximize and close buttons but
  // no minimize button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(1054, 695);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(79);
  QStyle *st = style();
  SpeedButton3 = MakeBarButton(Panel1, "SpeedButton3", "Close", "Close", st->standardIcon(QStyle::SP_DialogCloseButton));
  SpeedButton1 = MakeBarButton(Panel1, "SpeedButton1", "Copy", "Copy",
                            QIcon::fromTheme("edit-copy", CopyIcon()));
  SpeedButton2 =
      MakeBarButton(Panel1, "SpeedButton2", "Save", "Save to file", st->standardIcon(QStyle::SP_DialogSaveButton));
  for (QToolButton *b : {SpeedButton3, SpeedButton1, SpeedButton2}) b->setIconSize(QSize(32, 32));
  auto *bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(4, 4, 4, 4);
  bar->addWidget(SpeedButton3);
  bar->addWidget(SpeedButton1);
  bar->addWidget(SpeedButton2);
  bar->addStretch();

  Chart1 = new ChartPlot(this);
  Chart1->setObjectName("Chart1");

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  // Stretch 1 gives every pixel of height beyond the bar's 79 to the chart.
  layout->addWidget(Chart1, 1);

  connect(SpeedButton1, &QToolButton::clicked, this, &TGraphFrm::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TGraphFrm::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TGraphFrm::SpeedButton3Click);
}

void TGraphFrm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // a window restored by the system, not a new showing
  try {
    BuildChart();
  } catch (const std::exception &e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  }
  // Every showing opens on the chart, which shows its focus: a button with
  // the focus shows no frame until Tab, and Space would close the window.
  Chart1->setFocus(Qt::OtherFocusReason);
  // Paired with On in hideEvent; both skip spontaneous events, so each showing switches menus_
  // once each way.
  menus_.Off();
}

void TGraphFrm::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  menus_.On();
}

void TGraphFrm::BuildChart() {
  const GraphContent content = BuildGraphContent();
  // The legend and both series' entries are first turned off, so a showing without a test set does
  // not keep the last showing's legend.
  Chart1->clearPoints();
  Chart1->setLegendVisible(false);
  Chart1->setSeriesInLegend(ChartPlot::Dataset, false);
  Chart1->setSeriesInLegend(ChartPlot::TestData, false);
  Chart1->setAxisTitles(content.bottomTitle, content.leftTitle);
  Chart1->setDecimalSeparator(content.decimalSeparator);
  if (content.withLegend) {
    Chart1->setLegendVisible(true);
    Chart1->setSeriesInLegend(ChartPlot::Dataset, true);
    Chart1->setSeriesInLegend(ChartPlot::TestData, true);
  }
  Chart1->setPoints(ChartPlot::Dataset, content.dataset);
  Chart1->setPoints(ChartPlot::Curve, content.curve);
  Chart1->setPoints(ChartPlot::TestData, content.testData);
}

void TGraphFrm::SpeedButton1Click() {
  QClipboard *clipboard = QApplication::clipboard();
  const QPixmap picture = Chart1->picture();
  bool copied = false;
  // Success is judged by reading the clipboard back: a null picture, no clipboard, or a clipboard
  // that did not take the image all end in the same error.
  if (clipboard && !picture.isNull()) {
    clipboard->setPixmap(picture);
    const QMimeData *held = clipboard->mimeData();
    copied = held && held->hasImage();
  }
  if (!copied) ShowError(kCopyFailedText);
}

void TGraphFrm::SpeedButton2Click() {
  if (!SavePictureDialog1 || SavePictureDialog1->exec() != QDialog::Accepted) return;
  const QStringList files = SavePictureDialog1->selectedFiles();
  if (files.isEmpty()) return;
  const QString path = files.first();
  const char *format = nullptr;
  // Position 1 gives BMP and 2 gives JPG, in the order the caller's filters are promised; 0 or 3
  // writes nothing and shows no message.
  switch (FilterIndex(*SavePictureDialog1)) {
    case 1: format = "BMP"; break;
    case 2: format = "JPG"; break;
    default: return;  // no other file type is offered
  }
  try {
    if (!Chart1->saveToFile(path, format)) ShowError("Unable to write the picture file \"" + path + "\".");
  } catch (const std::exception &e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  }
}

// reject() hides the dialog, so hideEvent runs and turns menus_ back on.
void TGraphFrm::SpeedButton3Click() { reject(); }

void TGraphFrm::ShowError(const QString &text) {
  ShowPlainMessageBox(this, QMessageBox::Critical, MessageBoxTitle(), text);
}
