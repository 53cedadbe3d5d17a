// The data window: the grid's cells from the engine, copy, and the CSV save
// with its delimiter rule, driven through the save dialog.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "engine/data_set.h"
#include "engine/regression.h"
#include "input/csv_grid.h"
#include "input/data_reader.h"
#include "ui/data_grid_model.h"
#include "ui/data_window.h"
#include "ui/grid_export.h"
#include "ui/main_menus.h"
#include "input/open_data_set.h"
#include "window_test_support.h"

// Allocations of at least this many bytes fail while it is not 0: a copy of
// a grid too large for the memory left, without needing that much data.
std::atomic<size_t> failAllocationsFrom{0};

void *operator new(size_t size) {
  const size_t limit = failAllocationsFrom.load();
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

// y = 0.5 + 0.8 x over the first four rows: fitted 1.3, 2.1, 2.9, 3.7, and
// (test rows) 4.5, 5.3.
const std::vector<Extended> kX = {1, 2, 3, 4, 5, 6};
const std::vector<Extended> kY = {1, 3, 2, 4, 10, 0};

void LoadAndFit(int rows, int testCount, bool intercept) {
  DataSet d;
  d.x.assign(kX.begin(), kX.begin() + rows);
  d.y.assign(kY.begin(), kY.begin() + rows);
  d.testCount = testCount;
  d.intercept = intercept;
  LoadDataSet(d);
  FitModel(false);
}

// The save dialog as the main window builds it.
void SetUpSaveDialog(QFileDialog &dlg) {
  dlg.setObjectName("SaveDialog1");
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilter("CSV file (*.csv)");
  dlg.setDefaultSuffix("csv");
}

// Answers the first file dialog that comes up with `path`, or cancels it
// when `path` is empty. Sets `seen` when it came up.
std::unique_ptr<ModalAnswerer> AnswerFileDialog(const QString &path, bool &seen) {
  return ActOnFirstModal<QFileDialog>([path, &seen](QFileDialog &dlg) {
    seen = true;
    if (path.isEmpty()) dlg.reject();
    else ChooseFileInDialog(&dlg, path);
  });
}

QToolButton *Button(QWidget &w, const char *name) { return w.findChild<QToolButton *>(name); }

// `rows` rows of y = 2x + a little noise, fitted. Late in the file, past the
// first thousand rows: 1e6, whose text "1.0000000E+06" is wider than the
// longer "-1.0000000E-06" two rows below it.
void LoadLongFile(int rows) {
  DataSet d;
  for (int i = 1; i <= rows; ++i) {
    d.x.push_back(i);
    d.y.push_back(2 * i + (i % 3));
  }
  d.x[1300] = 1e6L;
  d.x[1302] = -1e-6L;
  LoadDataSet(d);
  FitModel(false);
}

// The data window at a size that makes its grid scroll both ways.
void ShowSmall(TDataFrm &w) {
  w.setWindowState(Qt::WindowNoState);
  w.resize(320, 260);
  w.show();
}

}  // namespace

class DataWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    ResetModelState();
    ResetDataReaderState();
    SetMainMenusSwitch(nullptr);
  }
  void cleanup() { SetMainMenusSwitch(nullptr); }

  void controls() {
    LoadAndFit(4, 0, true);
    QFileDialog save;
    TDataFrm w(&save);
    QCOMPARE(w.windowTitle(), QString("Data"));
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QVERIFY(w.findChild<QTableView *>("StringGrid4"));
    QVERIFY(w.findChild<QWidget *>("Panel1"));
    QVERIFY(w.findChild<QAction *>("MenuItem1"));
    const struct {
      const char *name, *caption, *hint;
    } buttons[] = {{"SpeedButton3", "Close", "Close"}, {"SpeedButton1", "Copy", "Copy"},
                   {"SpeedButton2", "Save", "Save to file"}};
    int lastX = -1;
    w.show();
    for (const auto &b : buttons) {
      QToolButton *button = Button(w, b.name);
      QVERIFY2(button, b.name);
      QCOMPARE(button->text(), QString(b.caption));
      QCOMPARE(button->toolTip(), QString(b.hint));
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      QVERIFY2(button->x() > lastX, "Close, Copy, Save from the left");
      lastX = button->x();
    }
  }

  void cellMap_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("testCount");
    QTest::addColumn<bool>("intercept");
    QTest::addColumn<QStringList>("estimates");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("no test set") << 4 << 0 << true << QStringList{"1.3000000", "2.1000000", "2.9000000", "3.7000000"}
                                 << QStringList{"-3.0000000E-01", "0.9000000", "-9.0000000E-01", "0.3000000"};
    // The test rows' estimates come from the model fitted to rows 1..4.
    QTest::newRow("test set") << 6 << 2 << true
                              << QStringList{"1.3000000", "2.1000000", "2.9000000", "3.7000000", "4.5000000",
                                             "5.3000000"}
                              << QStringList{"-3.0000000E-01", "0.9000000", "-9.0000000E-01", "0.3000000",
                                             "5.5000000", "-5.3000000E+00"};
    // y = 29/30 x: same layout without the constant.
    QTest::newRow("no intercept") << 4 << 0 << false
                                  << QStringList{"0.9666667", "1.9333333", "2.9000000", "3.8666667"}
                                  << QStringList{"0.0333333", "1.0666667", "-9.0000000E-01", "0.1333333"};
  }
  void cellMap() {
    QFETCH(int, rows);
    QFETCH(int, testCount);
    QFETCH(bool, intercept);
    QFETCH(QStringList, estimates);
    QFETCH(QStringList, errors);
    LoadAndFit(rows, testCount, intercept);
    QFileDialog save;
    TDataFrm w(&save);
    const DataGridModel &g = *w.GridModel();

    QCOMPARE(g.rowCount(), rows + 1);
    QCOMPARE(g.columnCount(), testCount > 0 ? 6 : 5);
    const QStringList headers{"id", "x", "y", "y (estimated)", "y (error)", ""};
    for (int c = 0; c < g.columnCount(); ++c) QCOMPARE(g.Cell(c, 0), headers[c]);
    for (int i = 1; i <= rows; ++i) {
      QCOMPARE(g.Cell(0, i), QString::number(i));
      QCOMPARE(g.Cell(1, i), QString("%1.0000000").arg(static_cast<int>(kX[i - 1])));
      QCOMPARE(g.Cell(3, i), estimates[i - 1]);
      QCOMPARE(g.Cell(4, i), errors[i - 1]);
      if (testCount > 0) QCOMPARE(g.Cell(5, i), QString(i <= rows - testCount ? "Dataset" : "Test set"));
    }
    // Y of row 6 is 0: zero takes the exponent form.
    QCOMPARE(g.Cell(2, 2), QString("3.0000000"));
    if (rows == 6) QCOMPARE(g.Cell(2, 6), QString("0.0000000E+00"));
  }

  // Every number goes through the statistics format, with the process-wide
  // decimal separator; values that are not finite are shown, not refused.
  void numberTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("half") << 0.5 << QChar('.') << "0.5000000";
    QTest::newRow("zero") << 0.0 << QChar('.') << "0.0000000E+00";
    QTest::newRow("negative") << -0.25 << QChar('.') << "-2.5000000E-01";
    QTest::newRow("tiny negative") << -1e-12 << QChar('.') << "-1.0000000E-12";
    QTest::newRow("one million") << 1e6 << QChar('.') << "1.0000000E+06";
    QTest::newRow("just below one million") << 999999.5 << QChar('.') << "999999.5000000";
    QTest::newRow("1e-6") << 1e-6 << QChar('.') << "1.0000000E-06";
    QTest::newRow("just above 1e-6") << 0.0000011 << QChar('.') << "0.0000011";
    QTest::newRow("decimal comma") << 0.5 << QChar(',') << "0,5000000";
    QTest::newRow("decimal comma, exponent") << -0.25 << QChar(',') << "-2,5000000E-01";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QChar('.') << "NaN";
    QTest::newRow("+inf") << inf << QChar('.') << "+Inf";
    QTest::newRow("-inf") << -inf << QChar('.') << "-Inf";
  }
  void numberTexts() {
    QFETCH(double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    LoadAndFit(4, 0, true);
    Model.Numbers.DecimalSeparator = separator.toLatin1();
    Model.YFitted[2] = value;
    QFileDialog save;
    TDataFrm w(&save);
    QCOMPARE(w.GridModel()->Cell(3, 2), text);
  }

  // ln of a non-positive Y is NaN: its row shows NaN for Y and the error and
  // the other rows are untouched.
  void notANumberY() {
    LoadAndFit(4, 0, true);
    Model.YValues[3] = std::numeric_limits<Extended>::quiet_NaN();
    QFileDialog save;
    TDataFrm w(&save);
    const DataGridModel &g = *w.GridModel();
    QCOMPARE(g.Cell(2, 3), QString("NaN"));
    QCOMPARE(g.Cell(4, 3), QString("NaN"));
    QCOMPARE(g.Cell(4, 4), QString("0.3000000"));
  }

  // Every column fits the widest text of all its rows, however late it
  // comes, and its title.
  void columnsFitEveryRow() {
    LoadLongFile(1500);
    QFileDialog save;
    TDataFrm w(&save);
    auto *view = w.findChild<QTableView *>("StringGrid4");
    const QString wide = w.GridModel()->Cell(1, 1301), longer = w.GridModel()->Cell(1, 1303);
    QCOMPARE(wide, QString("1.0000000E+06"));
    QVERIFY(longer.size() > wide.size());
    QVERIFY(PixelsToShowWhole(*view, wide) > PixelsToShowWhole(*view, longer));
    for (int c = 0; c < view->model()->columnCount(); ++c) {
      QCOMPARE(RowsCut(*view, c), QList<int>());
      QVERIFY(view->columnWidth(c) >= view->horizontalHeader()->sectionSizeHint(c));
    }
  }

  // The titles and the ids stay in view while the data scrolls, and they are
  // not data: nothing selects them.
  void headerRowAndIdColumnStayInPlace() {
    LoadLongFile(3000);
    QFileDialog save;
    TDataFrm w(&save);
    ShowSmall(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *view = w.findChild<QTableView *>("StringGrid4");
    auto *frozen = view->findChild<QTableView *>("FrozenColumn");
    QVERIFY(frozen);
    const DataGridModel &g = *w.GridModel();
    QScrollBar *sideways = view->horizontalScrollBar(), *down = view->verticalScrollBar();
    QVERIFY(sideways->maximum() > 0 && down->maximum() > 0);
    sideways->setValue(sideways->maximum());
    down->setValue(down->maximum());
    QApplication::processEvents();

    QVERIFY(view->horizontalHeader()->isVisible() && view->isRowHidden(0));
    for (int c = 0; c < g.columnCount(); ++c) QCOMPARE(g.headerData(c, Qt::Horizontal).toString(), g.Cell(c, 0));
    QVERIFY(frozen->isVisible() && frozen->horizontalHeader()->isVisible() && frozen->isRowHidden(0));
    QCOMPARE(FrozenEdgeFault(*view, *frozen), QString());
    const int top = view->rowAt(0);
    QVERIFY(top > 2900);
    QCOMPARE(frozen->rowAt(0), top);
    QVERIFY(view->visualRect(g.index(top, 0)).right() < 0);  // the grid's own id cells have scrolled away

    view->selectAll();
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    QVERIFY(!selected.isEmpty());
    for (const QModelIndex &index : selected) QVERIFY(index.row() > 0 && index.column() > 0);
    // The cursor keys stay on data too.
    view->setCurrentIndex(g.index(5, 1));
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->currentIndex(), g.index(5, 1));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex(), g.index(6, 1));
  }

  // Tab and Shift+Tab leave the grid for the buttons.
  void tabLeavesTheGrid_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab);
  }
  void tabLeavesTheGrid() {
    QFETCH(int, key);
    LoadAndFit(6, 2, true);
    QFileDialog save;
    TDataFrm w(&save);
    w.show();
    QVERIFY(ActivateForKeys(w));
    auto *view = w.findChild<QTableView *>("StringGrid4");
    view->setCurrentIndex(view->model()->index(2, 2));
    view->setFocus();
    QTest::keyClick(view, Qt::Key(key));
    QVERIFY(qobject_cast<QToolButton *>(QApplication::focusWidget()));
    QCOMPARE(view->currentIndex(), view->model()->index(2, 2));
  }

  // The window opens on the grid with its first value chosen, where the
  // focus shows; Space there closes nothing.
  void opensWithTheFocusOnTheGrid() {
    LoadAndFit(6, 2, true);
    QFileDialog save;
    TDataFrm w(&save);
    auto *view = w.findChild<QTableView *>("StringGrid4");
    QWidget *focused = nullptr;
    bool active = false, chosen = false, openAfterSpace = false;
    QTimer::singleShot(0, this, [&] {
      active = QTest::qWaitForWindowActive(&w);
      focused = QApplication::focusWidget();
      chosen = view->currentIndex() == view->model()->index(1, 1) &&
               view->selectionModel()->isSelected(view->currentIndex());
      if (focused) QTest::keyClick(focused, Qt::Key_Space);
      openAfterSpace = w.isVisible();
      w.reject();
    });
    w.exec();
    QVERIFY(active);
    QCOMPARE(focused, view);
    QVERIFY(chosen);
    QVERIFY(openAfterSpace);
  }

  // Copy takes the whole grid whatever is selected; the pop-up item does the same.
  void copy() {
    LoadAndFit(6, 2, true);
    QFileDialog save;
    TDataFrm w(&save);
    w.show();
    auto *view = w.findChild<QTableView *>("StringGrid4");
    view->setCurrentIndex(view->model()->index(3, 2));
    const QString expected = GridAsPlainText(*w.GridModel());
    QVERIFY(expected.startsWith("id\tx\ty\ty (estimated)\ty (error)\t\n1\t"));

    QApplication::clipboard()->clear();
    QTest::mouseClick(Button(w, "SpeedButton1"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), expected);

    QApplication::clipboard()->clear();
    w.findChild<QAction *>("MenuItem1")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QVERIFY(w.isVisible());
  }

  // Copy running out of memory ends in an error box, not in the program's end.
  void copyOutOfMemory() {
    DataSet d;
    for (int i = 1; i <= 20000; ++i) {
      d.x.push_back(i);
      d.y.push_back(2 * i + (i % 3));
    }
    LoadDataSet(d);
    FitModel(false);
    QFileDialog save;
    TDataFrm w(&save);
    w.show();
    QApplication::setApplicationName(kApplicationTitle);  // as the main window sets it
    QStringList texts;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&texts] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        failAllocationsFrom = 0;
        texts << box->text() + " | " + box->windowTitle();
        box->accept();
      }
    });
    answer.start(10);
    failAllocationsFrom = 256 * 1024;  // the copy's row list of 20,000 rows needs more
    QTest::mouseClick(Button(w, "SpeedButton1"), Qt::LeftButton);
    failAllocationsFrom = 0;
    QCOMPARE(texts, QStringList{QString("Out of memory. | ") + kApplicationTitle});
    QVERIFY(w.isVisible());
  }

  // The delimiter follows the kind of the data set in memory and the decimal
  // separator at start-up; with none, nothing is written.
  void save_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QChar>("startSeparator");
    QTest::addColumn<QChar>("decimalSeparator");
    QTest::addColumn<int>("testCount");
    QTest::addColumn<QChar>("delimiter");  // '\0': no file
    QTest::newRow("EU CSV") << 1 << QChar('.') << QChar(',') << 0 << QChar(';');
    QTest::newRow("USA/UK CSV, test set") << 2 << QChar(',') << QChar('.') << 2 << QChar(',');
    QTest::newRow("xlsx, start comma") << 3 << QChar(',') << QChar(',') << 0 << QChar(';');
    QTest::newRow("xls, start full stop") << 4 << QChar('.') << QChar('.') << 2 << QChar(',');
    QTest::newRow("no kind") << 0 << QChar('.') << QChar('.') << 0 << QChar('\0');
  }
  void save() {
    QFETCH(int, filterIndex);
    QFETCH(QChar, startSeparator);
    QFETCH(QChar, decimalSeparator);
    QFETCH(int, testCount);
    QFETCH(QChar, delimiter);
    LoadAndFit(testCount > 0 ? 6 : 4, testCount, true);
    Reader.DataSetFilterIndex = filterIndex;
    Model.StartDecimalSeparator = startSeparator.toLatin1();
    Model.Numbers.DecimalSeparator = decimalSeparator.toLatin1();

    QTemporaryDir dir;
    QFileDialog saveDlg;
    SetUpSaveDialog(saveDlg);
    TDataFrm w(&saveDlg);
    w.show();
    bool seen = false;
    const auto answer = AnswerFileDialog(dir.filePath("grid"), seen);  // the default suffix completes it
    QTest::mouseClick(Button(w, "SpeedButton2"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(w.isVisible());

    const QString path = dir.filePath("grid.csv");
    if (delimiter == QChar('\0')) {
      QVERIFY(QDir(dir.path()).isEmpty());
      return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QString d(delimiter), p(decimalSeparator);
    QString header = QStringList{"\"id\"", "\"x\"", "\"y\"", "\"y (estimated)\"", "\"y (error)\""}.join(d);
    QString row1 = QStringList{"1", "1" + p + "0000000", "1" + p + "0000000", "1" + p + "3000000",
                               "-3" + p + "0000000E-01"}
                       .join(d);
    QString row6 = "6" + d + "6" + p + "0000000";
    if (testCount > 0) {
      header += d + "\"\"";
      row1 += d + "Dataset";
    }
    QCOMPARE(lines.size(), w.GridModel()->rowCount() + 1);  // CRLF after every line
    QCOMPARE(QString::fromUtf8(lines[0]), header + "\r");
    QCOMPARE(QString::fromUtf8(lines[1]), row1 + "\r");
    if (testCount > 0) QVERIFY(QString::fromUtf8(lines[6]).startsWith(row6) && lines[6].endsWith("Test set\r"));

    // Read back with the program's own reader: every cell as shown.
    CellTable back;
    LoadCsvTable(back, QFile::encodeName(path).toStdString(), delimiter.toLatin1());
    const DataGridModel &g = *w.GridModel();
    QCOMPARE(back.RowCount(), g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r)
      for (int c = 0; c < g.columnCount(); ++c)
        QCOMPARE(QString::fromStdString(std::string(back.Cell(c, r))), g.Cell(c, r));
  }

  void cancelledSaveWritesNothing() {
    LoadAndFit(4, 0, true);
    Reader.DataSetFilterIndex = 2;
    QTemporaryDir dir;
    QFileDialog saveDlg;
    SetUpSaveDialog(saveDlg);
    saveDlg.setDirectory(dir.path());
    TDataFrm w(&saveDlg);
    w.show();
    bool seen = false;
    const auto answer = AnswerFileDialog(QString(), seen);
    QTest::mouseClick(Button(w, "SpeedButton2"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(w.isVisible());
  }

  // Shown: the main menus go off; closed in any way: on again, result Cancel.
  void menusAndClosing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "button";
    QTest::newRow("close box") << "box";
    QTest::newRow("Esc") << "esc";
  }
  void menusAndClosing() {
    QFETCH(QString, how);
    LoadAndFit(4, 0, true);
    std::vector<bool> switched;
    SetMainMenusSwitch([&switched](bool on) { switched.push_back(on); });
    QFileDialog save;
    TDataFrm w(&save);
    std::vector<bool> whileShown;
    QTimer::singleShot(0, this, [&] {
      whileShown = switched;
      if (how == "button") QTest::mouseClick(Button(w, "SpeedButton3"), Qt::LeftButton);
      else if (how == "box") w.close();
      else QTest::keyClick(w.findChild<QTableView *>("StringGrid4"), Qt::Key_Escape);
    });
    QCOMPARE(w.exec(), int(QDialog::Rejected));
    QCOMPARE(whileShown, std::vector<bool>{false});
    QCOMPARE(switched, (std::vector<bool>{false, true}));
  }

  // Every opening shows the model current at that moment.
  void reopenedShowsNewModel() {
    LoadAndFit(4, 0, true);
    QFileDialog save;
    QString before = TDataFrm(&save).GridModel()->Cell(3, 1);
    Model.YValues[1] = 2;  // y = 1.5 + 0.5 x now: row 1 fitted 2.0
    FitModel(false);
    QString after = TDataFrm(&save).GridModel()->Cell(3, 1);
    QCOMPARE(before, QString("1.3000000"));
    QCOMPARE(after, QString("2.0000000"));
  }
};

QTEST_MAIN(DataWindowTest)
#include "data_window_test.moc"
