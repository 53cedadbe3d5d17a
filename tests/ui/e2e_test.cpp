// End to end: the program driven through its real windows as a user drives
// it, from the buttons of the main window through the open dialog, the import
// window and the secondary windows, down to the files it writes.
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "engine/model_state.h"
#include "engine/number_format.h"
#include "engine/model_history.h"
#include "input/data_reader.h"
#include "input/open_data_set.h"
#include "ui/chart_plot.h"
#include "ui/graph_window.h"
#include "ui/main_window.h"
#include "window_test_support.h"

namespace {

const QString kData = QStringLiteral(RENDALYX_TEST_DATA);
const QString kAborted = QStringLiteral("Search aborted by user.");

// Stops the test function when a helper it called has failed.
#define RUN(call)                                \
  do {                                           \
    call;                                        \
    if (QTest::currentTestFailed()) return;      \
  } while (false)

QString Cell(QTableView *grid, int row, int col) {
  return grid->model()->data(grid->model()->index(row, col)).toString();
}
int Rows(QTableView *grid) { return grid->model()->rowCount(); }

// Every cell, a row a line: what the user sees of a grid.
QStringList AllCells(QTableView *grid) {
  QStringList lines;
  for (int r = 0; r < Rows(grid); ++r) {
    QStringList row;
    for (int c = 0; c < grid->model()->columnCount(); ++c) row << Cell(grid, r, c);
    lines << row.join('\t');
  }
  return lines;
}

// A number as the window writes it, with either decimal separator.
double Number(const QString &text) {
  QString t = text;
  t.replace(',', '.');
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : NAN;
}

template <class T>
T *Child(QWidget *window, const char *name) {
  T *child = window->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("%s has no control %s", qPrintable(window->objectName()), name);
  return child;
}

// A click that runs after the current handler has returned: a click that
// opens a modal window must not run inside the polling timer's own slot,
// since a timer does not fire again while its slot runs.
void ClickLater(QAbstractButton *button) {
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Moves to `row` of a check list with the keyboard and toggles its tick.
void TickWithKeyboard(QListWidget *list, int row) {
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  for (int i = 0; i < row; ++i) QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
}

int RowOfText(QListWidget *list, const QString &text) {
  const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? -1 : list->row(found.first());
}

// Answers the modal windows of one command in the order given: each step
// names the window (its objectName) it waits for and does what a user does
// there. Message boxes are recorded and answered with OK. A window that no
// step can pass is closed after a long wait and reported as a fault, so a
// broken step fails the test instead of hanging it.
class ModalScript : public QObject {
 public:
  struct Step {
    QString window;
    std::function<void(QWidget *)> act;
  };

  explicit ModalScript(QList<Step> steps = {}) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
    idle_.start();
  }

  bool Finished() const { return next_ == steps_.size(); }
  QString Pending() const { return Finished() ? QString() : steps_[next_].window; }

  QStringList boxes;   // the texts of the message boxes seen
  QStringList faults;  // windows that had to be closed by force

 private:
  void Poll() {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (next_ < steps_.size() && modal->objectName() == steps_[next_].window) {
      idle_.restart();
      steps_[next_++].act(modal);
      return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      idle_.restart();
      boxes << box->text();
      QAbstractButton *ok = box->button(QMessageBox::Ok);
      (ok ? ok : box->buttons().first())->click();
      return;
    }
    if (idle_.elapsed() > 20000) {
      faults << "closed by force: " + modal->objectName() + ", waiting for: " + Pending();
      if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
      else
        modal->close();
      idle_.restart();
    }
  }

  QList<Step> steps_;
  qsizetype next_ = 0;
  QTimer timer_;
  QElapsedTimer idle_;
};
using Step = ModalScript::Step;

// A file dialog: the file type first (filter index from 1; 0 keeps it), then
// the name typed into the name box.
Step ChooseFile(const QString &dialog, const QString &path, int filter = 0) {
  return {dialog, [path, filter](QWidget *modal) {
            auto *fileDialog = qobject_cast<QFileDialog *>(modal);
            if (fileDialog && filter > 0) fileDialog->selectNameFilter(fileDialog->nameFilters().value(filter - 1));
            ChooseFileInDialog(modal, path);
          }};
}

// A button of a window, clicked after `first` has looked or acted.
Step Click(const QString &window, const char *button, std::function<void(QWidget *)> first = {}) {
  return {window, [button, first](QWidget *modal) {
            if (first) first(modal);
            ClickLater(Child<QAbstractButton>(modal, button));
          }};
}

// What the user does in the import window.
struct ImportChoice {
  QString y = "y", x = "x";
  bool testSet = false;     // tick "Detecting" (the size stays at its 20 %)
  bool heuristics = true;   // untick the heuristic order when false
  bool confirm = true;      // OK, or Cancel after choosing
};

// Y by a mouse click on its item, X by the keyboard, the options by their
// boxes, then OK or Cancel.
Step Import(const ImportChoice &choice) {
  return {"OpenFrm", [choice](QWidget *window) {
            auto *yList = Child<QListWidget>(window, "CheckListBox2");
            auto *xList = Child<QListWidget>(window, "CheckListBox1");
            const int y = RowOfText(yList, choice.y);
            if (y >= 0) {
              QListWidgetItem *item = yList->item(y);
              yList->scrollToItem(item);
              QTest::mouseClick(yList->viewport(), Qt::LeftButton, {}, yList->visualItemRect(item).center());
            }
            const int x = RowOfText(xList, choice.x);
            if (x >= 0) TickWithKeyboard(xList, x);
            if (choice.testSet) Child<QCheckBox>(window, "Detecting")->click();
            auto *heuristics = Child<QCheckBox>(window, "CheckBox3");
            if (heuristics->isChecked() != choice.heuristics) heuristics->click();
            ClickLater(Child<QPushButton>(window, choice.confirm ? "BitBtn1" : "BitBtn2"));
          }};
}

// Clicks a command button of the main window, answering its windows with
// `steps`, and checks that every step ran and the message boxes were `boxes`.
void Press(QToolButton *button, const QList<Step> &steps = {}, const QStringList &boxes = {}) {
  QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->objectName() + " is not usable"));
  ModalScript script(steps);
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY2(script.Finished(), qPrintable("never shown: " + script.Pending()));
  QCOMPARE(script.faults, QStringList());
  QCOMPARE(script.boxes, boxes);
}

void Open(TForm1 &f, const QString &path, int filter, const ImportChoice &choice = {}) {
  RUN(Press(f.OpenBtn, {ChooseFile("OpenDialog1", path, filter), Import(choice)}));
  QVERIFY(!f.Busy());
}

// The results list: one row per stored model, newest first.
void CheckNewestFirst(TForm1 &f) {
  QCOMPARE(Rows(f.StringGrid2), Model.HistCount);
  for (int r = 0; r < Rows(f.StringGrid2); ++r) QCOMPARE(Cell(f.StringGrid2, r, 0).toInt(), Model.HistCount - r);
}

// The models a run of AutoFit stored, ids after `lastIdBefore`: R-squared
// rising from the value the run started from, the newest shown.
void CheckAutoFitRows(TForm1 &f, int lastIdBefore, double startRSquared) {
  RUN(CheckNewestFirst(f));
  double previous = startRSquared;
  for (int id = lastIdBefore + 1; id <= Model.HistCount; ++id) {
    const double r2 = Number(Cell(f.StringGrid2, Model.HistCount - id, 1));
    QVERIFY2(r2 >= previous, qPrintable(QString("model %1: %2 after %3").arg(id).arg(r2).arg(previous)));
    previous = r2;
  }
  QCOMPARE(Cell(f.StringGrid1, 0, 0), QString("id: %1").arg(Model.HistCount));
  QCOMPARE(Cell(f.StringGrid1, 1, 1), Cell(f.StringGrid2, 0, 1));
}

// R-squared of y = a0 + a1 g(x) by the textbook formula.
long double StraightLineRSquared(const std::vector<long double> &g, const std::vector<long double> &y) {
  const long double n = static_cast<long double>(g.size());
  long double sg = 0, sy = 0;
  for (size_t i = 0; i < g.size(); ++i) sg += g[i], sy += y[i];
  long double sgg = 0, syy = 0, sgy = 0;
  for (size_t i = 0; i < g.size(); ++i) {
    const long double dg = g[i] - sg / n, dy = y[i] - sy / n;
    sgg += dg * dg, syy += dy * dy, sgy += dg * dy;
  }
  return sgy * sgy / (sgg * syy);
}

// y = 3 + 2 ln x with a small ripple, US style; x and y as written.
struct Curve {
  std::vector<long double> x, y;
};
Curve WriteCurve(const QString &path, int n) {
  Curve c;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write("x,y\r\n");
  for (int i = 1; i <= n; ++i) {
    const double x = 0.5 * i;
    const QString y = QString::number(3 + 2 * std::log(x) + 0.01 * std::sin(7.0 * i), 'g', 17);
    file.write(QString("%1,%2\r\n").arg(QString::number(x, 'g', 17), y).toUtf8());
    c.x.push_back(x);
    c.y.push_back(y.toDouble());
  }
  return c;
}

QJsonObject Certified(const QString &name) {
  QFile file(kData + "/nist/" + name + ".certified.json");
  if (!file.open(QIODevice::ReadOnly)) qFatal("no certified values for %s", qPrintable(name));
  return QJsonDocument::fromJson(file.readAll()).object();
}

QString Stat(double v) { return QString::fromStdString(FormatStat(v)); }

// What the main window shows of the data set and its models.
struct Shown {
  QString title, equation;
  QStringList statistics, results;
  int stored = 0;
};
Shown WhatIsShown(TForm1 &f) {
  return {f.windowTitle(), f.Memo2->toPlainText(), AllCells(f.StringGrid1), AllCells(f.StringGrid2), Model.HistCount};
}
void CheckUnchanged(const Shown &before, const Shown &now) {
  QCOMPARE(now.title, before.title);
  QCOMPARE(now.equation, before.equation);
  QCOMPARE(now.statistics, before.statistics);
  QCOMPARE(now.results, before.results);
  QCOMPARE(now.stored, before.stored);
}

// The cells of a grid that show no number where one belongs.
QStringList NotNumbers(QTableView *grid) {
  QStringList found;
  for (const QString &line : AllCells(grid))
    for (const QString &cell : line.split('\t'))
      if (cell.contains("NaN") || cell.contains("Inf")) found << cell;
  return found;
}

// A data logger's clock as X: t = 1,700,000,000 s in steps of 1/16 s, and y
// a line in the elapsed time with a little noise; every text is the exact
// decimal form of a binary number.
void WriteClock(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write("t,y\r\n");
  for (int i = 0; i < 40; ++i) {
    const double t = 1700000000.0 + i / 16.0;
    const double y = 3 + 0.5 * (i / 16.0) + (((i * 37) % 11) - 5) / 128.0;
    file.write(QString("%1,%2\r\n").arg(QString::number(t, 'f', 4), QString::number(y, 'f', 10)).toUtf8());
  }
}

// The cells of the data window's grid, read while it is shown.
QStringList DataWindowCells(QWidget *window) { return AllCells(Child<QTableView>(window, "StringGrid4")); }

QByteArray Head(const QString &path, int bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT
  QTemporaryDir settingsDir_;
  std::unique_ptr<TForm1> form_;

 private slots:
  void initTestCase() { UseTemporarySettings(settingsDir_); }

  void init() {
    form_ = ShowFreshMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    ResetModelState();
    ResetDataReaderState();
  }

  // The same straight-line set in each kind of file: the statistics of the
  // first model are NIST's certified ones; then AutoFit from its button.
  void everyFileKindOpensAndFits_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("rSquared");
    QTest::newRow("EU CSV") << "/e2e/norris_eu.csv" << 1 << "0,9999937";
    QTest::newRow("USA/UK CSV") << "/nist/Norris.csv" << 2 << "0.9999937";
    QTest::newRow("xlsx") << "/e2e/norris.xlsx" << 3 << "0.9999937";
    QTest::newRow("xls") << "/e2e/norris.xls" << 4 << "0.9999937";
  }
  void everyFileKindOpensAndFits() {
    QFETCH(QString, file);
    QFETCH(int, filter);
    QFETCH(QString, rSquared);
    TForm1 &f = *form_;
    const QString path = kData + file;
    RUN(Open(f, path, filter));
    QCOMPARE(f.windowTitle(), "Rendalyx 2D 3.2.1 [" + path + "]");
    QCOMPARE(Reader.OpenFilterIndex, filter);

    const QJsonObject nist = Certified("Norris");
    const QJsonArray coef = nist["coefficients"].toArray();
    QTableView *g = f.StringGrid1;
    QCOMPARE(Cell(g, 0, 0), QString("id: 1"));
    QCOMPARE(Cell(g, 1, 1), rSquared);
    QCOMPARE(Cell(g, 1, 1), Stat(nist["r_squared"].toDouble()));
    QCOMPARE(Cell(g, 4, 1), Stat(nist["residual_sd"].toDouble()));
    QCOMPARE(Cell(g, 5, 1), QString::number(nist["n"].toInt()));
    QCOMPARE(Cell(g, 8, 4), Stat(nist["f_statistic"].toDouble()));
    QCOMPARE(Cell(g, 9, 1), QString::number(nist["df_residual"].toInt()));
    QCOMPARE(Cell(g, 12, 0), QString("y ="));
    QCOMPARE(Cell(g, 13, 0), QString("a0"));
    QCOMPARE(Cell(g, 13, 1), Stat(coef[0].toDouble()));
    QCOMPARE(Cell(g, 14, 1), Stat(coef[1].toDouble()));
    QCOMPARE(Rows(f.StringGrid2), 1);
    QCOMPARE(Cell(f.StringGrid2, 0, 1), rSquared);

    // No function of the library beats the straight line here: AutoFit
    // keeps model 1 or stores better ones, newest first.
    RUN(Press(f.FindBtn));
    RUN(CheckAutoFitRows(f, 1, Number(rSquared)));
  }

  // Every search from its button on a curve whose best model is known to
  // contain ln x; Custom-Reduce cancelled first, then confirmed.
  void searchesFromTheirButtons() {
    TForm1 &f = *form_;
    QTemporaryDir dir;
    const QString path = dir.filePath("curve.csv");
    const Curve curve = WriteCurve(path, 60);
    ImportChoice choice;
    choice.heuristics = false;  // the same search every run
    RUN(Open(f, path, kFilterUsCsv, choice));
    QTableView *g = f.StringGrid1;
    const long double line = StraightLineRSquared(curve.x, curve.y);
    QVERIFY(std::fabs(Number(Cell(g, 1, 1)) - line) < 1e-7);
    // Auto-Reduce and Custom-Reduce need more than two terms.
    QVERIFY(!f.RemoveBtn->isEnabled() && !f.Remove2Btn->isEnabled());

    // AutoFit: no worse than y = a0 + a1 ln x, which the library offers.
    std::vector<long double> lnx;
    for (long double x : curve.x) lnx.push_back(std::log(x));
    RUN(Press(f.FindBtn));
    QVERIFY(Model.HistCount > 1);
    RUN(CheckAutoFitRows(f, 1, Number(Cell(f.StringGrid2, Rows(f.StringGrid2) - 1, 1))));
    QVERIFY(Number(Cell(g, 1, 1)) >= StraightLineRSquared(lnx, curve.y) - 1e-7);

    // Auto-Expand: a third term, R-squared no lower.
    int stored = Model.HistCount;
    double r2 = Number(Cell(g, 1, 1));
    RUN(Press(f.AddBtn));
    QVERIFY(Model.HistCount > stored);
    RUN(CheckNewestFirst(f));
    QCOMPARE(Rows(g), 13 + 3);
    QVERIFY(Cell(g, 15, 0).startsWith("a2 · "));
    QVERIFY(Number(Cell(g, 1, 1)) >= r2);

    // Auto-Reduce: back to two terms, each removal stored.
    stored = Model.HistCount;
    RUN(Press(f.RemoveBtn));
    QVERIFY(Model.HistCount > stored);
    RUN(CheckNewestFirst(f));
    QCOMPARE(Rows(g), 13 + 2);

    // Custom-Reduce, cancelled: nothing changes, nothing runs.
    RUN(Press(f.AddBtn));
    QCOMPARE(Rows(g), 13 + 3);
    const Shown before = WhatIsShown(f);
    QStringList offered;
    RUN(Press(f.Remove2Btn, {Click("ReduceFrm", "BitBtn2", [&](QWidget *w) {
                               auto *list = Child<QListWidget>(w, "CheckListBox1");
                               for (int i = 0; i < list->count(); ++i) offered << list->item(i)->text();
                               TickWithKeyboard(list, 1);
                             })}));
    // The terms besides the constant, as the statistics grid names them.
    QCOMPARE(offered, (QStringList{Cell(g, 14, 0), Cell(g, 15, 0)}));
    RUN(CheckUnchanged(before, WhatIsShown(f)));

    // Custom-Reduce, the last term ticked: one model stored, then AutoFit.
    stored = Model.HistCount;
    RUN(Press(f.Remove2Btn, {Click("ReduceFrm", "BitBtn1", [](QWidget *w) {
                               TickWithKeyboard(Child<QListWidget>(w, "CheckListBox1"), 1);
                             })}));
    QVERIFY(Model.HistCount > stored);
    RUN(CheckNewestFirst(f));
    QCOMPARE(Rows(g), 13 + 2);
    QCOMPARE(Model.TermCount, 2);
  }

  // An X far from zero: the grid shows the least-squares line of these very
  // numbers (from exact rational arithmetic), and no window shows a number
  // that is not one, before or after AutoFit.
  void anXFarFromZeroShowsItsRightFit() {
    TForm1 &f = *form_;
    QTemporaryDir dir;
    const QString path = dir.filePath("clock.csv");
    WriteClock(path);
    ImportChoice choice;
    choice.x = "t";
    RUN(Open(f, path, kFilterUsCsv, choice));
    QTableView *g = f.StringGrid1;
    QCOMPARE(Cell(g, 1, 1), QString("0.9952971"));  // R-squared 0.99529705494
    QCOMPARE(Cell(g, 4, 1), QString("0.0254957"));  // Se 0.02549567092
    QCOMPARE(Cell(g, 13, 1), QString("-8.5183396E+08"));
    QCOMPARE(Cell(g, 13, 2), QString("9.4988656E+06"));
    QCOMPARE(Cell(g, 14, 1), QString("0.5010788"));
    QCOMPARE(Cell(g, 14, 2), QString("0.0055876"));
    QCOMPARE(NotNumbers(g), QStringList());

    QStringList data;
    RUN(Press(f.DataBtn, {Click("DataFrm", "SpeedButton3", [&](QWidget *w) { data = DataWindowCells(w); })}));
    QCOMPARE(data.size(), 41);
    for (int r = 1; r <= 40; ++r) {
      const QStringList cells = data[r].split('\t');  // id, t, y, estimated, error
      QVERIFY2(std::fabs(Number(cells[3]) - Number(cells[2])) < 0.05, qPrintable(data[r]));
    }
    QVERIFY(!data.join('\t').contains("NaN") && !data.join('\t').contains("Inf"));

    // The curve stays among the data.
    QList<QPointF> curve;
    RUN(Press(f.GraphBtn, {Click("GraphFrm", "SpeedButton3", [&](QWidget *w) {
                             curve = static_cast<TGraphFrm *>(w)->chart()->points(ChartPlot::Curve);
                           })}));
    QCOMPARE(curve.size(), 501);
    for (const QPointF &p : curve) QVERIFY2(p.y() > 2.9 && p.y() < 4.4, qPrintable(QString::number(p.y())));

    // No function of t beats the line on these data (t^10 comes closest,
    // 0.99529705491): AutoFit keeps it or lists only better models.
    RUN(Press(f.FindBtn));
    QCOMPARE(NotNumbers(g), QStringList());
    QCOMPARE(NotNumbers(f.StringGrid2), QStringList());
    QVERIFY(Number(Cell(g, 1, 1)) >= 0.9952971);
  }

  // A model whose sums go past the largest extended number cannot be
  // computed: one message, no numbers, and the windows and searches still
  // work.
  void aModelThatCannotBeComputedStillOpens() {
    TForm1 &f = *form_;
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x,y\r\n");
    for (int i = 1; i <= 12; ++i) file.write(QString("%1,%2e3000\r\n").arg(i).arg(1 + (i * 7) % 5).toUtf8());
    file.close();
    RUN(Press(f.OpenBtn, {ChooseFile("OpenDialog1", path, kFilterUsCsv), Import({})}, {kFailedFitMessage}));
    QVERIFY(!f.Busy());
    QTableView *g = f.StringGrid1;
    QCOMPARE(Cell(g, 0, 0), QString("id: 1"));
    QCOMPARE(Cell(g, 1, 0), QString("R-Squared: "));
    for (int row : {1, 2, 3, 4}) QCOMPARE(Cell(g, row, 1), QString());
    for (int col : {2, 3, 4, 5}) QCOMPARE(Cell(g, 8, col), QString());
    for (int col = 1; col <= 7; ++col) QCOMPARE(Cell(g, 14, col), QString());
    QCOMPARE(Cell(g, 14, 0), QString("a1 · x"));
    QCOMPARE(Cell(f.StringGrid2, 0, 1), QString());
    QCOMPARE(Cell(f.StringGrid2, 0, 4), QString(kFailedFitDescription));
    QCOMPARE(NotNumbers(g), QStringList());
    QCOMPARE(NotNumbers(f.StringGrid2), QStringList());

    QStringList data;
    RUN(Press(f.DataBtn, {Click("DataFrm", "SpeedButton3", [&](QWidget *w) { data = DataWindowCells(w); })}));
    QCOMPARE(data.size(), 13);
    QCOMPARE(data[1].split('\t').mid(2), (QStringList{"3.0000000E+3000", "", ""}));
    qsizetype curvePoints = -1;
    RUN(Press(f.GraphBtn, {Click("GraphFrm", "SpeedButton3", [&](QWidget *w) {
                             curvePoints = static_cast<TGraphFrm *>(w)->chart()->points(ChartPlot::Curve).size();
                           })}));
    QCOMPARE(curvePoints, 0);

    // Every model of these data fails as well: AutoFit runs and finds none.
    RUN(Press(f.FindBtn));
    QCOMPARE(Model.HistCount, 1);
    QVERIFY(f.FindBtn->isEnabled() && f.OpenBtn->isEnabled());
    QCOMPARE(NotNumbers(g), QStringList());
  }

  // Cancel in the import window: the data set, model and history shown stay.
  void cancelledImportKeepsTheDataSet() {
    TForm1 &f = *form_;
    RUN(Open(f, kData + "/nist/Norris.csv", kFilterUsCsv));
    RUN(Press(f.FindBtn));
    const Shown before = WhatIsShown(f);
    ImportChoice cancel;
    cancel.confirm = false;
    // An EU file: a read that ends without a data set keeps the full stop too.
    RUN(Open(f, kData + "/e2e/norris_eu.csv", kFilterEuCsv, cancel));
    RUN(CheckUnchanged(before, WhatIsShown(f)));
    QVERIFY(f.FindBtn->isEnabled() && f.DataBtn->isEnabled());
  }

  // Esc while AutoFit runs, once it has stored a better model: the box, and
  // every model found stays stored and listed.
  void escKeepsWhatTheSearchFound() {
    TForm1 &f = *form_;
    QTemporaryDir dir;
    const QString path = dir.filePath("long.csv");
    // Long enough for several batches of candidates, each followed by pumps:
    // at 3,000 rows the whole window fits one batch and the search can end
    // before the third pump after the second model.
    WriteCurve(path, 30000);
    RUN(Open(f, path, kFilterUsCsv));
    const double startRSquared = Number(Cell(f.StringGrid1, 1, 1));
    int foundAtEsc = -1;
    ActOnceWhileBusy esc(
        f,
        [&] {
          foundAtEsc = Model.HistCount;
          QTest::keyClick(f.StringGrid1, Qt::Key_Escape);
        },
        0,  // at every pump of the search
        [] { return Model.HistCount >= 2; });
    RUN(Press(f.FindBtn, {}, {kAborted}));
    esc.Stop();
    QVERIFY(foundAtEsc >= 2);
    QVERIFY(Model.HistCount >= foundAtEsc);
    RUN(CheckAutoFitRows(f, 1, startRSquared));
    QVERIFY(Number(Cell(f.StringGrid1, 1, 1)) > startRSquared);
    QVERIFY(!f.Busy() && f.Panel5->isVisible());
    QVERIFY(f.FindBtn->isEnabled());
  }

  // The data window's CSV save, in the style of the file that was opened.
  void dataWindowSavesItsGrid_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("EU CSV") << "/e2e/norris_eu.csv" << 1
                            << "\"id\";\"x\";\"y\";\"y (estimated)\";\"y (error)\""
                            << "1;0,2000000;0,1000000;-6,1899710E-02;0,1618997";
    QTest::newRow("USA/UK CSV") << "/nist/Norris.csv" << 2
                                << "\"id\",\"x\",\"y\",\"y (estimated)\",\"y (error)\""
                                << "1,0.2000000,0.1000000,-6.1899710E-02,0.1618997";
  }
  void dataWindowSavesItsGrid() {
    QFETCH(QString, file);
    QFETCH(int, filter);
    QFETCH(QString, header);
    QFETCH(QString, firstRow);
    TForm1 &f = *form_;
    RUN(Open(f, kData + file, filter));
    QTemporaryDir dir;
    const QString saved = dir.filePath("data.csv");
    // Estimate of row 1 by the certified line: -0.262323073774029 +
    // 1.00211681802045 * 0.2 = -0.0618997101699; error 0.1 - that.
    RUN(Press(f.DataBtn, {Click("DataFrm", "SpeedButton2"), ChooseFile("SaveDialog1", saved),
                          Click("DataFrm", "SpeedButton3")}));
    QFile csv(saved);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n");
    QCOMPARE(lines.size(), 1 + 36 + 1);  // header, rows, nothing after the last CRLF
    QCOMPARE(lines[0], header);
    QCOMPARE(lines[1], firstRow);
    QVERIFY(lines[36].startsWith(filter == 1 ? "36;0,5000000;0,2000000;" : "36,0.5000000,0.2000000,"));
    QCOMPARE(lines[37], QString());
    QVERIFY(f.OpenI->isEnabled());  // the menus are back
  }

  // The graph window with and without a test set, saved as BMP and JPEG.
  void graphWindowSavesPictures_data() {
    QTest::addColumn<bool>("testSet");
    QTest::addColumn<int>("datasetPoints");
    QTest::addColumn<int>("testPoints");
    QTest::newRow("without a test set") << false << 36 << 0;
    QTest::newRow("with a test set of 20 %") << true << 29 << 7;
  }
  void graphWindowSavesPictures() {
    QFETCH(bool, testSet);
    QFETCH(int, datasetPoints);
    QFETCH(int, testPoints);
    TForm1 &f = *form_;
    ImportChoice choice;
    choice.testSet = testSet;
    RUN(Open(f, kData + "/nist/Norris.csv", kFilterUsCsv, choice));
    QCOMPARE(Cell(f.StringGrid1, 5, 1), QString::number(datasetPoints));
    QCOMPARE(Cell(f.StringGrid1, 1, 3), testSet ? QString("Overfitting") : QString());

    QTemporaryDir dir;
    const QString bmp = dir.filePath("chart.bmp"), jpg = dir.filePath("chart.jpg");
    QSize chartSize;
    bool legend = !testSet;
    QList<qsizetype> points;
    auto look = [&](QWidget *w) {
      ChartPlot *chart = static_cast<TGraphFrm *>(w)->chart();
      chartSize = chart->size();
      legend = chart->legendVisible();
      points = {chart->points(ChartPlot::Dataset).size(), chart->points(ChartPlot::Curve).size(),
                chart->points(ChartPlot::TestData).size()};
    };
    RUN(Press(f.GraphBtn, {Click("GraphFrm", "SpeedButton2", look), ChooseFile("SavePictureDialog1", bmp, 1),
                           Click("GraphFrm", "SpeedButton2"), ChooseFile("SavePictureDialog1", jpg, 2),
                           Click("GraphFrm", "SpeedButton3")}));
    QCOMPARE(legend, testSet);
    QCOMPARE(points, (QList<qsizetype>{datasetPoints, 501, testPoints}));
    QVERIFY(chartSize.width() > 100 && chartSize.height() > 100);
    QCOMPARE(Head(bmp, 2), QByteArray("BM"));
    QCOMPARE(Head(jpg, 3), QByteArray("\xFF\xD8\xFF"));
    QCOMPARE(QImage(bmp).size(), chartSize);
    QCOMPARE(QImage(jpg).size(), chartSize);
    QVERIFY(f.OpenI->isEnabled());  // the menus are back
  }
};

QTEST_MAIN(EndToEndTest)
#include "e2e_test.moc"
