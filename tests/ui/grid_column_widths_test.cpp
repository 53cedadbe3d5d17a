// Columns sized to their widest text: every text of a column shows whole,
// also where a text's drawn width and the quick bound of it part (kerning)
// and where the widest text is not among the few laid out exactly.

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "ui/grid_column_widths.h"
#include "window_test_support.h"

class GridColumnWidthsTest : public QObject {
  Q_OBJECT

 private slots:
  // The texts of one column. Widths in the font here (DejaVu Sans, 9 pt),
  // whose kerning each row needs to show its fault.
  void everyTextShowsWhole_data() {
    QTest::addColumn<QStringList>("texts");
    // "AAA" draws 25.27 px, wider than its letters' 24.61; "cost" lies
    // between them, at 24.88.
    QTest::newRow("a text that kerns wider than its letters") << QStringList{"cost", "AAA"};
    // "Temp" kerns to 31.97 px from 34; "score" draws 32.20, its bound within
    // 2 px of 31.97.
    QTest::newRow("a text near the widest found") << QStringList{"Temp", "score"};
    QStringList sixteenThenWidest(16, "Temp");
    sixteenThenWidest << "score";
    QTest::newRow("the widest text after the 16th") << sixteenThenWidest;
  }
  void everyTextShowsWhole() {
    QFETCH(QStringList, texts);
    QStandardItemModel model;
    for (const QString &text : texts) model.appendRow(new QStandardItem(text));
    QTableView view;
    view.setModel(&model);
    view.horizontalHeader()->hide();
    SizeColumnsToWidestTexts(view);
    QCOMPARE(RowsCut(view, 0), QList<int>());
  }
};

QTEST_MAIN(GridColumnWidthsTest)
#include "grid_column_widths_test.moc"
