// The Custom-Reduce window: the OK rule, Select All / Unselect All, and what
// the modal showing returns.

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "ui/reduce_window.h"
#include "window_test_support.h"

namespace {

// Builds n labels "a1 · x" up to "an · x"; Labels(3) gives three, and Labels(0) gives an empty
// list, which the "empty list" row relies on.
std::vector<std::string> Labels(int n) {
  std::vector<std::string> labels;
  for (int k = 1; k <= n; ++k) labels.push_back("a" + std::to_string(k) + " · x");
  return labels;
}

// Runs `act` inside the window's next modal showing, once it is shown.
std::unique_ptr<ModalAnswerer> WhileShown(std::function<void(TReduceFrm &)> act) {
  // The returned answerer polls for the modal window, so the caller must hold it (as `shown`)
  // until ChooseTerms has returned; dropping it at once would leave the modal unanswered.
  return ActOnFirstModal<TReduceFrm>(std::move(act));
}

// Each finder looks a control up by the object name the window gives it, so a renamed control
// makes the lookup yield null.
QListWidget *List(QWidget &w) { return w.findChild<QListWidget *>("CheckListBox1"); }
QPushButton *Ok(QWidget &w) { return w.findChild<QPushButton *>("BitBtn1"); }
QPushButton *Cancel(QWidget &w) { return w.findChild<QPushButton *>("BitBtn2"); }
QToolButton *Tool(QWidget &w, const char *name) { return w.findChild<QToolButton *>(name); }

}  // namespace

class ReduceWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs on a window that is built but never shown, so the size compared is the one it has before
  // any showing.
  void controls() {
    TReduceFrm w;
    QCOMPARE(w.windowTitle(), QString("Custom-Reduce "));
    QCOMPARE(w.findChild<QLabel *>("Label1")->text(), QString("Select to remove equation(s) from the model:"));
    QCOMPARE(Tool(w, "SpeedButton1")->text(), QString("Select All"));
    QCOMPARE(Tool(w, "SpeedButton2")->text(), QString("Unselect All"));
    QCOMPARE(Ok(w)->text(), QString("OK"));
    QVERIFY(Ok(w)->isDefault());
    QCOMPARE(Cancel(w)->text(), QString("Cancel"));
    QVERIFY(w.findChild<QWidget *>("Panel1"));
    QCOMPARE(w.size(), QSize(640, 479));
  }

  // OK only while at least one item is ticked and at least one is not; a
  // partly checked item counts as ticked.
  void okRule_data() {
    QTest::addColumn<int>("items");
    // `states` needs at least `items` characters, since okRule reads states[k] for every k below
    // items.
    QTest::addColumn<QString>("states");  // per item: '-' unticked, 'x' ticked, '~' partly
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("empty list") << 0 << "" << false;
    QTest::newRow("one item, unticked") << 1 << "-" << false;
    QTest::newRow("one item, ticked") << 1 << "x" << false;
    QTest::newRow("two, none ticked") << 2 << "--" << false;
    QTest::newRow("two, one ticked") << 2 << "x-" << true;
    QTest::newRow("two, both ticked") << 2 << "xx" << false;
    QTest::newRow("five, two ticked") << 5 << "-x-x-" << true;
    QTest::newRow("three, partly checked counts") << 3 << "~--" << true;
    QTest::newRow("two, ticked and partly") << 2 << "x~" << false;
  }
  // Each row ticks its items inside the modal, records OK's state, then rejects; for "x-" one item
  // is ticked and one is not, so OK must turn enabled.
  void okRule() {
    QFETCH(int, items);
    QFETCH(QString, states);
    QFETCH(bool, okEnabled);
    TReduceFrm w;
    // Both flags start at the value their checks refuse, so a callback that never runs fails the
    // test instead of passing silently.
    bool okAtShow = true, okAfter = !okEnabled;
    const auto shown = WhileShown([&](TReduceFrm &dlg) {
      okAtShow = Ok(dlg)->isEnabled();
      for (int k = 0; k < items; ++k) {
        const QChar s = states[k];
        List(dlg)->item(k)->setCheckState(s == 'x' ? Qt::Checked : s == '~' ? Qt::PartiallyChecked : Qt::Unchecked);
      }
      okAfter = Ok(dlg)->isEnabled();
      // Rejecting ends the modal loop so that ChooseTerms returns, and it returns false, as
      // checked below.
      dlg.reject();
    });
    std::vector<bool> ticked;
    QVERIFY(!w.ChooseTerms(Labels(items), ticked));
    // Every showing starts with nothing ticked, which the rule does not allow, so OK starts
    // disabled in every row.
    QVERIFY(!okAtShow);
    QCOMPARE(okAfter, okEnabled);
  }

  void selectAndUnselectAll() {
    TReduceFrm w;
    bool allTicked = false, okAfterSelectAll = true, okAfterOneOff = false, noneTicked = false,
         okAfterUnselectAll = true;
    const auto shown = WhileShown([&](TReduceFrm &dlg) {
      QListWidget *list = List(dlg);
      // SpeedButton1 is Select All: with all three ticked none is left unticked, so OK must be
      // disabled; unticking item 1 then leaves two ticked and one not, which enables it.
      QTest::mouseClick(Tool(dlg, "SpeedButton1"), Qt::LeftButton);
      allTicked = true;
      for (int k = 0; k < list->count(); ++k) allTicked &= list->item(k)->checkState() == Qt::Checked;
      okAfterSelectAll = Ok(dlg)->isEnabled();
      list->item(1)->setCheckState(Qt::Unchecked);
      okAfterOneOff = Ok(dlg)->isEnabled();
      // SpeedButton2 is Unselect All; with nothing ticked, OK turns disabled again.
      QTest::mouseClick(Tool(dlg, "SpeedButton2"), Qt::LeftButton);
      noneTicked = true;
      for (int k = 0; k < list->count(); ++k) noneTicked &= list->item(k)->checkState() == Qt::Unchecked;
      okAfterUnselectAll = Ok(dlg)->isEnabled();
      dlg.reject();
    });
    std::vector<bool> ticked;
    // Its result is not checked, because the callback always rejects.
    w.ChooseTerms(Labels(3), ticked);
    QVERIFY(allTicked);
    QVERIFY(!okAfterSelectAll);
    QVERIFY(okAfterOneOff);
    QVERIFY(noneTicked);
    QVERIFY(!okAfterUnselectAll);
  }

  // The keyboard alone: Space ticks the current item, Enter confirms.
  void keyboard() {
    TReduceFrm w;
    bool okAfterSpace = false;
    const auto shown = WhileShown([&](TReduceFrm &dlg) {
      QListWidget *list = List(dlg);
      // The list needs the focus for Space to reach it; row 1 becomes current, so Space toggles
      // the second item.
      list->setFocus();
      list->setCurrentRow(1);
      QTest::keyClick(list, Qt::Key_Space);
      okAfterSpace = Ok(dlg)->isEnabled();
      // Return goes to the default OK button, which is enabled after Space, so the modal is
      // accepted and ChooseTerms returns true with only the second flag set.
      QTest::keyClick(&dlg, Qt::Key_Return);
    });
    std::vector<bool> ticked;
    QVERIFY(w.ChooseTerms(Labels(3), ticked));
    QVERIFY(okAfterSpace);
    QCOMPARE(ticked, (std::vector<bool>{false, true, false}));
  }

  // OK returns one flag per label; Cancel, Esc and the close box return false
  // whatever is ticked and leave the flags alone.
  void result_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("close box") << "box" << false;
    QTest::newRow("Enter with OK disabled") << "enter-all" << false;
  }
  void result() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    TReduceFrm w;
    const auto shown = WhileShown([how](TReduceFrm &dlg) {
      QListWidget *list = List(dlg);
      // Ticks items 0 and 3 of the five labels, so an accepted result reads {true, false, false,
      // true, false}.
      list->item(0)->setCheckState(Qt::Checked);
      list->item(3)->setCheckState(Qt::Checked);
      if (how == "ok") QTest::mouseClick(Ok(dlg), Qt::LeftButton);
      else if (how == "cancel") QTest::mouseClick(Cancel(dlg), Qt::LeftButton);
      else if (how == "esc") QTest::keyClick(list, Qt::Key_Escape);
      else if (how == "box") dlg.close();
      else {
        // Select All ticks all five, which leaves OK disabled, so Return must not accept.
        QTest::mouseClick(Tool(dlg, "SpeedButton1"), Qt::LeftButton);
        QTest::keyClick(&dlg, Qt::Key_Return);
        // Still open: close it so the test goes on.
        if (dlg.isVisible()) dlg.reject();
      }
    });
    // A one-flag vector that no five-flag answer can match: after a refusal it must still be
    // exactly {true}, which shows the flags were left alone.
    std::vector<bool> ticked{true};
    QCOMPARE(w.ChooseTerms(Labels(5), ticked), accepted);
    if (accepted) QCOMPARE(ticked, (std::vector<bool>{true, false, false, true, false}));
    else QCOMPARE(ticked, std::vector<bool>{true});
  }

  // Every showing starts from a fresh list: no tick survives, labels as given.
  void refilledEachTime() {
    TReduceFrm w;
    // The first showing ticks item 0 and accepts, leaving a tick that the second showing must not
    // inherit.
    const auto shown = WhileShown([](TReduceFrm &dlg) {
      List(dlg)->item(0)->setCheckState(Qt::Checked);
      QTest::mouseClick(Ok(dlg), Qt::LeftButton);
    });
    std::vector<bool> ticked;
    QVERIFY(w.ChooseTerms(Labels(3), ticked));

    // tickedCount starts at -1 and count at 0, so the compares fail if the second callback never
    // ran.
    int count = 0, tickedCount = -1;
    QString first;
    const auto shownAgain = WhileShown([&](TReduceFrm &dlg) {
      QListWidget *list = List(dlg);
      count = list->count();
      first = list->item(0)->text();
      tickedCount = 0;
      // Partly checked items count as ticked, since any state other than Unchecked adds one.
      for (int k = 0; k < count; ++k) tickedCount += list->item(k)->checkState() != Qt::Unchecked;
      dlg.reject();
    });
    // The label with markup checks that item text is stored exactly as passed.
    w.ChooseTerms({"<b>a1</b> · x", "a2 · ln(x)"}, ticked);
    QCOMPARE(count, 2);
    QCOMPARE(tickedCount, 0);
    QCOMPARE(first, QString("<b>a1</b> · x"));
  }
};

// QTEST_MAIN makes the application and runs every private slot, feeding each test its rows from
// the matching _data slot.
QTEST_MAIN(ReduceWindowTest)
#include "reduce_window_test.moc"
