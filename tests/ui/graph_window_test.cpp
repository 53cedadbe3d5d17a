// The graph window against a model placed straight into the engine: the
// points and curve it draws, the legend and titles, repeated showings,
// values that are not finite, copy and save.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/data_set.h"
#include "engine/regression.h"
#include "ui/chart_plot.h"
#include "ui/graph_window.h"
#include "ui/main_menus.h"
#include "input/open_data_set.h"
#include "window_test_support.h"

Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<Extended>)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// x = 1..n, y a little off a straight line so that every fit is unique.
DataSet Line(int n, int testCount = 0) {
  DataSet d;
  for (int i = 1; i <= n; ++i) {
    d.x.push_back(i);
    d.y.push_back(2 + 3 * i + (i % 3) * 0.25L);
  }
  d.testCount = testCount;
  return d;
}

void LoadAndFit(const DataSet &d) {
  LoadDataSet(d);
  FitModel(false);
}

// The main window's picture dialog, as the main window sets it up.
std::unique_ptr<QFileDialog> MakeSavePictureDialog() {
  auto dialog = std::make_unique<QFileDialog>();
  dialog->setObjectName("SavePictureDialog1");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilters({"Bitmaps (*.bmp)", "JPEG (*.jpg)"});
  dialog->selectNameFilter("JPEG (*.jpg)");
  dialog->setDefaultSuffix("jpg");
  return dialog;
}

// Answers the modal windows that open from now on, one handler each in turn,
// polling every 10 ms; records the class of every window it answered.
class ModalAnswers : public QObject {
 public:
  explicit ModalAnswers(std::vector<std::function<void(QWidget *)>> handlers) : handlers_(std::move(handlers)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal || modal == last_ || next_ >= handlers_.size()) return;
      last_ = modal;
      seen.push_back(modal->metaObject()->className());
      handlers_[next_++](modal);
    });
    timer_.start();
  }
  std::vector<QString> seen;

 private:
  std::vector<std::function<void(QWidget *)>> handlers_;
  size_t next_ = 0;
  QWidget *last_ = nullptr;
  QTimer timer_;
};

QByteArray FileStart(const QString &path, int n) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(n);
}

// n values from lo to hi, evenly spaced.
std::vector<Extended> Spread(Extended lo, Extended hi, int n) {
  std::vector<Extended> v;
  for (int i = 0; i < n; ++i) v.push_back(lo + (hi - lo) * i / (n - 1));
  return v;
}

// The visible texts of the chart's scene, with their places.
std::vector<std::pair<QString, QRectF>> ShownTexts(QGraphicsScene *scene) {
  std::vector<std::pair<QString, QRectF>> texts;
  for (QGraphicsItem *item : scene->items())
    if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
      texts.emplace_back(text->toPlainText(), text->sceneBoundingRect());
  return texts;
}

bool AllFinite(const QRectF &r) {
  return std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) && std::isfinite(r.bottom());
}

}  // namespace

class GraphWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QFileDialog> dialog_;
  std::unique_ptr<TGraphFrm> window_;
  std::vector<bool> menuSwitches_;

  ChartPlot *chart() { return window_->chart(); }
  QToolButton *button(const char *name) { return window_->findChild<QToolButton *>(name); }
  void showAgain() {
    window_->hide();
    window_->show();
  }

 private slots:
  void init() {
    ResetModelState();
    menuSwitches_.clear();
    SetMainMenusSwitch([this](bool on) { menuSwitches_.push_back(on); });
    dialog_ = MakeSavePictureDialog();
    window_ = std::make_unique<TGraphFrm>(dialog_.get());
  }
  void cleanup() {
    window_.reset();
    dialog_.reset();
    SetMainMenusSwitch(nullptr);
    ResetModelState();
  }

  void namesAndCaptions() {
    QCOMPARE(window_->objectName(), QString("GraphFrm"));
    QCOMPARE(window_->windowTitle(), QString("Graph"));
    QVERIFY(window_->findChild<QWidget *>("Panel1"));
    QCOMPARE(window_->findChild<ChartPlot *>("Chart1"), chart());
    const char *names[] = {"SpeedButton1", "SpeedButton2", "SpeedButton3"};
    const char *captions[] = {"Copy", "Save", "Close"};
    const char *hints[] = {"Copy", "Save to file", "Close"};
    for (int i = 0; i < 3; ++i) {
      QVERIFY2(button(names[i]), names[i]);
      QCOMPARE(button(names[i])->text(), QString(captions[i]));
      QCOMPARE(button(names[i])->toolTip(), QString(hints[i]));
    }
    QCOMPARE(chart()->seriesObjectName(ChartPlot::Dataset), QString("Chart1LineSeries1"));
    QCOMPARE(chart()->seriesObjectName(ChartPlot::Curve), QString("Chart1LineSeries2"));
    QCOMPARE(chart()->seriesObjectName(ChartPlot::TestData), QString("Chart1LineSeries3"));
    QCOMPARE(chart()->seriesName(ChartPlot::Dataset), QString("Dataset"));
    QCOMPARE(chart()->seriesName(ChartPlot::TestData), QString("Test data"));
  }

  // Shown by exec() as the Graph command does: menus off while shown, on
  // again after Close, which ends the showing with Cancel.
  void modalShowingSwitchesMenus() {
    LoadAndFit(Line(8));
    std::vector<bool> whileShown;
    int datasetPoints = -1;
    QTimer::singleShot(0, this, [&] {
      whileShown = menuSwitches_;
      datasetPoints = static_cast<int>(chart()->points(ChartPlot::Dataset).size());
      QTest::mouseClick(button("SpeedButton3"), Qt::LeftButton);
    });
    QCOMPARE(window_->exec(), int(QDialog::Rejected));
    QCOMPARE(whileShown, std::vector<bool>{false});
    QCOMPARE(menuSwitches_, (std::vector<bool>{false, true}));
    QCOMPARE(datasetPoints, 8);
  }

  // Every showing opens on the chart, which draws a frame in the highlight
  // colour while it has the focus; Space there closes nothing.
  void opensWithTheFocusOnTheChart() {
    LoadAndFit(Line(8));
    for (int showing = 1; showing <= 2; ++showing) {
      QWidget *focused = nullptr;
      QColor corner;
      bool active = false, openAfterSpace = false;
      QTimer::singleShot(0, this, [&] {
        active = QTest::qWaitForWindowActive(window_.get());
        focused = QApplication::focusWidget();
        corner = chart()->grab().toImage().pixelColor(0, 0);
        if (focused) QTest::keyClick(focused, Qt::Key_Space);
        openAfterSpace = window_->isVisible();
        button("SpeedButton1")->setFocus();  // the next showing starts on the chart again
        window_->reject();
      });
      window_->exec();
      QVERIFY(active);
      QCOMPARE(focused, chart());
      QCOMPARE(corner, chart()->palette().color(QPalette::Highlight));
      QVERIFY(openAfterSpace);
    }
  }

  // The legend rule and the split of the rows: without a test set every row
  // is a Dataset point and there is no legend; with one the test rows (the
  // last rows) are Test data points and the legend lists both, never the curve.
  void pointsAndLegend_data() {
    QTest::addColumn<int>("testCount");
    QTest::addColumn<bool>("logLinear");  // Y is then ln of the file's column, and its title says so
    QTest::newRow("no test set") << 0 << false;
    QTest::newRow("test set") << 3 << false;
    QTest::newRow("log-linear") << 0 << true;
  }
  void pointsAndLegend() {
    QFETCH(int, testCount);
    QFETCH(bool, logLinear);
    DataSet d = Line(10, testCount);
    if (testCount) d.x.back() = 25;  // the widest X is a test row
    LoadAndFit(d);
    if (logLinear) {
      Model.UseLogLinear = true;
      Model.YName = "ln(y)";
    }
    window_->show();

    const QList<QPointF> data = chart()->points(ChartPlot::Dataset);
    const QList<QPointF> test = chart()->points(ChartPlot::TestData);
    QCOMPARE(data.size(), 10 - testCount);
    QCOMPARE(test.size(), testCount);
    for (int i = 1; i <= 10; ++i) {
      const QPointF p = i <= 10 - testCount ? data[i - 1] : test[i - 11 + testCount];
      QCOMPARE(p, QPointF(double(Model.VarData[i][2]), double(Model.YValues[i])));
    }
    QCOMPARE(chart()->legendVisible(), testCount > 0);
    QCOMPARE(chart()->seriesInLegend(ChartPlot::Dataset), testCount > 0);
    QCOMPARE(chart()->seriesInLegend(ChartPlot::TestData), testCount > 0);
    QVERIFY(!chart()->seriesInLegend(ChartPlot::Curve));
    QCOMPARE(chart()->bottomTitle(), QString("x"));
    QCOMPARE(chart()->leftTitle(), QString(logLinear ? "ln(y)" : "y"));

    // The curve spans the X range of every row, test rows included.
    const QList<QPointF> curve = chart()->points(ChartPlot::Curve);
    QCOMPARE(curve.size(), 501);
    QCOMPARE(curve.first().x(), 1.0);
    QCOMPARE(curve.last().x(), double(d.x.back()));
  }

  // Curve point k: X = min + k (max - min) / 500, y = a0 (if any) + the sum of
  // each term's coefficient times its function at X.
  void curveValues_data() {
    QTest::addColumn<bool>("intercept");
    QTest::addColumn<std::vector<int>>("terms");
    QTest::newRow("a0 + a1 x") << true << std::vector<int>{0};
    QTest::newRow("no intercept, x and x^2") << false << std::vector<int>{0, 1};
    QTest::newRow("a0 + x^(1/2) + exp(x)") << true << std::vector<int>{26, -7};
  }
  void curveValues() {
    QFETCH(bool, intercept);
    QFETCH(std::vector<int>, terms);
    DataSet d = Line(12);
    d.intercept = intercept;
    d.terms = terms;
    LoadAndFit(d);
    window_->show();

    const QList<QPointF> curve = chart()->points(ChartPlot::Curve);
    QCOMPARE(curve.size(), 501);
    for (int k : {0, 1, 250, 499, 500}) {
      const Extended x = 1 + k * Extended(11) / 500;
      Extended y = intercept ? Model.Coef[1] : 0;
      for (int t = 2; t <= Model.TermCount; ++t) y += Model.Coef[t] * TermValue(terms[t - 2], x);
      QCOMPARE(curve[k].x(), double(x));
      QCOMPARE(curve[k].y(), double(y));
    }
    // Without intercept the constant's slot is not read.
    if (!intercept) {
      Model.Coef[1] = 1e6;
      showAgain();
      QCOMPARE(chart()->points(ChartPlot::Curve)[0].y(), curve[0].y());
    }
  }

  // A showing starts from empty series: nothing accumulates, and a change of
  // model or test set shows at the next showing.
  void showingsDoNotAccumulate() {
    LoadAndFit(Line(9));
    window_->show();
    const QList<QPointF> first = chart()->points(ChartPlot::Dataset);
    showAgain();
    QCOMPARE(chart()->points(ChartPlot::Dataset), first);
    QCOMPARE(chart()->points(ChartPlot::Curve).size(), 501);
    QCOMPARE(menuSwitches_, (std::vector<bool>{false, true, false}));

    LoadAndFit(Line(9, 2));
    showAgain();
    QCOMPARE(chart()->points(ChartPlot::Dataset).size(), 7);
    QCOMPARE(chart()->points(ChartPlot::TestData).size(), 2);
    QVERIFY(chart()->legendVisible());
    LoadAndFit(Line(5));
    showAgain();
    QCOMPARE(chart()->points(ChartPlot::Dataset).size(), 5);
    QCOMPARE(chart()->points(ChartPlot::TestData).size(), 0);
    QVERIFY(!chart()->legendVisible());
  }

  // Three or more terms with as many variable columns: observed Y across,
  // estimated Y up, no curve.
  void observedAgainstEstimated() {
    DataSet d = Line(10, 2);
    d.terms = {0, 1};
    LoadAndFit(d);
    Model.VarCount = 3;
    Model.YName = "ln(y)";
    window_->show();

    QCOMPARE(chart()->bottomTitle(), QString("ln(y)"));
    QCOMPARE(chart()->leftTitle(), QString("ln(y) estimated"));
    QCOMPARE(chart()->points(ChartPlot::Curve).size(), 0);
    const QList<QPointF> data = chart()->points(ChartPlot::Dataset);
    const QList<QPointF> test = chart()->points(ChartPlot::TestData);
    QCOMPARE(data.size(), 8);
    QCOMPARE(test.size(), 2);
    QCOMPARE(data[3], QPointF(double(Model.YValues[4]), double(Model.YFitted[4])));
    QCOMPARE(test[1], QPointF(double(Model.YValues[10]), double(Model.YFitted[10])));
    QVERIFY(chart()->legendVisible());

    // Two terms of one factor each: the model plot again.
    LoadAndFit(Line(10));
    Model.VarCount = 3;
    showAgain();
    QCOMPARE(chart()->leftTitle(), QString("y"));
    QCOMPARE(chart()->points(ChartPlot::Curve).size(), 501);
  }

  // NaN and infinite values (ln of a non-positive Y, a root of a negative X
  // on the curve, an overflowing estimate) are left out; every finite point
  // stays and the axes keep finite ranges that hold them.
  void nonFiniteValuesLeftOut() {
    DataSet d = Line(10);
    d.terms = {26};  // x^(1/2)
    LoadAndFit(d);
    Model.YValues[3] = kNaN;
    Model.YValues[4] = -std::numeric_limits<Extended>::infinity();
    Model.VarMin[2] = -4;  // X from -4 to 10: the root is NaN below 0
    window_->show();

    QCOMPARE(chart()->points(ChartPlot::Dataset).size(), 8);
    const QList<QPointF> curve = chart()->points(ChartPlot::Curve);
    int nonNegative = 0;
    for (int k = 0; k <= 500; ++k) nonNegative += (-4 + k * Extended(14) / 500) >= 0;
    QCOMPARE(curve.size(), nonNegative);
    QVERIFY(curve.first().x() >= 0);
    QCOMPARE(curve.last().x(), 10.0);
    QRectF ranges = chart()->axisRanges();
    QVERIFY(AllFinite(ranges));
    for (const QPointF &p : chart()->points(ChartPlot::Dataset) + curve)
      QVERIFY(p.x() >= ranges.left() && p.x() <= ranges.right() && p.y() >= ranges.top() &&
              p.y() <= ranges.bottom());

    // An estimate beyond the range of double, observed-against-estimated.
    LoadAndFit(Line(6));
    Model.TermCount = 2;
    Model.VarCount = 3;
    Model.TermFactors[2][0] = 2;  // two factors: not the model plot
    Model.YFitted[2] = std::numeric_limits<Extended>::max();
    Model.YFitted[5] = kNaN;
    showAgain();
    QCOMPARE(chart()->points(ChartPlot::Dataset).size(), 4);
    QVERIFY(AllFinite(chart()->axisRanges()));

    // Nothing finite at all still gives usable axes.
    for (int i = 1; i <= 6; ++i) Model.YValues[i] = kNaN;
    showAgain();
    QCOMPARE(chart()->points(ChartPlot::Dataset).size(), 0);
    QVERIFY(AllFinite(chart()->axisRanges()));
  }

  // The axis labels as the chart shows them: every mark's label is in the
  // scene whole (not elided, not hidden), once, centred on its mark, clear of
  // its neighbours, different from them and with the decimal separator in
  // force; at every range the data can have.
  void axisLabelsShowWhole_data() {
    QTest::addColumn<std::vector<Extended>>("x");
    QTest::addColumn<std::vector<Extended>>("y");
    QTest::addColumn<char>("separator");
    QTest::newRow("Unix times over 35,400 s")
        << Spread(1.7e9L, 1.7e9L + 35400, 30) << Spread(3, 4.5L, 30) << '.';
    // The last mark a few pixels from the plot's right edge, its label long.
    QTest::newRow("Unix times over 1.95 s, an EU file")
        << Spread(1.7e9L, 1.7e9L + 1.95L, 30) << Spread(3, 4.5L, 30) << ',';
    QTest::newRow("an EU file") << Spread(0, 1, 12) << Spread(0.2L, 0.9L, 12) << ',';
    QTest::newRow("1e-12 wide around 1, Unix times up")
        << Spread(1 - 0.5e-12L, 1 + 0.5e-12L, 10) << Spread(1.7e9L, 1.7e9L + 35400, 10) << '.';
    QTest::newRow("-1e12 .. 1e12, decimal comma")
        << Spread(-1e12L, 1e12L, 21) << Spread(-1e-9L, 2e-9L, 21) << ',';
  }
  void axisLabelsShowWhole() {
    QFETCH(std::vector<Extended>, x);
    QFETCH(std::vector<Extended>, y);
    QFETCH(char, separator);
    DataSet d;
    d.x = x;
    d.y = y;
    LoadAndFit(d);
    Model.Numbers.DecimalSeparator = separator;
    window_->resize(1054, 695);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    auto *view = window_->findChild<QChartView *>();
    QVERIFY(view);
    QTest::qWait(50);  // the chart lays itself out on the event loop

    const QChar other = separator == '.' ? ',' : '.';
    const auto shown = ShownTexts(view->scene());
    QChart *qchart = view->chart();
    const QRectF plot = qchart->mapRectToScene(qchart->plotArea());
    const QRectF ranges = chart()->axisRanges();
    // Where a value lies on the bottom (x) or the left (y) axis.
    auto markAt = [&](double value, bool bottom) {
      const QPointF p = bottom ? QPointF(value, ranges.top()) : QPointF(ranges.left(), value);
      const QPointF scene = qchart->mapToScene(qchart->mapToPosition(p, qchart->series().first()));
      return bottom ? scene.x() : scene.y();
    };
    for (const AxisMarks *marks : {&chart()->bottomMarks(), &chart()->leftMarks()}) {
      const bool bottom = marks == &chart()->bottomMarks();
      // The texts on this axis's side of the plot.
      std::vector<std::pair<QString, QRectF>> side;
      for (const auto &t : shown)
        if (bottom ? t.second.top() >= plot.bottom() : t.second.right() <= plot.left()) side.push_back(t);
      QVERIFY2(marks->labels.size() >= 3, qPrintable(marks->labels.join(' ')));
      QRectF previous;
      for (qsizetype i = 0; i < marks->labels.size(); ++i) {
        const QString &label = marks->labels[i];
        QVERIFY2(!label.contains(other), qPrintable(label));
        if (i > 0) QVERIFY2(label != marks->labels[i - 1], qPrintable(label));
        const auto same = [&](const auto &t) { return t.first == label; };
        const auto count = std::count_if(side.begin(), side.end(), same);
        QVERIFY2(count == 1, qPrintable(label + " shown " + QString::number(count) + " times"));
        const QRectF place = std::find_if(side.begin(), side.end(), same)->second;
        QVERIFY2(view->sceneRect().contains(place), qPrintable(label));
        const double centre = bottom ? place.center().x() : place.center().y();
        QVERIFY2(std::fabs(centre - markAt(marks->values[size_t(i)], bottom)) <= 3, qPrintable(label));
        if (i > 0) QVERIFY2(bottom ? previous.right() <= place.left() : previous.top() >= place.bottom(), qPrintable(label));
        previous = place;
      }
    }
    for (const auto &t : shown) QVERIFY2(!t.first.contains(QChar(0x2026)) && !t.first.contains("..."), qPrintable(t.first));
  }

  // The file type follows the dialog's filter alone, whatever the name's
  // extension; the picture has the chart's size in the window.
  void saveByFilterIndex_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow("bitmap") << "Bitmaps (*.bmp)" << "chart.bmp" << QByteArray("BM");
    QTest::newRow("bitmap named .jpg") << "Bitmaps (*.bmp)" << "x.jpg" << QByteArray("BM");
    QTest::newRow("jpeg") << "JPEG (*.jpg)" << "chart.jpg" << QByteArray("\xFF\xD8", 2);
    QTest::newRow("jpeg named .bmp") << "JPEG (*.jpg)" << "y.bmp" << QByteArray("\xFF\xD8", 2);
  }
  void saveByFilterIndex() {
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, signature);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    LoadAndFit(Line(10, 3));
    window_->show();

    ModalAnswers answers({[&](QWidget *m) { ChooseFileInDialog(m, path, filter); }});
    QTest::mouseClick(button("SpeedButton2"), Qt::LeftButton);
    QCOMPARE(answers.seen, std::vector<QString>{"QFileDialog"});
    QCOMPARE(FileStart(path, 2), signature);
    QImage image;
    QVERIFY(image.loadFromData(FileStart(path, 1 << 26)));
    QCOMPARE(image.size(), chart()->pictureSize());
    QVERIFY(window_->isVisible());
  }

  // A cancelled dialog writes nothing and says nothing; a file that cannot be
  // written gives an error box and the window stays open.
  void saveCancelledOrFailing() {
    QTemporaryDir dir;
    LoadAndFit(Line(6));
    window_->show();

    // A name typed in the test's folder, then Cancel.
    ModalAnswers cancel({[&](QWidget *m) {
      if (auto *dialog = qobject_cast<QFileDialog *>(m)) {
        dialog->setDirectory(dir.path());
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) name->setText(dir.filePath("chart.jpg"));
      }
      qobject_cast<QDialog *>(m)->reject();
    }});
    QTest::mouseClick(button("SpeedButton2"), Qt::LeftButton);
    QCOMPARE(cancel.seen.size(), size_t(1));
    QVERIFY(QDir(dir.path()).isEmpty());

    QApplication::setApplicationName(kApplicationTitle);  // as the main window sets it
    QString boxText, boxTitle;
    const QString badPath = dir.filePath("missing/folder/chart.jpg");
    ModalAnswers failing({[&](QWidget *m) { ChooseFileInDialog(m, badPath, "JPEG (*.jpg)"); },
                          [&](QWidget *m) {
                            if (auto *box = qobject_cast<QMessageBox *>(m)) {
                              boxText = box->text();
                              boxTitle = box->windowTitle();
                              box->accept();
                            }
                          }});
    QTimer::singleShot(0, this, [&] { QTest::mouseClick(button("SpeedButton2"), Qt::LeftButton); });
    QTRY_COMPARE_WITH_TIMEOUT(failing.seen.size(), size_t(2), 5000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(boxText.contains(badPath), qPrintable(boxText));
    QCOMPARE(boxTitle, QString(kApplicationTitle));
    QVERIFY(!QFile::exists(badPath));
    QVERIFY(window_->isVisible());
  }

  void copyPutsTheChartOnTheClipboard() {
    LoadAndFit(Line(6));
    window_->show();
    QApplication::clipboard()->clear();
    QTest::mouseClick(button("SpeedButton1"), Qt::LeftButton);
    const QMimeData *held = QApplication::clipboard()->mimeData();
    QVERIFY(held && held->hasImage());
    QCOMPARE(QApplication::clipboard()->image().size(), chart()->pictureSize());
  }
};

QTEST_MAIN(GraphWindowTest)
#include "graph_window_test.moc"
