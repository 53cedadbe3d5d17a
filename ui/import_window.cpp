#include "import_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/extended.h"
#include "engine/model_state.h"
#include "engine/number_format.h"
#include "flat_button.h"
#include "eliding_check_list.h"
#include "eliding_header.h"
#include "import_preview_model.h"
#include "main_menus.h"
#include "plain_message_box.h"
#include "preview_column_widths.h"
#include "web_links.h"
#include "whole_text_tip.h"

namespace {

// The group box's children sit below its title.
constexpr int kGroupTitleHeight = 18;

const char *const kOneXQuestion =
    "Too many variables!\r\n"
    "You can only select one input variable X in Rendalyx 2D.\r\n"
    "Only Rendalyx can fit an unlimited number of input variables.\r\n"
    "\r\n"
    "Do you want to download the DEMO version of Rendalyx? ";

QMessageBox::StandardButton ShowBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
  return ShowPlainMessageBox(parent, icon, MessageBoxTitle(), text, buttons);
}

template <class W>
W *Place(W *widget, const char *name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QListWidget *CheckList(QWidget *parent, const char *name, int left) {
  auto *list = Place(new ElidingCheckList(parent), name, left, 48, 150, 432);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

}  // namespace

TOpenFrm::TOpenFrm(QWidget *parent) : QDialog(parent), openProductSite_([] { OpenWebPage(web::kSite); }) {
  setObjectName(QStringLiteral("OpenFrm"));
  setWindowTitle(QStringLiteral("Input Data"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(1053, 638);
  previewModel_ = new ImportPreviewModel(this);
  BuildControls();
  LoadOptions();
  ConnectHandlers();
  // The Y list has the focus when the window opens; entering it runs the
  // state update, so restored choices enable OK at once.
  yList_->setFocus();
}

TOpenFrm::~TOpenFrm() {
  menus_.On();
}

void TOpenFrm::BuildControls() {
  Place(new QLabel(QStringLiteral("Select Y variable:"), this), "Label2", 24, 16, 150, 24);
  yList_ = CheckList(this, "CheckListBox2", 24);
  Place(new QLabel(QStringLiteral("Select X variables:"), this), "Label1", 192, 16, 150, 24);
  xList_ = CheckList(this, "CheckListBox1", 193);
  selectAll_ = Place(new FlatButton(QStringLiteral("Select All"), this), "SpeedButton1", 193, 488, 151, 24);
  unselectAll_ = Place(new FlatButton(QStringLiteral("Unselect All"), this), "SpeedButton2", 193, 520, 151, 24);
  combinations_ = Place(new QCheckBox(QStringLiteral("Add combinations of X variables: x1*x2, x1*x3, x1*x4, "
                                                     "x2*x3, x2*x4, x3*x4 ..."),
                                      this),
                        "CheckBox1", 360, 16, 538, 25);
  combinations_->setChecked(true);

  preview_ = Place(new QTableView(this), "StringGrid1", 361, 48, 672, 432);
  // A long name shows its start and "…", left-aligned as the cells are; the
  // whole name is its tooltip. A click on a name selects its column, as on
  // the table's own header.
  auto *names = new ElidingHeader(Qt::Horizontal, preview_);
  names->setSectionsClickable(true);
  names->setHighlightSections(true);
  names->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  preview_->setHorizontalHeader(names);
  preview_->setModel(previewModel_);
  preview_->verticalHeader()->hide();
  // Fixed row heights: nothing is measured per row, whatever the file's length.
  preview_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  preview_->verticalHeader()->setDefaultSectionSize(preview_->fontMetrics().height() + 6);
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview_->setWordWrap(false);
  preview_->setTabKeyNavigation(false);  // Tab leaves the grid
  // A value wider than its column's cap shows whole when pointed at.
  preview_->setItemDelegate(new WholeTextTipDelegate(preview_));

  searchGroup_ = Place(new QGroupBox(QStringLiteral("Search options:"), this), "RadioGroup1", 24, 487, 169, 90);
  searchLevel_ = new QButtonGroup(this);
  auto *radios = new QVBoxLayout(searchGroup_);
  radios->setContentsMargins(0, 0, 0, 0);
  radios->setSpacing(0);
  int id = 0;
  for (const char *text : {"fast search", "medium detailed search", "high detailed search"}) {
    auto *radio = new QRadioButton(QString::fromLatin1(text), searchGroup_);
    searchLevel_->addButton(radio, id++);
    radios->addWidget(radio);
  }
  KeepSearchOptionsWhole();
  // Tab stops at the chosen level only (the first while none is chosen), as
  // in any group of exclusive choices; the arrows move between the levels.
  const auto tabToTheChosenLevel = [this] {
    const QList<QAbstractButton *> levels = searchLevel_->buttons();
    for (QAbstractButton *level : levels) {
      const bool stop = level->isChecked() || (!searchLevel_->checkedButton() && level == levels.first());
      level->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  tabToTheChosenLevel();
  connect(searchLevel_, &QButtonGroup::idToggled, this, tabToTheChosenLevel);

  auto *overfitting = Place(new QGroupBox(QStringLiteral("Detect overfitting"), this), "GroupBox1", 368, 488, 353, 89);
  detecting_ = Place(new QCheckBox(QStringLiteral("Use a test set to detect overfitting"), overfitting), "Detecting",
                     24, kGroupTitleHeight, 312, 28);
  testLabel_ = Place(new QLabel(QStringLiteral("Test set size %"), overfitting), "Label4", 128,
                     32 + kGroupTitleHeight - 6, 104, 32);
  testEdit_ = Place(new QSpinBox(overfitting), "TestEdit", 240, 35 + kGroupTitleHeight - 6, 87, 29);
  testEdit_->setRange(0, 100);
  testEdit_->setValue(20);

  Place(new QLabel(QStringLiteral("Significant level (alpha)"), this), "Label3", 736, 488, 167, 28);
  alpha_ = Place(new QDoubleSpinBox(this), "FloatSpinEdit1", 912, 487, 87, 29);
  alpha_->setRange(0.001, 0.95);
  alpha_->setSingleStep(0.01);
  alpha_->setDecimals(3);
  alpha_->setValue(0.05);
  alpha_->setToolTip(QStringLiteral("Changing value of alpha"));
  noIntercept_ = Place(new QCheckBox(QStringLiteral("Use model without intercept term"), this), "CheckBox2", 736,
                       520, 259, 25);
  heuristics_ = Place(new QCheckBox(QStringLiteral("Use heuristic techniques for data fitting"), this), "CheckBox3",
                      736, 544, 297, 25);
  logLinear_ = Place(new QCheckBox(QStringLiteral("Use log-linear model"), this), "CheckBox4", 736, 568, 171, 25);

  auto *panel = Place(new QFrame(this), "Panel1", 0, 588, 1053, 50);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->lower();  // the last check box reaches a little into the panel
  ok_ = Place(new QPushButton(QStringLiteral("OK"), panel), "BitBtn1", 456, 8, 75, 30);
  ok_->setDefault(true);
  cancel_ = Place(new QPushButton(QStringLiteral("Cancel"), panel), "BitBtn2", 536, 8, 75, 30);
  cancel_->setAutoDefault(false);

  // Tab follows the window from top left to bottom right: the two lists, the
  // combinations box over the preview and the preview; then the row of
  // options below, column by column, each top down; then OK and Cancel.
  QList<QWidget *> order{yList_, xList_, combinations_, preview_};
  for (QAbstractButton *radio : searchLevel_->buttons()) order << radio;
  order << QList<QWidget *>{selectAll_, unselectAll_, detecting_, testEdit_, alpha_,
                            noIntercept_, heuristics_, logLinear_, ok_, cancel_};
  for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// "medium detailed search" needs a few pixels more than the group's designed
// 169 in a wide font (177 in DejaVu Sans 9 pt): the group then takes the width
// its items need, and the flat buttons beside it start after it and keep
// their right edge.
void TOpenFrm::KeepSearchOptionsWhole() {
  const int needed = searchGroup_->sizeHint().width();
  if (needed <= searchGroup_->width()) return;
  searchGroup_->resize(needed, searchGroup_->height());
  constexpr int kGap = 4;
  const int left = std::max(selectAll_->x(), searchGroup_->geometry().right() + 1 + kGap);
  const int right = selectAll_->geometry().right();
  for (QPushButton *button : {selectAll_, unselectAll_})
    button->setGeometry(left, button->y(), right - left + 1, button->height());
}

// The options of the last accepted import, or the start-up defaults.
void TOpenFrm::LoadOptions() {
  const ModelState &m = Model;
  const QSignalBlocker blockDetecting(detecting_);
  const QSignalBlocker blockTestEdit(testEdit_);
  if (QAbstractButton *level = searchLevel_->button(m.SearchLevel)) level->setChecked(true);
  heuristics_->setChecked(m.UseHeuristics);
  detecting_->setChecked(m.UseTestSet);
  testLabel_->setEnabled(m.UseTestSet);
  testEdit_->setEnabled(detecting_->isChecked());
  if (detecting_->isChecked())
    testEdit_->setValue(static_cast<int>(std::nearbyint(static_cast<Extended>(m.TestFraction) * 100)));
  noIntercept_->setChecked(m.FirstCoef != 1);
}

void TOpenFrm::ConnectHandlers() {
  auto guarded = [this](void (TOpenFrm::*handler)()) { return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); }; };
  // X list: a click or a keyboard move runs the state update; a check mark
  // toggled by mouse or Space runs its own handler.
  connect(xList_, &QListWidget::itemClicked, this, guarded(&TOpenFrm::CheckListBox1Click));
  connect(xList_, &QListWidget::itemSelectionChanged, this, guarded(&TOpenFrm::CheckListBox1Click));
  connect(xList_, &QListWidget::itemChanged, this, guarded(&TOpenFrm::CheckListBox1ClickCheck));
  // Y list: a click, a keyboard move or a check mark is the Y choice.
  connect(yList_, &QListWidget::itemClicked, this, guarded(&TOpenFrm::CheckListBox2Click));
  connect(yList_, &QListWidget::itemSelectionChanged, this, guarded(&TOpenFrm::CheckListBox2Click));
  connect(yList_, &QListWidget::itemChanged, this, guarded(&TOpenFrm::CheckListBox2Click));
  // Entering either list runs the state update; a press on an item's check
  // box selects the item, as a press on its text does.
  for (QListWidget *list : {xList_, yList_}) {
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
  }
  connect(combinations_, &QCheckBox::clicked, this, guarded(&TOpenFrm::CheckListBox1Click));
  connect(testEdit_, &QSpinBox::valueChanged, this, guarded(&TOpenFrm::CheckListBox1Click));
  connect(detecting_, &QCheckBox::toggled, this, guarded(&TOpenFrm::DetectingClick));
  connect(selectAll_, &QPushButton::clicked, this, guarded(&TOpenFrm::SpeedButton1Click));
  connect(unselectAll_, &QPushButton::clicked, this, guarded(&TOpenFrm::SpeedButton2Click));
  connect(ok_, &QPushButton::clicked, this, guarded(&TOpenFrm::BitBtn1Click));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // The preview's colours follow the lists whoever changes them.
  connect(xList_->model(), &QAbstractItemModel::dataChanged, this, &TOpenFrm::UpdatePreviewColours);
  connect(yList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TOpenFrm::UpdatePreviewColours);
}

void TOpenFrm::Guarded(const std::function<void()> &handler) {
  try {
    handler();
  } catch (const std::exception &e) {
    ShowBox(this, QMessageBox::Critical, QString::fromStdString(e.what()));
  }
}

bool TOpenFrm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn && (watched == xList_ || watched == yList_))
    Guarded([this] { CheckListBox1Click(); });
  // Space toggles the current item's check mark, which need not be selected
  // (a list entered by Tab has a current item but no selection): select it
  // first, as a press on its name does.
  if (event->type() == QEvent::KeyPress && (watched == xList_ || watched == yList_)) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    auto *list = static_cast<QListWidget *>(watched);
    QListWidgetItem *item = list->currentItem();
    if ((key == Qt::Key_Space || key == Qt::Key_Select) && item && (item->flags() & Qt::ItemIsEnabled) &&
        !item->isSelected())
      list->setCurrentItem(item);
  }
  // Qt toggles a check mark without selecting its item: a user who ticked
  // "y" under "Select Y variable:" saw the tick but had chosen no Y.
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    for (QListWidget *list : {xList_, yList_}) {
      if (watched != list->viewport()) continue;
      QListWidgetItem *item = list->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint());
      if (item && (item->flags() & Qt::ItemIsEnabled)) list->setCurrentItem(item);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TOpenFrm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  menus_.Off();
}

void TOpenFrm::done(int result) {
  menus_.On();
  QDialog::done(result);
}

// ---- what the reader fills in ----

void TOpenFrm::SetAlpha(double alpha) {
  // The box shows the decimal separator in force.
  QLocale locale = Model.Numbers.DecimalSeparator == ',' ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  alpha_->setLocale(locale);
  alpha_->setValue(alpha);
}

void TOpenFrm::SetAddCombinations(bool on) { combinations_->setChecked(on); }
void TOpenFrm::SetLogLinear(bool on) { logLinear_->setChecked(on); }
void TOpenFrm::DisableOk() { ok_->setEnabled(false); }

void TOpenFrm::SetPreview(const CellTable &grid) {
  table_ = &grid;
  previewModel_->SetTable(&grid);
  // Every digit that tells the rows apart shows (Unix times differ in their
  // last places); a column takes at most half the preview, so a long text
  // leaves room for the columns beside it.
  SizePreviewColumns(*preview_, grid, preview_->width() / 2);
}

void TOpenFrm::SetColumnState(const std::vector<bool> &usable, const std::vector<int> &itemColumn) {
  usable_ = usable;
  itemColumn_ = itemColumn;
  previewModel_->SetUsable(usable);
  UpdatePreviewColours();
}

void TOpenFrm::SetItems(const std::vector<std::string> &names) {
  const QSignalBlocker blockX(xList_);
  const QSignalBlocker blockY(yList_);
  for (QListWidget *list : {xList_, yList_}) {
    list->clear();
    for (const std::string &name : names) {
      // A list item shows its text as plain text.
      auto *item = new QListWidgetItem(QString::fromStdString(name), list);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    list->clearSelection();
  }
  UpdatePreviewColours();
}

void TOpenFrm::SetXChecked(int item, bool checked) {
  if (item < 0 || item >= xList_->count()) throw std::out_of_range("no X item " + std::to_string(item));
  const QSignalBlocker block(xList_);
  xList_->item(item)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TOpenFrm::SelectY(int item) {
  if (item < 0 || item >= yList_->count()) throw std::out_of_range("no Y item " + std::to_string(item));
  const QSignalBlocker block(yList_);
  yList_->setCurrentRow(item, QItemSelectionModel::ClearAndSelect);
}

void TOpenFrm::SetCaption(const std::string &caption) { setWindowTitle(QString::fromStdString(caption)); }

bool TOpenFrm::ShowModal() { return exec() == QDialog::Accepted; }

// ---- what the reader reads after OK ----

int TOpenFrm::TestSize() const { return testEdit_->value(); }
bool TOpenFrm::Detecting() const { return detecting_->isChecked(); }
int TOpenFrm::SearchLevelChoice() const { return searchLevel_->checkedId(); }
bool TOpenFrm::Heuristics() const { return heuristics_->isChecked(); }
double TOpenFrm::AlphaValue() const { return alpha_->value(); }
bool TOpenFrm::LogLinearEnabled() const { return logLinear_->isEnabledTo(this); }
bool TOpenFrm::LogLinear() const { return logLinear_->isChecked(); }
bool TOpenFrm::CombinationsEnabled() const { return combinations_->isEnabledTo(this); }
bool TOpenFrm::Combinations() const { return combinations_->isChecked(); }

std::vector<bool> TOpenFrm::XChecks() const {
  std::vector<bool> checks(xList_->count());
  for (int i = 0; i < xList_->count(); ++i) checks[i] = xList_->item(i)->checkState() == Qt::Checked;
  return checks;
}

int TOpenFrm::YIndex() const {
  const QList<QListWidgetItem *> selected = yList_->selectedItems();
  return selected.isEmpty() ? -1 : yList_->row(selected.first());
}

// ---- shared quantities ----

int TOpenFrm::XCount() const {
  int x = 0;
  for (int i = 0; i < xList_->count(); ++i)
    if (xList_->item(i)->checkState() == Qt::Checked) ++x;
  return x;
}

int TOpenFrm::SelectedXItem() const {
  const QList<QListWidgetItem *> selected = xList_->selectedItems();
  return selected.isEmpty() ? -1 : xList_->row(selected.first());
}

int TOpenFrm::FitRows() const {
  const int n = table_ ? std::max(0, table_->RowCount() - 1) : 0;
  // The fraction is held as a 32-bit float, as it is stored on OK.
  const float f = detecting_->isChecked() ? static_cast<float>(static_cast<Extended>(testEdit_->value()) / 100) : 0.0f;
  return static_cast<int>(std::nearbyint(n * (1.0L - static_cast<Extended>(f))));
}

int TOpenFrm::ColumnOfItem(int item) const {
  return item >= 0 && item < static_cast<int>(itemColumn_.size()) ? itemColumn_[item] : -1;
}

void TOpenFrm::UpdatePreviewColours() {
  std::vector<bool> xColumns(usable_.size());
  for (int i = 0; i < xList_->count(); ++i) {
    const int column = ColumnOfItem(i);
    if (column >= 0 && column < static_cast<int>(xColumns.size()) && xList_->item(i)->checkState() == Qt::Checked)
      xColumns[column] = true;
  }
  previewModel_->SetChoice(xColumns, ColumnOfItem(YIndex()));
}

bool TOpenFrm::YColumnHasValueAtOrBelowZero() const {
  const int column = ColumnOfItem(YIndex());
  if (!table_ || column < 0) return false;
  for (int row = 1; row < table_->RowCount(); ++row) {
    Extended value;
    if (TryTextToFloat(table_->Cell(column, row), value) && value <= 0) return true;
  }
  return false;
}

// ---- handlers ----

void TOpenFrm::CheckListBox1Click() {
  if (NoneSelected()) {
    ok_->setEnabled(false);
    return;
  }
  const int x = XCount();
  ok_->setEnabled(x > 0 && YIndex() >= 0);
  const int columns = x + CombinationCount(x);
  combinations_->setEnabled(CanAddTerm(columns, FitRows()) && x > 1 && columns < 1000);
  UpdatePreviewColours();
  preview_->viewport()->update();
}

void TOpenFrm::CheckListBox1ClickCheck() {
  if (!NoneSelected()) CheckListBox1Click();
}

void TOpenFrm::CheckListBox2Click() {
  if (NoneSelected()) return CheckListBox1Click();
  const int y = YIndex();
  // The column chosen as Y leaves the X choice. (With no Y item selected,
  // e.g. a check mark toggled by keyboard, there is nothing to take out.)
  if (y >= 0 && y < xList_->count()) {
    const QSignalBlocker block(xList_);
    xList_->item(y)->setCheckState(Qt::Unchecked);
  }
  CheckListBox1Click();
}

void TOpenFrm::DetectingClick() {
  testEdit_->setEnabled(detecting_->isChecked());
  testLabel_->setEnabled(detecting_->isChecked());
  CheckListBox1Click();
}

void TOpenFrm::SpeedButton1Click() {
  const int y = YIndex();
  {
    const QSignalBlocker block(xList_);
    for (int i = 0; i < xList_->count(); ++i) {
      QListWidgetItem *item = xList_->item(i);
      if (i != y && (item->flags() & Qt::ItemIsEnabled)) item->setCheckState(Qt::Checked);
    }
  }
  CheckListBox1Click();
}

void TOpenFrm::SpeedButton2Click() {
  {
    const QSignalBlocker block(xList_);
    for (int i = 0; i < xList_->count(); ++i) {
      QListWidgetItem *item = xList_->item(i);
      if (item->flags() & Qt::ItemIsEnabled) item->setCheckState(Qt::Unchecked);
    }
  }
  CheckListBox1Click();
}

// Every check runs on every press, so one press can show several boxes; any
// refusal keeps the window open.
void TOpenFrm::BitBtn1Click() {
  bool refused = false;
  const int x = XCount();
  const int y = YIndex();
  if (x == 0) {
    ShowBox(this, QMessageBox::Critical, QStringLiteral(" Not selected variable x"));
    refused = true;
  }
  for (int i = 0; i < xList_->count(); ++i) {
    if (xList_->item(i)->checkState() == Qt::Checked && i == y) {
      ShowBox(this, QMessageBox::Critical, QStringLiteral("Variable Y is also variables X"));
      refused = true;
    }
  }
  if (FitRows() <= x + 1) {
    ShowBox(this, QMessageBox::Information,
            QStringLiteral("Too many variables!\r\n\r\n"
                           "The number of variables cannot exceed the number of observations minus 2."));
    refused = true;
  }
  const int firstCoef = noIntercept_->isChecked() ? 2 : 1;
  if (x > 1) {
    if (ShowBox(this, QMessageBox::Information, QString::fromLatin1(kOneXQuestion),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      if (openProductSite_) openProductSite_();
    }
    refused = true;
  }
  if (y < 0) {
    ShowBox(this, QMessageBox::Critical, QStringLiteral("Select the Y variable."));
    refused = true;
  }
  if (logLinear_->isChecked() && YColumnHasValueAtOrBelowZero()) {
    ShowBox(this, QMessageBox::Critical, QStringLiteral("The log-linear model needs every Y value above 0."));
    refused = true;
  }
  if (refused) return;
  // Handed over only now, so a refused press leaves the engine's counts alone.
  checkedXCount_ = x;
  firstCoef_ = firstCoef;
  accept();
}
