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

namespace {

QToolButton *MakeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                        const QIcon &glyph) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setIcon(glyph);
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(64);
  return button;
}

// Two overlapping sheets: the style offers no copy glyph of its own.
QIcon CopyGlyph() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 60, 60), 1.5));
  painter.setBrush(QColor(235, 235, 235));
  painter.drawRect(QRectF(4.5, 3.5, 16, 20));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(11.5, 9.5, 16, 20));
  for (int y = 15; y <= 25; y += 4) painter.drawLine(QPointF(14.5, y), QPointF(24.5, y));
  return QIcon(pixmap);
}

// Position of the chosen file type among the dialog's filters, from 1.
int FilterIndex(const QFileDialog &dialog) {
  return static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

}  // namespace

TGraphFrm::TGraphFrm(QFileDialog *savePictureDialog, QWidget *parent)
    : QDialog(parent), SavePictureDialog1(savePictureDialog) {
  setObjectName("GraphFrm");
  setWindowTitle("Graph");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(1054, 695);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(79);
  QStyle *st = style();
  SpeedButton3 = MakeButton(Panel1, "SpeedButton3", "Close", "Close", st->standardIcon(QStyle::SP_DialogCloseButton));
  SpeedButton1 = MakeButton(Panel1, "SpeedButton1", "Copy", "Copy",
                            QIcon::fromTheme("edit-copy", CopyGlyph()));
  SpeedButton2 =
      MakeButton(Panel1, "SpeedButton2", "Save", "Save to file", st->standardIcon(QStyle::SP_DialogSaveButton));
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
  EnableMainMenus(false);
}

void TGraphFrm::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  EnableMainMenus(true);
}

void TGraphFrm::BuildChart() {
  const GraphContent content = BuildGraphContent();
  Chart1->clearPoints();
  Chart1->setLegendVisible(false);
  Chart1->setSeriesInLegend(ChartPlot::Dataset, false);
  Chart1->setSeriesInLegend(ChartPlot::TestData, false);
  Chart1->setAxisTitles(content.bottomTitle, content.leftTitle);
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
  if (clipboard && !picture.isNull()) {
    clipboard->setPixmap(picture);
    const QMimeData *held = clipboard->mimeData();
    copied = held && held->hasImage();
  }
  if (!copied) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), kCopyFailedText, QMessageBox::Ok, this);
    box.exec();
  }
}

void TGraphFrm::SpeedButton2Click() {
  if (!SavePictureDialog1 || SavePictureDialog1->exec() != QDialog::Accepted) return;
  const QStringList files = SavePictureDialog1->selectedFiles();
  if (files.isEmpty()) return;
  const QString path = files.first();
  const char *format = nullptr;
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

void TGraphFrm::SpeedButton3Click() { reject(); }

void TGraphFrm::ShowError(const QString &text) {
  QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
