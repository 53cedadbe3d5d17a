// The import window: its state update, the Y choice, Select All / Unselect
// All, the OK checks, the preview's colours, and a real read through it.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QFont>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QHeaderView>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/model_state.h"
#include "input/cell_table.h"
#include "input/data_reader.h"
#include "input/input_host.h"
#include "ui/grid_column_widths.h"
#include "ui/import_preview_model.h"
#include "ui/import_window.h"
#include "ui/main_menus.h"
#include "input/open_data_set.h"
#include "window_test_support.h"

namespace {

// Four usable columns a, b, c, d; column b holds `yTexts` when given.
std::unique_ptr<CellTable> MakeTable(int dataRows, const QStringList &yTexts = {}) {
  // Row 0 holds the names a to d and rows 1 to dataRows hold r*(c+1), so row 3 of column c (index
  // 2) reads "9". With the names row added, the table has dataRows + 1 rows.
  auto table = std::make_unique<CellTable>();
  table->SetSize(4, dataRows + 1);
  const char *names[] = {"a", "b", "c", "d"};
  for (int c = 0; c < 4; ++c) table->SetCell(c, 0, names[c]);
  for (int r = 1; r <= dataRows; ++r)
    for (int c = 0; c < 4; ++c) table->SetCell(c, r, std::to_string(r * (c + 1)));
  // The given Y texts replace the numbers of column b, starting at row 1 and running down in
  // order.
  for (int r = 0; r < yTexts.size(); ++r) table->SetCell(1, r + 1, yTexts[r].toStdString());
  return table;
}

// A window as the reader leaves it just before showing it.
void Fill(TOpenFrm &window, const CellTable &table) {
  // This follows the reader's order. OK starts disabled, and the preview is set before the column
  // state and the items. Every column is marked usable, and item i is mapped to column i, so list
  // rows and preview columns match one to one.
  window.DisableOk();
  window.SetPreview(table);
  std::vector<int> itemColumn;
  std::vector<std::string> names;
  for (int c = 0; c < table.ColCount(); ++c) {
    itemColumn.push_back(c);
    names.emplace_back(table.Cell(c, 0));
  }
  window.SetColumnState(std::vector<bool>(table.ColCount(), true), itemColumn);
  window.SetItems(names);
}

// The control is found by object name. A missing name aborts the whole run with qFatal, so callers
// never dereference a null pointer.
template <class T>
T *Child(QWidget &window, const char *name) {
  T *child = window.findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no control %s", name);
  return child;
}

// Answers every message box that comes up while it lives and records its text.
class BoxCatcher {
 public:
  // The timer fires every 5 ms, and the nested event loop of a modal box keeps it running. Each
  // time, the active modal widget is checked and anything that is not a QMessageBox is ignored.
  // The catcher must be built before the action that raises the box. Its timer member dies with
  // it, so a block scope ends the catching.
  explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box) return;
      texts << box->text();
      titles << box->windowTitle();
      // This stays true only while every box caught so far uses plain text.
      plain = plain && box->textFormat() == Qt::PlainText;
      // If the box has no button of the requested kind, its first button is clicked instead, so no
      // box is left waiting.
      QAbstractButton *button = box->button(answer_);
      (button ? button : box->buttons().first())->click();
    });
    timer_.start(5);
  }
  QStringList texts, titles;
  bool plain = true;

 private:
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

// These texts are compared exactly, including the leading space, the CR LF pairs and the trailing
// space.
const QString kNoX = QStringLiteral(" Not selected variable x");
const QString kYIsX = QStringLiteral("Variable Y is also variables X");
// The rule in this text can be traced in the OK cases. With one X and 2 rows, 1 exceeds 2 − 2 = 0
// and OK refuses. With 3 rows, 1 does not exceed 1 and OK accepts.
const QString kTooFewRows = QStringLiteral(
    "Too many variables!\r\n\r\nThe number of variables cannot exceed the number of observations minus 2.");
const QString kOneX = QStringLiteral(
    "Too many variables!\r\nYou can only select one input variable X in Rendalyx 2D.\r\n"
    "Only Rendalyx can fit an unlimited number of input variables.\r\n\r\n"
    "Do you want to download the DEMO version of Rendalyx? ");
const QString kNoY = QStringLiteral("Select the Y variable.");
const QString kLogY = QStringLiteral("The log-linear model needs every Y value above 0.");

using Items = QList<int>;

// This host gives the reader a real TOpenFrm, so a read through ReadDataFile shows the window
// under test.
class ReadThroughWindow : public InputHost {
 public:
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override { return std::make_unique<TOpenFrm>(); }
};

}  // namespace

// Each slot builds its own window. init resets the model, the reader and the menu switch before
// every slot, and cleanup clears the input host again, so no state leaks between slots.
class ImportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every message-box title is later compared with this application name.
  void initTestCase() { QApplication::setApplicationName(kApplicationTitle); }

  void init() {
    ResetModelState();
    ResetDataReaderState();
    SetMainMenusSwitch(nullptr);
  }
  void cleanup() {
    SetInputHost(nullptr);
    SetMainMenusSwitch(nullptr);
  }

  // The Model fields are set before the window is built, because the controls take their starting
  // values from them in the constructor.
  void controlsStartFromTheOptions() {
    Model.SearchLevel = 1;
    Model.UseHeuristics = false;
    Model.UseTestSet = true;
    Model.TestFraction = 0.125f;  // 12.5 % rounds to even: 12
    Model.FirstCoef = 2;
    TOpenFrm window;
    QCOMPARE(window.objectName(), QStringLiteral("OpenFrm"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Input Data"));
    QCOMPARE(window.SearchLevelChoice(), 1);
    QVERIFY(!window.Heuristics());
    // UseTestSet turns on the Detecting box, and that in turn enables the test-size spin box.
    QVERIFY(window.Detecting());
    QVERIFY(Child<QSpinBox>(window, "TestEdit")->isEnabled());
    QCOMPARE(window.TestSize(), 12);
    QVERIFY(Child<QCheckBox>(window, "CheckBox2")->isChecked());
    QVERIFY(Child<QCheckBox>(window, "CheckBox1")->isChecked());
    auto *alpha = Child<QDoubleSpinBox>(window, "FloatSpinEdit1");
    QCOMPARE(alpha->toolTip(), QStringLiteral("Changing value of alpha"));
    QCOMPARE(alpha->minimum(), 0.001);
    QCOMPARE(alpha->maximum(), 0.95);

    // After the reset, the defaults are search level 2, heuristics on, no test set (with its spin
    // box disabled), a size of 20 and CheckBox2 clear.
    ResetModelState();
    TOpenFrm defaults;
    QCOMPARE(defaults.SearchLevelChoice(), 2);
    QVERIFY(defaults.Heuristics() && !defaults.Detecting());
    QVERIFY(!Child<QSpinBox>(defaults, "TestEdit")->isEnabled());
    QCOMPARE(defaults.TestSize(), 20);
    QVERIFY(!Child<QCheckBox>(defaults, "CheckBox2")->isChecked());
  }

  // fitRows is what is left for fitting after the test share. For example, 20 % of 10 rows goes to
  // testing and leaves 8. A share of 100 % leaves 0, and with Detecting off the size of 20 is
  // ignored and all 10 rows count.
  void fitRows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("detecting");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fitRows");
    QTest::newRow("no test set") << 10 << false << 20 << 10;
    QTest::newRow("20 % of 10") << 10 << true << 20 << 8;
    QTest::newRow("50 % of 5, half to even") << 5 << true << 50 << 2;
    QTest::newRow("10 % of 15, float fraction") << 15 << true << 10 << 13;
    QTest::newRow("100 %") << 10 << true << 100 << 0;
    QTest::newRow("0 %") << 7 << true << 0 << 7;
  }
  void fitRows() {
    QFETCH(int, rows);
    QFETCH(bool, detecting);
    QFETCH(int, size);
    QFETCH(int, fitRows);
    auto table = MakeTable(rows);
    TOpenFrm window;
    Fill(window, *table);
    // The Detecting box switches the test set on, and TestEdit gives its share as a percent.
    Child<QCheckBox>(window, "Detecting")->setChecked(detecting);
    Child<QSpinBox>(window, "TestEdit")->setValue(size);
    QCOMPARE(window.FitRows(), fitRows);
  }

  // The user's actions: X checks toggled, a Y item chosen, or an X item
  // clicked when no Y is chosen.
  void stateUpdate_data() {
    // The combinations box becomes usable only when the fit rows are enough for the X count. Two X
    // need the 5 rows given, because 4 rows fail. Three X pass with 9 rows and fail with 8. The
    // last row shows that the fit rows count, not the file rows: 10 rows with a 20 % test set
    // leave 8, and three X then fail.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("testSize");  // 0: no test set
    QTest::addColumn<Items>("xItems");
    QTest::addColumn<int>("yItem");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<bool>("combinationsEnabled");
    QTest::newRow("one X and Y") << 10 << 0 << Items{0} << 1 << true << false;
    QTest::newRow("X but no Y") << 10 << 0 << Items{0} << -1 << false << false;
    QTest::newRow("Y but no X") << 10 << 0 << Items{} << 1 << false << false;
    QTest::newRow("two X, products fit") << 5 << 0 << Items{0, 2} << 1 << true << true;
    QTest::newRow("two X, too few rows") << 4 << 0 << Items{0, 2} << 1 << true << false;
    QTest::newRow("three X, nine rows") << 9 << 0 << Items{0, 2, 3} << 1 << true << true;
    QTest::newRow("three X, eight rows") << 8 << 0 << Items{0, 2, 3} << 1 << true << false;
    QTest::newRow("three X, test set leaves 8") << 10 << 20 << Items{0, 2, 3} << 1 << true << false;
  }
  void stateUpdate() {
    QFETCH(int, rows);
    QFETCH(int, testSize);
    QFETCH(Items, xItems);
    QFETCH(int, yItem);
    QFETCH(bool, okEnabled);
    QFETCH(bool, combinationsEnabled);
    auto table = MakeTable(rows);
    TOpenFrm window;
    Fill(window, *table);
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    auto *yList = Child<QListWidget>(window, "CheckListBox2");
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    auto *combinations = Child<QCheckBox>(window, "CheckBox1");
    if (testSize > 0) {
      Child<QSpinBox>(window, "TestEdit")->setValue(testSize);
      Child<QCheckBox>(window, "Detecting")->setChecked(true);
    }
    // With no Y, the first X item is selected, so the later check toggles go through the X
    // handler.
    if (yItem >= 0)
      yList->setCurrentRow(yItem);
    else
      xList->setCurrentRow(0);
    // The checks are set after the selection, so each toggle runs the state update that sets OK
    // and the combinations box.
    for (int i : xItems) xList->item(i)->setCheckState(Qt::Checked);
    QCOMPARE(ok->isEnabled(), okEnabled);
    QCOMPARE(combinations->isEnabled(), combinationsEnabled);
    QVERIFY(combinations->isChecked());  // the mark itself never changes
  }

  void enteringAListWithNothingSelectedOnlyDisablesOk() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    auto *combinations = Child<QCheckBox>(window, "CheckBox1");
    // SetXChecked runs no handler, so this X check alone leaves the buttons as they are.
    window.SetXChecked(0, true);
    // Both starting states of the combinations box are tried, to show that a focus-in never
    // touches it while it still turns OK off.
    for (bool combinationsOn : {false, true}) {
      ok->setEnabled(true);
      combinations->setEnabled(combinationsOn);
      QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
      QApplication::sendEvent(Child<QListWidget>(window, "CheckListBox1"), &focusIn);
      QVERIFY(!ok->isEnabled());
      QCOMPARE(combinations->isEnabled(), combinationsOn);
      // A check toggled with nothing selected changes nothing either.
      ok->setEnabled(true);
      Child<QListWidget>(window, "CheckListBox1")->item(1)->setCheckState(Qt::Checked);
      QVERIFY(ok->isEnabled());
      Child<QListWidget>(window, "CheckListBox1")->item(1)->setCheckState(Qt::Unchecked);
    }
  }

  // The Y chosen here is column c, which was also checked as X. Choosing it unchecks that X item
  // and keeps the X on column a, and OK becomes usable.
  void choosingYTakesItOutOfX() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    xList->item(2)->setCheckState(Qt::Checked);
    xList->item(0)->setCheckState(Qt::Checked);
    Child<QListWidget>(window, "CheckListBox2")->setCurrentRow(2);
    QCOMPARE(window.XChecks(), (std::vector<bool>{true, false, false, false}));
    QCOMPARE(window.YIndex(), 2);
    QVERIFY(Child<QPushButton>(window, "BitBtn1")->isEnabled());
    // Checking it again as X is possible; OK refuses it later.
    xList->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(window.XChecks(), (std::vector<bool>{true, false, true, false}));
  }

  // A Y check mark toggled while only the X list has a selection: there is
  // no Y to take out of the X choice, and nothing fails.
  void yCheckWithoutAYChoice() {
    // The X list has the selection and row 1 is ticked as X. A tick on the Y list then chooses no
    // Y: no box appears, the X ticks stay, and OK stays off.
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    xList->setCurrentRow(1);
    xList->item(1)->setCheckState(Qt::Checked);
    BoxCatcher catcher;
    Child<QListWidget>(window, "CheckListBox2")->item(1)->setCheckState(Qt::Checked);
    QVERIFY(catcher.texts.isEmpty());
    QCOMPARE(window.XChecks(), (std::vector<bool>{false, true, false, false}));
    QVERIFY(!Child<QPushButton>(window, "BitBtn1")->isEnabled());
  }

  // Ticking the boxes with the mouse chooses as clicking the names does: the
  // Y box selects its item as Y and takes it out of X; the X box ticks X.
  void clickingCheckBoxesChoosesYAndX() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    auto *yList = Child<QListWidget>(window, "CheckListBox2");
    // The check indicator's rectangle comes from the current style, using an option that carries a
    // check indicator. The click therefore lands on the box itself and not on the item's text.
    auto clickBox = [](QListWidget *list, int row) {
      QStyleOptionViewItem option;
      option.initFrom(list);
      option.rect = list->visualItemRect(list->item(row));
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    };
    // Row 1 is ticked as X first, then row 0. The Y click on row 1 then unticks X row 1 and leaves
    // X on column a alone.
    clickBox(xList, 1);
    clickBox(xList, 0);
    clickBox(yList, 1);
    QCOMPARE(window.YIndex(), 1);
    QCOMPARE(yList->item(1)->checkState(), Qt::Checked);
    QCOMPARE(window.XChecks(), (std::vector<bool>{true, false, false, false}));
    QVERIFY(Child<QPushButton>(window, "BitBtn1")->isEnabled());
  }

  // Space on a list entered by Tab (a current item, nothing selected) ticks
  // the item and selects it, as a press on its name does: on the Y list that
  // chooses Y, takes it out of X and colours its column red.
  void spaceSelectsTheItemItTicks_data() {
    // In both Y rows, item 0 becomes Y and leaves the X ticks, so only column c stays X. In the X
    // row no Y exists, so item 0 is ticked as X and OK stays off.
    QTest::addColumn<QString>("list");
    QTest::addColumn<Items>("xBefore");
    QTest::addColumn<int>("yIndex");
    QTest::addColumn<std::vector<bool>>("xAfter");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("Y list, X chosen") << "CheckListBox2" << Items{2} << 0
                                      << std::vector<bool>{false, false, true, false} << true;
    QTest::newRow("Y list, Y's column was X") << "CheckListBox2" << Items{0, 2} << 0
                                              << std::vector<bool>{false, false, true, false} << true;
    QTest::newRow("X list, no Y") << "CheckListBox1" << Items{} << -1 << std::vector<bool>{true, false, false, false}
                                  << false;
  }
  void spaceSelectsTheItemItTicks() {
    QFETCH(QString, list);
    QFETCH(Items, xBefore);
    QFETCH(int, yIndex);
    QFETCH(std::vector<bool>, xAfter);
    QFETCH(bool, okEnabled);
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    for (int i : xBefore) window.SetXChecked(i, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *target = Child<QListWidget>(window, qPrintable(list));
    target->setFocus(Qt::TabFocusReason);
    // A Tab focus gives the list a current item with nothing selected. The space press must both
    // tick that item and select it.
    QVERIFY(target->currentItem() && target->selectedItems().isEmpty());
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(target->currentItem()->checkState(), Qt::Checked);
    QCOMPARE(target->selectedItems(), QList<QListWidgetItem *>{target->item(0)});
    QCOMPARE(window.YIndex(), yIndex);
    QCOMPARE(window.XChecks(), xAfter);
    QCOMPARE(Child<QPushButton>(window, "BitBtn1")->isEnabled(), okEnabled);
    // Preview column 0 is drawn red when it is Y and blue when it is only X.
    const QVariant ink = Child<QTableView>(window, "StringGrid1")->model()->index(0, 0).data(Qt::ForegroundRole);
    QCOMPARE(ink.value<QBrush>().color(), yIndex == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255));
  }

  // Tab and Shift+Tab go round every control from top left to bottom right
  // (the preview passes Tab on), the disabled ones left out.
  void tabFollowsTheWindow() {
    auto table = MakeTable(20);
    TOpenFrm window;
    Fill(window, *table);
    // Tab key navigation inside the preview is turned off, so Tab moves focus out of the table and
    // on to the next control.
    Child<QTableView>(window, "StringGrid1")->setTabKeyNavigation(false);
    // Detecting is turned on so that TestEdit is enabled and appears in the tab order.
    Child<QCheckBox>(window, "Detecting")->setChecked(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Child<QListWidget>(window, "CheckListBox2")->setCurrentRow(1);
    // Here the 20 rows with a 20 % test set leave 16 fit rows, so three X still make the
    // combinations box usable.
    Child<QPushButton>(window, "SpeedButton1")->click();  // three X: OK and the combinations box usable
    Child<QListWidget>(window, "CheckListBox2")->setFocus(Qt::TabFocusReason);
    const QStringList forward{"CheckListBox1", "CheckBox1", "StringGrid1", "RadioGroup1", "SpeedButton1",
                              "SpeedButton2", "Detecting", "TestEdit", "FloatSpinEdit1", "CheckBox2",
                              "CheckBox3", "CheckBox4", "BitBtn1", "BitBtn2", "CheckListBox2"};
    // A radio button is reported as its group box. A widget without a name, such as the line edit
    // inside a spin box, is reported as its parent.
    auto focusName = [] {
      QWidget *w = QApplication::focusWidget();
      if (qobject_cast<QRadioButton *>(w)) w = w->parentWidget();  // the search level's checked item
      if (w && !w->objectName().isEmpty()) return w->objectName();
      return w && w->parentWidget() ? w->parentWidget()->objectName() : QString();  // a spin box's line edit
    };
    QStringList seen;
    for (int i = 0; i < forward.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << focusName();
    }
    QCOMPARE(seen, forward);
    QStringList back, expectedBack;
    for (int i = 0; i < forward.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      back << focusName();
      // Shift+Tab walks the same cycle backwards from CheckListBox2. The first press lands on
      // forward[13], BitBtn2, and the fifteenth comes back to CheckListBox2.
      expectedBack << (i + 1 < forward.size() ? forward[forward.size() - 2 - i] : QStringLiteral("CheckListBox2"));
    }
    QCOMPARE(back, expectedBack);
  }

  // Tab and Shift+Tab into the search options land on the chosen level, as
  // in any group of exclusive choices, not on the first item.
  void tabIntoTheSearchOptionsFindsTheChosenLevel() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *group = Child<QGroupBox>(window, "RadioGroup1");
    const QList<QRadioButton *> levels = group->findChildren<QRadioButton *>();
    QCOMPARE(levels.size(), 3);
    // For each of the three levels, Tab from the preview must land on the checked radio button.
    // One more Tab moves to Select All, and Shift+Tab returns to that same button.
    for (int chosen = 0; chosen < 3; ++chosen) {
      levels[chosen]->setChecked(true);
      Child<QTableView>(window, "StringGrid1")->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), levels[chosen]);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SpeedButton1"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QCOMPARE(QApplication::focusWidget(), levels[chosen]);
    }
    // The arrows still move between the levels and choose them.
    levels[0]->setChecked(true);
    levels[0]->setFocus(Qt::TabFocusReason);
    // The Down arrow moves focus to the next level and checks it at the same moment.
    QTest::keyClick(levels[0], Qt::Key_Down);
    QVERIFY(levels[1]->isChecked());
    QCOMPARE(QApplication::focusWidget(), levels[1]);
  }

  // The flat Select All / Unselect All show when they have the focus.
  void flatButtonsShowTheFocus() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus is first put elsewhere for the reference image. The button's own focused rendering
    // must then differ from it in at least one pixel.
    for (const char *name : {"SpeedButton1", "SpeedButton2"}) {
      auto *button = Child<QPushButton>(window, name);
      QVERIFY(button->isFlat());
      Child<QListWidget>(window, "CheckListBox2")->setFocus(Qt::TabFocusReason);
      const QImage unfocused = button->grab().toImage();
      button->setFocus(Qt::TabFocusReason);
      QVERIFY(button->hasFocus());
      QVERIFY2(button->grab().toImage() != unfocused, name);
    }
  }

  // Every search level shows whole inside its group, and the flat buttons
  // beside it neither overlap it nor leave the X list's right edge.
  void searchOptionsShowWhole() {
    // No table is loaded, so only the fixed layout of the controls is checked.
    TOpenFrm window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *group = Child<QGroupBox>(window, "RadioGroup1");
    const QRect inside = group->contentsRect();
    for (QRadioButton *radio : group->findChildren<QRadioButton *>()) {
      QVERIFY2(radio->width() >= radio->sizeHint().width(), qPrintable(radio->text()));
      QVERIFY2(inside.contains(radio->geometry()), qPrintable(radio->text()));
    }
    // The group is 169 pixels wide unless its size hint asks for more.
    QCOMPARE(group->width(), std::max(169, group->sizeHint().width()));
    for (const char *name : {"SpeedButton1", "SpeedButton2"}) {
      const QRect button = Child<QPushButton>(window, name)->geometry();
      QVERIFY2(button.left() > group->geometry().right(), name);
      // Each flat button starts at x 193, or 5 pixels past the group's right edge if the group is
      // wider. Its right edge stays at 343, whatever the group's width.
      QCOMPARE(button.left(), std::max(193, group->geometry().right() + 5));
      QCOMPARE(button.right(), 193 + 151 - 1);
    }
  }

  void selectAllAndUnselectAll() {
    auto table = MakeTable(10);
    TOpenFrm window;
    Fill(window, *table);
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    auto *selectAll = Child<QPushButton>(window, "SpeedButton1");
    auto *unselectAll = Child<QPushButton>(window, "SpeedButton2");
    QCOMPARE(selectAll->text(), QStringLiteral("Select All"));
    QCOMPARE(unselectAll->text(), QStringLiteral("Unselect All"));
    // Y is chosen first, so Select All ticks every X item except the Y item, column b.
    Child<QListWidget>(window, "CheckListBox2")->setCurrentRow(1);
    selectAll->click();
    QCOMPARE(window.XChecks(), (std::vector<bool>{true, false, true, true}));
    QVERIFY(ok->isEnabled());
    QVERIFY(Child<QCheckBox>(window, "CheckBox1")->isEnabled());  // three X in ten rows
    unselectAll->click();
    QCOMPARE(window.XChecks(), (std::vector<bool>(4, false)));
    QVERIFY(!ok->isEnabled());
    QVERIFY(!Child<QCheckBox>(window, "CheckBox1")->isEnabled());
  }

  // The boxes in each row appear in the order the checks run. A failed check does not stop the
  // later ones: "nothing chosen" gives two boxes, and the last row gives three. Only the Y column
  // is tested for log values, and "1e-300" counts as above 0.
  void okChecks_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("testSize");  // 0: no test set
    QTest::addColumn<Items>("xItems");
    QTest::addColumn<int>("yItem");
    QTest::addColumn<bool>("logLinear");
    QTest::addColumn<QStringList>("yTexts");  // the first cells of Y column b
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("siteOpened");
    const QStringList none;
    QTest::newRow("accepted") << 3 << 0 << Items{0} << 1 << false << none << false << none << false;
    QTest::newRow("two rows") << 2 << 0 << Items{0} << 1 << false << none << false << QStringList{kTooFewRows} << false;
    QTest::newRow("no X") << 3 << 0 << Items{} << 1 << false << none << false << QStringList{kNoX} << false;
    QTest::newRow("Y also X") << 3 << 0 << Items{1} << 1 << false << none << false << QStringList{kYIsX} << false;
    QTest::newRow("test set leaves 8") << 10 << 20 << Items{0} << 1 << false << none << false << none << false;
    // Here 50 % of 5 rows leaves 2 fit rows. One X then exceeds 2 − 2 = 0, so the too-few-rows box
    // comes up.
    QTest::newRow("test set leaves 2") << 5 << 50 << Items{0} << 1 << false << none << false << QStringList{kTooFewRows}
                                       << false;
    QTest::newRow("test set of 100 %") << 10 << 100 << Items{0} << 1 << false << none << false
                                       << QStringList{kTooFewRows} << false;
    QTest::newRow("two X, No") << 10 << 0 << Items{0, 2} << 1 << false << none << false << QStringList{kOneX} << false;
    // Answering Yes to the one-X question calls the product-site opener once, and OK still
    // refuses.
    QTest::newRow("two X, Yes") << 10 << 0 << Items{0, 2} << 1 << false << none << true << QStringList{kOneX} << true;
    QTest::newRow("two X, too few rows first") << 3 << 0 << Items{0, 2} << 1 << false << none << false
                                               << QStringList{kTooFewRows, kOneX} << false;
    QTest::newRow("no Y") << 3 << 0 << Items{0} << -1 << false << none << false << QStringList{kNoY} << false;
    QTest::newRow("nothing chosen") << 3 << 0 << Items{} << -1 << false << none << false << QStringList{kNoX, kNoY}
                                    << false;
    QTest::newRow("log-linear, Y above 0") << 3 << 0 << Items{0} << 1 << true << QStringList{"0.5", "1e-300"} << false
                                           << none << false;
    QTest::newRow("log-linear, Y of 0") << 3 << 0 << Items{0} << 1 << true << QStringList{"4", "0"} << false
                                        << QStringList{kLogY} << false;
    QTest::newRow("log-linear, negative Y") << 3 << 0 << Items{0} << 1 << true << QStringList{"-0.5"} << false
                                            << QStringList{kLogY} << false;
    QTest::newRow("Y of 0 without log-linear") << 3 << 0 << Items{0} << 1 << false << QStringList{"0"} << false << none
                                               << false;
    QTest::newRow("log-linear, Y column not chosen") << 3 << 0 << Items{1} << 0 << true << QStringList{"0"} << false
                                                     << none << false;
    QTest::newRow("Y also X and two X and log Y") << 10 << 0 << Items{0, 1} << 1 << true << QStringList{"0"} << false
                                                  << QStringList{kYIsX, kOneX, kLogY} << false;
  }
  void okChecks() {
    QFETCH(int, rows);
    QFETCH(int, testSize);
    QFETCH(Items, xItems);
    QFETCH(int, yItem);
    QFETCH(bool, logLinear);
    QFETCH(QStringList, yTexts);
    QFETCH(bool, answerYes);
    QFETCH(QStringList, boxes);
    QFETCH(bool, siteOpened);
    auto table = MakeTable(rows, yTexts);
    TOpenFrm window;
    Fill(window, *table);
    int opened = 0;
    window.SetProductSiteOpener([&] { ++opened; });
    // SetXChecked and SelectY run no handler, so OK is enabled by hand below in order to press it.
    for (int i : xItems) window.SetXChecked(i, true);
    if (yItem >= 0) window.SelectY(yItem);
    if (testSize > 0) {
      Child<QSpinBox>(window, "TestEdit")->setValue(testSize);
      Child<QCheckBox>(window, "Detecting")->setChecked(true);
    }
    window.SetLogLinear(logLinear);
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    ok->setEnabled(true);
    QSignalSpy accepted(&window, &QDialog::accepted);
    {
      // The catcher lives only for this block, so its timer stops before the acceptance is
      // counted.
      BoxCatcher catcher(answerYes ? QMessageBox::Yes : QMessageBox::No);
      ok->click();
      QCOMPARE(catcher.texts, boxes);
      QVERIFY(catcher.plain);
      // Titled as the program's other boxes.
      QCOMPARE(catcher.titles, QStringList(boxes.size(), QString(kApplicationTitle)));
    }
    // The dialog closes as accepted only when no box came up.
    QCOMPARE(accepted.count(), boxes.isEmpty() ? 1 : 0);
    QCOMPARE(opened, siteOpened ? 1 : 0);
    if (boxes.isEmpty()) {
      // The checked X are handed over only on acceptance. With CheckBox2 left clear, the
      // first-coefficient choice is 1.
      QCOMPARE(window.CheckedXCount(), static_cast<int>(xItems.size()));
      QCOMPARE(window.FirstCoefChoice(), 1);
    }
  }

  void okHandsOverOnlyWhenItCloses() {
    // Two X in 3 rows fail two checks: 2 exceeds 3 − 2 = 1, and the one-X rule raises its
    // question, answered No. So two boxes appear and nothing is handed over.
    auto table = MakeTable(3);
    TOpenFrm window;
    Fill(window, *table);
    window.SetXChecked(0, true);
    window.SetXChecked(2, true);
    window.SelectY(1);
    Child<QCheckBox>(window, "CheckBox2")->setChecked(true);
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    ok->setEnabled(true);
    {
      BoxCatcher catcher(QMessageBox::No);
      ok->click();
      QCOMPARE(catcher.texts.size(), 2);
    }
    QCOMPARE(window.CheckedXCount(), 0);  // refused: nothing handed over
    // With one X left, 1 does not exceed 1, so OK accepts. CheckBox2, ticked above, now gives a
    // first-coefficient choice of 2.
    window.SetXChecked(2, false);
    ok->click();
    QCOMPARE(window.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(window.CheckedXCount(), 1);
    QCOMPARE(window.FirstCoefChoice(), 2);
  }

  // Log-linear values are read with the separator of the file in memory.
  void logLinearCheckReadsTheFilesSeparator() {
    // The comma set here is used both for reading the Y texts and for showing alpha.
    Model.Numbers.DecimalSeparator = ',';
    // "-0,25" is read as a negative value, so the log-linear check fails on it and not on a
    // misread number.
    auto table = MakeTable(3, {"0,5", "-0,25"});
    TOpenFrm window;
    Fill(window, *table);
    window.SetXChecked(0, true);
    window.SelectY(1);
    window.SetLogLinear(true);
    window.SetAlpha(0.05);
    // Alpha shows three decimals with the file's comma.
    QCOMPARE(Child<QDoubleSpinBox>(window, "FloatSpinEdit1")->text(), QStringLiteral("0,050"));
    auto *ok = Child<QPushButton>(window, "BitBtn1");
    ok->setEnabled(true);
    BoxCatcher catcher;
    ok->click();
    QCOMPARE(catcher.texts, QStringList{kLogY});
  }

  void previewColours() {
    auto table = MakeTable(1200);
    TOpenFrm window;
    window.SetPreview(*table);
    // Column b failed the check; the lists hold a, c, d.
    window.SetColumnState({true, false, true, true}, {0, 2, 3, 0});
    window.SetItems({"a", "c", "d"});
    window.SetXChecked(1, true);  // column c
    window.SelectY(2);            // column d
    auto *view = Child<QTableView>(window, "StringGrid1");
    QAbstractItemModel *model = view->model();
    QVERIFY(qobject_cast<ImportPreviewModel *>(model));
    // The model holds all 1200 data rows, and header row 0 of the table is its header, not a data
    // row.
    QCOMPARE(model->rowCount(), 1200);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("3"));
    const QColor grey(128, 128, 128), blue(0, 0, 255), red(255, 0, 0);
    // Table row 0 is read from the header. Table row n is model row n − 1, and an unset role gives
    // an invalid QColor.
    auto colour = [&](int column, int tableRow) {
      const QVariant v = tableRow == 0 ? model->headerData(column, Qt::Horizontal, Qt::ForegroundRole)
                                       : model->index(tableRow - 1, column).data(Qt::ForegroundRole);
      return v.isValid() ? v.value<QBrush>().color() : QColor();
    };
    auto italic = [&](int column, int tableRow) {
      const QVariant v = tableRow == 0 ? model->headerData(column, Qt::Horizontal, Qt::FontRole)
                                       : model->index(tableRow - 1, column).data(Qt::FontRole);
      return v.isValid() && v.value<QFont>().italic();
    };
    // Column a is not chosen and has no colour. Column b failed the check and is grey, column c is
    // X in blue and column d is Y in red. The two chosen columns are italic.
    for (int row : {0, 1, 999}) {
      QCOMPARE(colour(0, row), QColor());
      QCOMPARE(colour(1, row), grey);
      QCOMPARE(colour(2, row), blue);
      QCOMPARE(colour(3, row), red);
      QVERIFY(!italic(0, row) && !italic(1, row) && italic(2, row) && italic(3, row));
    }
    // Colour and italics reach table row 999 and stop at table row 1000, that is, model row 999.
    for (int column = 0; column < 4; ++column) {
      QCOMPARE(colour(column, 1000), QColor());
      QVERIFY(!italic(column, 1000));
    }
    // The colours follow the user's changes; red wins over blue.
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    // Item 2 is column d, the current Y. Ticking it as X leaves the column red.
    xList->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(colour(3, 5), red);
    xList->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(colour(2, 5), QColor());
    Child<QListWidget>(window, "CheckListBox2")->setCurrentRow(0);
    // Item 0 now maps column a to Y. Column d loses red but keeps its X tick, so it turns blue.
    QCOMPARE(colour(0, 5), red);
    QCOMPARE(colour(3, 5), blue);  // no longer Y, still checked as X
  }

  // A name wider than its column shows its start and a mark at its end,
  // no glyph cut by the column's edge; the whole name, markup and all, is
  // its tooltip.
  void previewHeaderShowsTheStartOfLongNames() {
    // The double space and the markup must come back unchanged in the tooltip.
    const QStringList names{"temperature in the  reactor vessel", "<b>x</b> & y"};
    CellTable named, start, unnamed;
    for (CellTable *table : {&named, &start, &unnamed}) table->SetSize(2, 3);
    for (int c = 0; c < 2; ++c) named.SetCell(c, 0, names[c].toStdString());
    start.SetCell(0, 0, "temp");
    TOpenFrm window;
    Fill(window, named);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *preview = Child<QTableView>(window, "StringGrid1");
    QHeaderView *header = preview->horizontalHeader();
    // All three grabs use the same 90-pixel section, so their pixels can be compared one for one.
    constexpr int kWidth = 90;
    auto section = [&](const CellTable &table) {
      window.SetPreview(table);
      preview->setColumnWidth(0, kWidth);
      return header->viewport()->grab(QRect(header->sectionViewportPosition(0), 0, kWidth, header->height())).toImage();
    };
    // The columns of pixels where a title is drawn.
    const QImage background = section(unnamed);
    // For each x, this records whether any pixel in that column differs from the background.
    auto ink = [&](const QImage &shown) {
      QList<int> columns;
      for (int x = 0; x < shown.width(); ++x)
        for (int y = 0; y < shown.height(); ++y)
          if (shown.pixel(x, y) != background.pixel(x, y)) {
            columns << x;
            break;
          }
      return columns;
    };
    const QImage longName = section(named), firstWord = section(start);
    const QList<int> longInk = ink(longName), wordInk = ink(firstWord);
    QVERIFY(!wordInk.isEmpty() && wordInk.last() < kWidth / 2);
    // Up to the last ink of "temp", the long name must draw exactly the same pixels, so it starts
    // with the same glyphs.
    for (int x = 0; x <= wordInk.last(); ++x)
      for (int y = 0; y < longName.height(); ++y)
        QVERIFY2(longName.pixel(x, y) == firstWord.pixel(x, y), qPrintable(QString("start differs at %1, %2").arg(x).arg(y)));
    // The ink must stop before the section's end minus the header margin. It must also run more
    // than a quarter width past "temp", where the end mark is drawn.
    const int labelEnd = kWidth - header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QVERIFY2(longInk.last() < labelEnd - 1, qPrintable(QString("drawn up to %1 of %2").arg(longInk.last()).arg(labelEnd)));
    QVERIFY(longInk.last() > wordInk.last() + kWidth / 4);
    window.SetPreview(named);
    for (int c = 0; c < 2; ++c) {
      QTextDocument tip;
      // The tooltip is read as HTML, so "<b>x</b> & y" only comes back as written if the tip
      // escapes it.
      tip.setHtml(preview->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
      QCOMPARE(tip.toPlainText(), names[c]);
    }
  }

  // Each column shows its widest value whole, wherever it stands (here the
  // last of 3,000 rows), in either face, up to half the preview; a column of
  // short values keeps the default width, its long name shortened by the
  // header.
  void previewColumnsShowTheirValuesWhole() {
    constexpr int kRows = 3000;
    CellTable table;
    table.SetSize(3, kRows + 1);
    table.SetCell(0, 0, "time");
    table.SetCell(1, 0, "a long name over short values");
    table.SetCell(2, 0, "note");
    for (int r = 1; r <= kRows; ++r) {
      // Every row except the last carries a two-digit suffix from 10 to 99. That gives 13
      // characters, shorter than the 17-character value placed in the last row.
      table.SetCell(0, r, "1700000000." + std::to_string(10 + r % 90));
      table.SetCell(1, r, std::to_string(r % 10));
      table.SetCell(2, r, "n");
    }
    table.SetCell(0, kRows, "1700000123.456789");
    // This 200-character value sits mid-column, at table row 1500, and is far wider than half the
    // preview.
    table.SetCell(2, kRows / 2, std::string(200, 'W'));
    TOpenFrm window;
    Fill(window, table);
    // As Y, column a is drawn in italics, so its width must fit the italic face.
    window.SelectY(0);  // drawn italic
    auto *preview = Child<QTableView>(window, "StringGrid1");
    const int least = preview->horizontalHeader()->defaultSectionSize();
    QCOMPARE(RowsCut(*preview, 0), QList<int>());
    QFont italic = preview->font();
    italic.setItalic(true);
    // The column must hold the widest value measured in italics plus the cell padding.
    QVERIFY(QFontMetricsF(italic).horizontalAdvance("1700000123.456789") + CellTextPadding(*preview) <=
            preview->columnWidth(0));
    QVERIFY(preview->columnWidth(0) > least);
    // Single digits never widen column b. Its long name does not widen it either, so it keeps the
    // default width.
    QCOMPARE(preview->columnWidth(1), least);
    QCOMPARE(preview->columnWidth(2), preview->width() / 2);
    // The value past the cap shows whole when pointed at.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Table row 1500 is model row 1499. The tooltip there must hold the whole value, even though
    // the column is capped.
    const QModelIndex wide = preview->model()->index(kRows / 2 - 1, 2);
    preview->scrollTo(wide);
    const QPoint at = preview->visualRect(wide).center();
    QHelpEvent help(QEvent::ToolTip, at, preview->viewport()->mapToGlobal(at));
    QApplication::sendEvent(preview->viewport(), &help);
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    QCOMPARE(tip.toPlainText(), QString(200, 'W'));
    QToolTip::hideText();
  }

  // In both lists a long name shows its start and "…" inside the list, which
  // never scrolls sideways; pointed at, it shows whole, as written, and a
  // short name shows no tip. A list with the focus draws its frame in the
  // highlight colour.
  void listsShortenLongNamesAndShowTheirFocus() {
    const QString longName = QStringLiteral("<i>temperature</i> in the reactor vessel & at the outlet");
    CellTable table;
    table.SetSize(3, 4);
    table.SetCell(0, 0, "x");
    table.SetCell(1, 0, longName.toStdString());
    table.SetCell(2, 0, "y");
    // Every value is a small number, so only the long name can be wider than a list.
    for (int r = 1; r < 4; ++r)
      for (int c = 0; c < 3; ++c) table.SetCell(c, r, std::to_string(r * r + c));
    TOpenFrm window;
    Fill(window, table);
    window.show();
    QVERIFY(ActivateForKeys(window));
    auto *yList = Child<QListWidget>(window, "CheckListBox2");
    auto *xList = Child<QListWidget>(window, "CheckListBox1");
    for (QListWidget *list : {yList, xList}) {
      // A horizontal scroll maximum of 0 means the list never scrolls sideways, and the item
      // rectangle must end inside the viewport.
      QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
      QVERIFY(list->visualItemRect(list->item(1)).right() < list->viewport()->width());
      // Any earlier tip is hidden first and the check waits until it is gone, so stale text is
      // never read. If it stays, a marker string is returned that fails the comparison.
      auto tipOf = [&](int item) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QStringLiteral("(tip stays)");
        const QPoint at = list->visualItemRect(list->item(item)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        QTextDocument tip;
        tip.setHtml(QToolTip::isVisible() ? QToolTip::text() : QString());
        return tip.toPlainText();
      };
      QCOMPARE(tipOf(0), QString());
      QCOMPARE(tipOf(1), longName);
      QToolTip::hideText();
      const QColor highlight = list->palette().color(QPalette::Highlight);
      // The pixel at the left edge, halfway down, lies on the list's frame.
      auto frameColour = [&] { return list->grab().toImage().pixelColor(0, list->height() / 2); };
      (list == yList ? xList : yList)->setFocus(Qt::TabFocusReason);
      QVERIFY(frameColour() != highlight);
      list->setFocus(Qt::TabFocusReason);
      QCOMPARE(frameColour(), highlight);
    }
  }

  // A long file is shown through the table model, not one item per cell.
  // The preview is no text field: Tab and Shift+Tab leave it.
  void tabLeavesThePreview_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab);
  }
  void tabLeavesThePreview() {
    QFETCH(int, key);
    TOpenFrm window;
    const auto table = MakeTable(30);
    Fill(window, *table);
    window.show();
    QVERIFY(ActivateForKeys(window));
    auto *preview = Child<QTableView>(window, "StringGrid1");
    // The current cell must survive the key press, so Tab moves focus out without moving inside
    // the table.
    preview->setCurrentIndex(preview->model()->index(3, 1));
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key(key));
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != preview);
    QCOMPARE(preview->currentIndex(), preview->model()->index(3, 1));
  }

  void longFileUsesTheModel() {
    CellTable table;
    // This table has 100,001 rows: names "va", "vb" and "vc", then each row's number in every
    // column.
    table.SetSize(3, 100'001);
    for (int r = 0; r <= 100'000; ++r)
      for (int c = 0; c < 3; ++c) table.SetCell(c, r, r == 0 ? std::string("v") + char('a' + c) : std::to_string(r));
    TOpenFrm window;
    Fill(window, table);
    auto *view = Child<QTableView>(window, "StringGrid1");
    QVERIFY(!qobject_cast<QTableWidget *>(view));
    auto *model = qobject_cast<ImportPreviewModel *>(view->model());
    QVERIFY(model);
    // The model holds every data row, up to the value 100000 in the last one.
    QCOMPARE(model->rowCount(), 100'000);
    QCOMPARE(model->index(99'999, 2).data().toString(), QStringLiteral("100000"));
  }

  void outOfRangeItems() {
    auto table = MakeTable(3);
    TOpenFrm window;
    Fill(window, *table);
    // The lists hold items 0 to 3. Index 4 or −1 throws std::out_of_range, and a failed SelectY
    // leaves no Y chosen.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.SetXChecked(4, true));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.SetXChecked(-1, true));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.SelectY(4));
    QCOMPARE(window.YIndex(), -1);
    // Settings made by the reader run no handler.
    window.SetXChecked(3, true);
    window.SelectY(0);
    // Column d is checked and column a chosen as Y, yet OK stays as Fill left it, because these
    // setters run no handler.
    QVERIFY(!Child<QPushButton>(window, "BitBtn1")->isEnabled());
    QCOMPARE(window.XChecks(), (std::vector<bool>{false, false, false, true}));
  }

  void menusOffWhileShownAndCancelByEscOrCloseBox() {
    QList<bool> switched;
    SetMainMenusSwitch([&](bool on) { switched << on; });
    auto table = MakeTable(3);
    // Way 0 is Escape, way 1 is the close box and way 2 is BitBtn2. Each must cancel.
    for (int way = 0; way < 3; ++way) {
      switched.clear();
      TOpenFrm window;
      Fill(window, *table);
      QList<bool> whileShown;
      // The returned object is kept in a named variable, so it stays in scope while ShowModal runs
      // below.
      const auto answer = ActOnFirstModal<QDialog>([&](QDialog &dlg) {
        // This records the menu switches made while the window is shown: only the switch to off.
        whileShown = switched;
        if (way == 0) QTest::keyClick(&dlg, Qt::Key_Escape);
        if (way == 1) dlg.close();
        if (way == 2) Child<QPushButton>(dlg, "BitBtn2")->click();
      });
      // A cancel makes ShowModal return false. The menus are switched off on showing and back on
      // afterwards.
      QVERIFY(!window.ShowModal());
      QCOMPARE(whileShown, QList<bool>{false});
      QCOMPARE(switched, (QList<bool>{false, true}));
    }
  }

  // The real reader fills the window from a CSV file; the user chooses Y and
  // X with the mouse and keyboard and presses OK.
  void readDataFileThroughTheWindow() {
    ReadThroughWindow host;
    SetInputHost(&host);
    // This selects the US-style CSV filter, under which "Load; N" stays one name with its
    // semicolon.
    Reader.OpenFilterIndex = kFilterUsCsv;
    const std::string path = RENDALYX_TEST_DATA "/input/csv/us_style.csv";
    bool seen = false;
    QStringList items;
    QString caption, header;
    QColor noteColour;
    bool okAtFirst = true, okAfterChoice = false;
    // Found however long the read takes before the window opens.
    const auto answer = ActOnFirstModal<TOpenFrm>([&](TOpenFrm &window) {
      seen = true;
      caption = window.windowTitle();
      auto *yList = Child<QListWidget>(window, "CheckListBox2");
      auto *xList = Child<QListWidget>(window, "CheckListBox1");
      for (int i = 0; i < yList->count(); ++i) items << yList->item(i)->text();
      QAbstractItemModel *preview = Child<QTableView>(window, "StringGrid1")->model();
      header = preview->headerData(1, Qt::Horizontal).toString();
      noteColour = preview->index(0, 2).data(Qt::ForegroundRole).value<QBrush>().color();
      auto *ok = Child<QPushButton>(window, "BitBtn1");
      okAtFirst = ok->isEnabled();
      // The mouse click chooses item 1, "Load; N", as Y. Home and Space then tick item 0, "Time
      // [s]", as X on the X list.
      QTest::mouseClick(yList->viewport(), Qt::LeftButton, {}, yList->visualItemRect(yList->item(1)).center());
      xList->setFocus();
      QTest::keyClick(xList, Qt::Key_Home);
      QTest::keyClick(xList, Qt::Key_Space);
      okAfterChoice = ok->isEnabled();
      QTest::keyClick(&window, Qt::Key_Return);
      // If OK refused, the window is rejected so that the read still returns.
      if (window.isVisible()) window.reject();
    });
    QVERIFY(ReadDataFile(path));
    QVERIFY(seen);
    QCOMPARE(items, (QStringList{"Time [s]", "Load; N"}));
    QCOMPARE(caption, QString::fromStdString("Input Data [" + path + "]"));
    QCOMPARE(header, QStringLiteral("Load; N"));
    // The third preview column is drawn grey, as a column that failed the check.
    QCOMPARE(noteColour, QColor(128, 128, 128));
    QVERIFY(!okAtFirst);
    QVERIFY(okAfterChoice);
    QCOMPARE(Model.YName, std::string("Load; N"));
    QCOMPARE(Model.VarNames[2], std::string("Time [s]"));
    QCOMPARE(Model.ObsCount, 4);
    QCOMPARE(static_cast<double>(Model.VarData[4][2]), 2.0);
    QCOMPARE(static_cast<double>(Model.YValues[4]), 19.75);
    // The reader keeps the Y choice for a later reopen.
    QCOMPARE(Reader.SavedYIndex, 1);
  }

  // Reopen restores the choices; entering the Y list when the window opens
  // runs the state update, so OK is usable at once.
  void reopenRestoresTheChoiceAndEnablesOk() {
    ReadThroughWindow host;
    SetInputHost(&host);
    Reader.OpenFilterIndex = kFilterUsCsv;
    // These saved choices, together with ReopenRequested, are what the window shows when it opens.
    Reader.SavedXChecks = {true, false};
    Reader.SavedYIndex = 1;
    Model.ReopenRequested = true;
    bool okEnabled = false;
    std::vector<bool> checks;
    const auto answer = ActOnFirstModal<TOpenFrm>([&](TOpenFrm &window) {
      okEnabled = Child<QPushButton>(window, "BitBtn1")->isEnabled();
      checks = window.XChecks();
      window.reject();
    });
    // The window is rejected, so the read returns false. The choices and OK were sampled before
    // that.
    QVERIFY(!ReadDataFile(RENDALYX_TEST_DATA "/input/csv/us_style.csv"));
    QCOMPARE(checks, (std::vector<bool>{true, false}));
    QVERIFY(okEnabled);
  }
};

// QTEST_MAIN builds the QApplication and runs every private slot. The moc include is needed
// because Q_OBJECT is declared in this source file.
QTEST_MAIN(ImportWindowTest)
#include "import_window_test.moc"
