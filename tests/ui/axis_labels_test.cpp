// The axis marks and their labels over ranges that a chart meets: every
// label whole, different from its neighbours, read back as its mark's value,
// with the decimal separator in force, and with room for itself on the axis.

#include <QtTest>

#include <cmath>

#include "ui/axis_labels.h"

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// A label takes 7 pixels a character plus 24 of margins, about the chart's
// default font.
double Extent(const QString &label) { return 7.0 * label.size() + 24; }

double ReadBack(QString label, QChar separator) {
  label.replace(separator, '.');
  bool ok = false;
  const double v = label.toDouble(&ok);
  return ok ? v : std::nan("");
}

}  // namespace

class AxisLabelsTest : public QObject {
  Q_OBJECT

 private slots:
  // lo, hi: the axis range; length: its pixels; the expected labels, in full.
  void marksOverRanges_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("length");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QStringList>("expected");
    const QChar dot('.'), comma(',');
    // Each of these labels has 10 characters, so Extent gives 7 × 10 + 24 = 94. Eight labels on
    // 900 pixels leave 900 / 9 = 100 each, enough room.
    QTest::newRow("Unix times over 35,400 s")
        << 1.7e9 - 1062 << 1.7e9 + 36462 << 900.0 << dot
        << QStringList{"1700000000", "1700005000", "1700010000", "1700015000",
                       "1700020000", "1700025000", "1700030000", "1700035000"};
    // Two labels on 300 pixels leave 300 / 3 = 100 each, enough for 94, while three would leave
    // only 75.
    QTest::newRow("Unix times on a short axis")
        << 1.7e9 - 1062 << 1.7e9 + 36462 << 300.0 << dot
        << QStringList{"1700000000", "1700020000"};
    QTest::newRow("1e-12 wide around 1")
        << 1 - 0.5e-12 << 1 + 0.5e-12 << 900.0 << dot
        << QStringList{"0.9999999999996", "0.9999999999998", "1.0000000000000", "1.0000000000002",
                       "1.0000000000004"};
    QTest::newRow("-1e12 .. 1e12")
        << -1e12 << 1e12 << 900.0 << dot << QStringList{"-1.0e+12", "-5.0e+11", "0", "5.0e+11", "1.0e+12"};
    QTest::newRow("a plain range, marks 5 apart")
        << -1.0 << 39.0 << 800.0 << dot << QStringList{"0", "5", "10", "15", "20", "25", "30", "35"};
    QTest::newRow("0 .. 1")
        << 0.0 << 1.0 << 900.0 << dot
        << QStringList{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
    QTest::newRow("0 .. 1, decimal comma")
        << -0.03 << 1.03 << 500.0 << comma << QStringList{"0,0", "0,2", "0,4", "0,6", "0,8", "1,0"};
    QTest::newRow("log-linear values across 0, decimal comma")
        << -3.4 << 2.3 << 600.0 << comma << QStringList{"-3", "-2", "-1", "0", "1", "2"};
    QTest::newRow("nanoseconds")
        << 0.0 << 3e-9 << 900.0 << dot
        << QStringList{"0", "5.0e-10", "1.0e-09", "1.5e-09", "2.0e-09", "2.5e-09", "3.0e-09"};
    QTest::newRow("near 1e15, beyond a fixed text")
        << 1e15 - 30 << 1e15 + 1030 << 900.0 << dot
        << QStringList{"1.0000000000000e+15", "1.0000000000005e+15", "1.0000000000010e+15"};
    QTest::newRow("near the top of double")
        << 1e300 << 2e300 << 900.0 << dot
        << QStringList{"1.0e+300", "1.2e+300", "1.4e+300", "1.6e+300", "1.8e+300", "2.0e+300"};
    QTest::newRow("the whole range of double")
        << -1.7e308 << 1.7e308 << 900.0 << dot
        << QStringList{"-1.5e+308", "-1.0e+308", "-5.0e+307", "0", "5.0e+307", "1.0e+308", "1.5e+308"};
    QTest::newRow("large negative, narrow")
        << -50000123.4 << -50000120.1 << 900.0 << dot
        << QStringList{"-50000123.0", "-50000122.5", "-50000122.0", "-50000121.5", "-50000121.0",
                       "-50000120.5"};
  }
  void marksOverRanges() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, length);
    QFETCH(QChar, separator);
    QFETCH(QStringList, expected);
    // Extent is passed so that the labels are chosen by the same width rule the checks below
    // apply.
    const AxisMarks marks = ChooseAxisMarks(lo, hi, length, 100, Extent, separator);

    QCOMPARE(marks.labels, expected);
    QCOMPARE(marks.values.size(), size_t(marks.labels.size()));
    // Each label may take length divided by the mark count plus one. For "0 .. 1" that is 900 / 12
    // = 75, and "0.0" needs 7 × 3 + 24 = 45.
    const double share = length / double(marks.values.size() + 1);
    // The step comes from the first two marks, so every data row must expect at least two labels.
    const double step = marks.values[1] - marks.values[0];
    // A label must not contain the separator that is not in force, for example no '.' when the
    // comma is used.
    const QChar other = separator == '.' ? ',' : '.';
    for (qsizetype i = 0; i < marks.labels.size(); ++i) {
      const QString &label = marks.labels[i];
      const double value = marks.values[size_t(i)];
      QVERIFY2(value >= lo && value <= hi, qPrintable(label));
      if (i > 0) QVERIFY2(label != marks.labels[i - 1], qPrintable(label));
      QVERIFY2(!label.contains(other), qPrintable(label));
      QVERIFY2(Extent(label) <= share, qPrintable(label));
      // A label counts as read back correctly when it lands within 1% of the step from its mark's
      // value.
      QVERIFY2(std::fabs(ReadBack(label, separator) - value) <= step * 0.01, qPrintable(label));
    }
  }

  // The left axis: labels one line high, marks at most 60 pixels apart.
  void rowsOfTheLeftAxis() {
    // Every label measures 40 pixels here, whatever its text.
    const AxisMarks marks = ChooseAxisMarks(12.5, 131.0, 480, 60, [](const QString &) { return 40.0; }, '.');
    QCOMPARE(marks.labels, QStringList({"20", "40", "60", "80", "100", "120"}));
  }

  // Ranges that give no marks rather than a hang or thousands of them.
  void unusableRanges_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    // These ranges have no width, run backwards or hold a value that is not finite.
    QTest::newRow("empty") << 1.0 << 1.0;
    QTest::newRow("reversed") << 2.0 << 1.0;
    QTest::newRow("NaN") << std::nan("") << 1.0;
    QTest::newRow("infinite") << 0.0 << HUGE_VAL;
  }
  void unusableRanges() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QVERIFY(ChooseAxisMarks(lo, hi, 900, 100, Extent, '.').values.empty());
  }
};

// No QApplication is created, which works because Extent counts characters instead of measuring
// text with a font.
QTEST_APPLESS_MAIN(AxisLabelsTest)
#include "axis_labels_test.moc"
