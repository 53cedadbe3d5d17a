#include "data_window.h"

#include "toolbar_button.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <new>

#include "ui/data_grid_model.h"
#include "ui/frozen_column_view.h"
#include "ui/grid_column_widths.h"
#include "ui/grid_export.h"
#include "ui/main_menus.h"
#include "ui/plain_message_box.h"

namespace {

void ShowError(QWidget *parent, const QString &text) {
  ShowPlainMessageBox(parent, QMessageBox::Critical, MessageBoxTitle(), text);
}

}  // namespace

TDataFrm::TDataFrm(QFileDialog *saveDialog, QWidget *parent) : QDialog(parent), saveDialog_(saveDialog) {
  setObjectName("DataFrm");
  setWindowTitle("Data");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(900, 600);  // the size it returns to when the user un-maximises it
  setWindowState(Qt::WindowMaximized);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto *panel = new QWidget(this);
  panel->setObjectName("Panel1");
  panel->setFixedHeight(58);
  auto *bar = new QHBoxLayout(panel);
  bar->setContentsMargins(4, 2, 4, 2);
  bar->setSpacing(2);
  QStyle *st = style();
  QToolButton *closeBtn = AddToolButton(panel, "SpeedButton3", "Close", "Close",
                                        st->standardIcon(QStyle::SP_DialogCloseButton));
  QToolButton *copyBtn = AddToolButton(panel, "SpeedButton1", "Copy", "Copy",
                                       QIcon::fromTheme("edit-copy", CopyIcon()));
  QToolButton *saveBtn = AddToolButton(panel, "SpeedButton2", "Save", "Save to file",
                                       st->standardIcon(QStyle::SP_DialogSaveButton));
  bar->addStretch(1);
  layout->addWidget(panel);

  model_ = new DataGridModel(this);
  // The model's row 0 (the titles) shows as the header row and its column 0
  // (the ids) as a frozen column: both stay while the data scrolls.
  grid_ = new FrozenColumnView(this);
  grid_->setObjectName("StringGrid4");
  grid_->setModel(model_);
  grid_->verticalHeader()->hide();
  QHeaderView *titles = grid_->horizontalHeader();
  titles->setDefaultSectionSize(100);
  titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  titles->setSectionsClickable(false);
  titles->setHighlightSections(false);
  // Compact rows, as a grid of numbers reads best.
  grid_->verticalHeader()->setMinimumSectionSize(1);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setWordWrap(false);
  grid_->setTabKeyNavigation(false);  // Tab leaves the grid
  layout->addWidget(grid_, 1);

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu1");
  QAction *copyItem = popup_->addAction("Copy");
  copyItem->setObjectName("MenuItem1");
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { popup_->popup(grid_->viewport()->mapToGlobal(pos)); });

  connect(copyBtn, &QToolButton::clicked, this, &TDataFrm::SpeedButton1Click);
  connect(copyItem, &QAction::triggered, this, &TDataFrm::SpeedButton1Click);
  connect(saveBtn, &QToolButton::clicked, this, &TDataFrm::SpeedButton2Click);
  connect(closeBtn, &QToolButton::clicked, this, &TDataFrm::SpeedButton3Click);

  FormCreate();
}

QToolButton *TDataFrm::AddToolButton(QWidget *bar, const char *name, const QString &caption, const QString &hint,
                                     const QIcon &icon) {
  QToolButton *b = MakeBarButton(bar, name, caption, hint, icon);
  b->setIconSize(QSize(24, 24));
  b->setFocusPolicy(Qt::TabFocus);
  bar->layout()->addWidget(b);
  return b;
}

void TDataFrm::FormCreate() {
  model_->LoadFromEngine();
  grid_->SetRowHidden(0, true);  // shown in the header
  // Every row measured; a little air after the widest text, so a long number
  // does not touch the next column.
  SizeColumnsToWidestTexts(*grid_, 12);
  // The first value is chosen, so that the grid shows where the keys act.
  const int firstRow = 1, firstColumn = model_->columnCount() > 1 ? 1 : 0;
  if (model_->rowCount() > firstRow) grid_->setCurrentIndex(model_->index(firstRow, firstColumn));
}

void TDataFrm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The window opens on the grid: a button with the focus shows no frame
  // until Tab, and Space would close the window.
  grid_->setFocus(Qt::OtherFocusReason);
  menus_.Off();
}

// Every way the window closes (Close, the close box, Esc) ends here.
void TDataFrm::done(int result) {
  menus_.On();
  QDialog::done(result);
}

void TDataFrm::SpeedButton1Click() {
  // A large grid's texts can exceed the memory left.
  try {
    if (!CopyGridToClipboard(*model_)) ShowError(this, kCopyFailedText);
  } catch (const std::bad_alloc &) {
    ShowError(this, QStringLiteral("Out of memory."));
  } catch (const std::exception &e) {
    ShowError(this, QString::fromStdString(e.what()));
  }
}

void TDataFrm::SpeedButton2Click() {
  if (!saveDialog_) return;
  try {
    SaveGridWithDialog(*saveDialog_, *model_);
  } catch (const std::exception &e) {
    ShowError(this, QString::fromStdString(e.what()));
  }
}

void TDataFrm::SpeedButton3Click() { close(); }
