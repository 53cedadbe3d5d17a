#include <QAction>
#include <QClipboard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDesktopServices>
#include <QDir>
#include <QMimeData>
#include <QNetworkReply>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/model_state.h"
#include "engine/number_format.h"
#include "engine/searches.h"
#include "input/data_reader.h"
#include "input/xls_reader.h"
#include "ui/banner_panel.h"
#include "ui/main_window.h"
#include "ui/progress_panel.h"
#include "ui/results_list_model.h"
#include "ui/sort_choice.h"
#include "ui/statistics_grid_model.h"
#include "window_test_support.h"

namespace {

QString Cell(QTableView *grid, int row, int col) {
  return grid->model()->data(grid->model()->index(row, col)).toString();
}
QVariant Role(QTableView *grid, int row, int col, int role) {
  return grid->model()->data(grid->model()->index(row, col), role);
}

// A curve with noise that AutoFit can improve on: y = 3 + 2 ln x + noise.
DataSet CurvedData(int n, int testCount = 0, bool intercept = true) {
  DataSet d;
  for (int i = 1; i <= n; ++i) {
    const Extended x = i;
    d.x.push_back(x);
    d.y.push_back(3 + 2 * std::log(x) + 0.05L * std::sin(7.0L * i));
  }
  d.testCount = testCount;
  d.intercept = intercept;
  return d;
}

// A search that runs long enough (a six-term AutoFit on 1,000 rows) for a
// timer to act while it is busy, however fast the machine.
DataSet LongSearchData() {
  DataSet d = CurvedData(1000);
  d.terms = {0, 1, 2, -1, -2};
  return d;
}

// Records the addresses handed to the desktop instead of opening them.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl &url) { opened << url; }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir settingsDir_;
  std::unique_ptr<TForm1> form_;

  // The window as an open leaves it.
  void ShowOpened(const DataSet &d, const std::string &xName = "x") {
    PlaceFittedDataSet(d);
    Model.VarNames[2] = xName;
    form_->SetTestSetCaptions(Model.UseTestSet);
    form_->EnableUi(true);
    form_->ShowStatistics();
    form_->FillHistoryGrid();
    form_->ShowDataSetCommands();
  }

  // 150 stored models without a test set, the newest current. The
  // description widest in pixels (row 130) is not the longest in characters,
  // one is in other scripts, and one error text is wider than the others
  // (row 143).
  void ShowManyModels() {
    PlaceFittedDataSet(CurvedData(30));
    ModelState &m = Model;
    for (int k = 2; k <= 150; ++k) AddToHistory();
    for (int k = 1; k <= m.HistCount; ++k) m.HistDesc[k] = std::string(60 + k % 7, 'i');
    m.HistDesc[20] = std::string(40, 'W');
    // Other scripts: Greek, Chinese, combining accents, Arabic.
    m.HistDesc[50] = "Temp\u00e9rature \u03b1\u03b2 \u6570\u636e e\u0301\u0301 \u0645\u0631\u062d\u0628\u0627";
    m.HistSe[7] = -123456.789L;
    form_->EnableUi(true);
    form_->ShowDataSetCommands();
    form_->ShowStatistics();
    form_->FillHistoryGrid();
    form_->ReloadModel(m.HistCount);
  }
  ResultsListModel &Results() { return *static_cast<ResultsListModel *>(form_->StringGrid2->model()); }

 private slots:
  void initTestCase() { UseTemporarySettings(settingsDir_); }

  void init() {
    form_ = ShowFreshMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    ResetModelState();
  }

  void firstRunIsTheNoDataState() {
    TForm1 &f = *form_;
    QCOMPARE(f.windowTitle(), QString("Rendalyx 2D 3.2.1"));
    QCOMPARE(QApplication::applicationName(), QString("Rendalyx 2D 3.2.1"));
    QVERIFY(!f.ReopenBtn->isEnabled());
    QVERIFY(!f.ReopenI->isEnabled());
    QCOMPARE(Reader.OpenFilterIndex, 3);
    QCOMPARE(f.OpenDialog1->selectedNameFilter(), QString("Excel XML spreadsheet (*.xlsx)"));
    QCOMPARE(f.OpenBtn->text(), QString("Open file"));
    const QStringList panelButtons{f.SpeedButton1->text(), f.SpeedButton2->text(), f.SpeedButton3->text(),
                                   f.SpeedButton4->text()};
    QCOMPARE(panelButtons, QStringList({"Copy", "Save", "Copy", "Save"}));
    QCOMPARE(f.Panel3->text(), QString("Press [Esc] to Cancel"));  // hidden until busy
    QCOMPARE(f.Reduce->text(), QString("Custom-Reduce "));
    QCOMPARE(f.FindI->text(), QString("AutoFit"));
    for (QWidget *w : std::initializer_list<QWidget *>{f.FindBtn, f.AddBtn, f.RemoveBtn, f.Remove2Btn, f.DataBtn,
                                                       f.GraphBtn, f.Panel8, f.Panel2})
      QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    QVERIFY(!f.ActionI->menuAction()->isVisible());
    QVERIFY(!f.ViewI->menuAction()->isVisible());
    QVERIFY(!f.AddI->isEnabled());
    // Hidden menus take their shortcuts with them.
    QVERIFY(!f.FindI->isEnabled());
    QVERIFY(!f.DataI->isEnabled());
    QCOMPARE(Model.SearchLevel, 2);
    QVERIFY(Model.UseHeuristics);
    QVERIFY(!Model.UseLogLinear);
    QCOMPARE(Model.FirstCoef, 1);
  }

  void remembersAnExistingLastFileOnly_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("file exists") << true;
    QTest::newRow("file deleted") << false;
  }
  void remembersAnExistingLastFileOnly() {
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    if (exists) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
      QSettings settings("Rendalyx", "file");
      settings.setValue("Last_File", path);
      settings.setValue("FilterIndex", 2);
    }
    form_ = std::make_unique<TForm1>();
    QCOMPARE(form_->ReopenBtn->isEnabled(), exists);
    QCOMPARE(form_->ReopenI->isEnabled(), exists);
    QCOMPARE(Reader.OpenFilterIndex, 2);
    QVERIFY(form_->OpenDialog1->selectedNameFilter().startsWith("USA/UK CSV file"));
    // Closing stores the last file only while it exists.
    Reader.OpenFilterIndex = 4;
    form_->close();
    QCOMPARE(QSettings("Rendalyx", "file").value("FilterIndex").toInt(), exists ? 4 : 2);
  }

  void busyAndIdleStates() {
    TForm1 &f = *form_;
    ShowOpened(CurvedData(20));
    // 60 % of the width the window had when it was created.
    QCOMPARE(f.Panel7->width(), 635);
    f.EnableUi(false);
    QVERIFY(f.Busy());
    QVERIFY(!f.Panel1->isEnabled());
    QVERIFY(!f.FileI->isEnabled() && !f.ActionI->isEnabled() && !f.ViewI->isEnabled());
    // The actions themselves, so that their shortcuts are dead too.
    for (QAction *a : {f.OpenI, f.FindI, f.DataI, f.AboutI}) QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(f.HelpI->isEnabled() && f.VideoI->isEnabled() && f.MenuItem2->isEnabled());
    QVERIFY(f.Panel7->isHidden() && f.Panel5->isHidden());
    QVERIFY(f.Panel3->isVisible() && f.Panel12->isVisible() && f.Panel9->isVisible());
    QVERIFY(f.Memo2->isHidden());
    QCOMPARE(f.Panel3->text(), QString("Press [Esc] to Cancel"));
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
             Qt::WaitCursor);
    f.SetHourglassCursor();  // again: no growing cursor stack
    f.ShowProgress(3, 8);

    f.EnableUi(true);
    QVERIFY(!f.Busy());
    QVERIFY(f.Panel1->isEnabled() && f.FindI->isEnabled() && f.AboutI->isEnabled());
    QVERIFY(f.Panel7->isVisible() && f.Panel5->isVisible() && f.Memo2->isVisible());
    QVERIFY(f.Panel3->isHidden() && f.Panel12->isHidden() && f.Panel9->isHidden());
    QVERIFY(f.Panel3->text().isEmpty());
    QCOMPARE(f.Panel9->Text()->text(), QString());
    QCOMPARE(f.Panel9->Bar()->width(), 0);
    QVERIFY(!QApplication::overrideCursor());
    // Auto-Expand keeps the state the statistics gave it.
    QCOMPARE(f.AddI->isEnabled(), CanAddTerm(Model.TermCount, Model.FitCount));
  }

  void showProgress_data() {
    QTest::addColumn<double>("done");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("percent");
    QTest::newRow("0/7") << 0.0 << 7.0 << "0 %" << 0;
    QTest::newRow("7/7") << 7.0 << 7.0 << "100 %" << 100;
    QTest::newRow("1/8 half to even down") << 1.0 << 8.0 << "12 %" << 12;
    QTest::newRow("3/8 half to even up") << 3.0 << 8.0 << "38 %" << 38;
  }
  void showProgress() {
    QFETCH(double, done);
    QFETCH(double, total);
    QFETCH(QString, text);
    QFETCH(int, percent);
    TForm1 &f = *form_;
    ShowOpened(CurvedData(10));
    f.EnableUi(false);
    f.ShowProgress(done, total);
    QCOMPARE(f.Panel9->Text()->text(), text);
    const int expected = static_cast<int>(std::nearbyint(f.Panel9->width() * percent / 100.0L));
    QCOMPARE(f.Panel9->Bar()->width(), expected);
    f.EnableUi(true);
  }

  void progressCatchesUpWithTheLastValue() {
    // Values that come faster than the display redraws: the last one shows
    // shortly after, without a further report.
    TForm1 &f = *form_;
    ShowOpened(CurvedData(10));
    f.EnableUi(false);
    f.ShowProgress(1, 8);
    f.ShowProgress(2, 8);
    f.ShowProgress(7, 7);
    QTRY_COMPARE(f.Panel9->Text()->text(), QString("100 %"));
    QCOMPARE(f.Panel9->Bar()->width(), f.Panel9->width());
    f.EnableUi(true);
  }

  // The equation line grows with a wrapped equation, up to four lines; a
  // longer one scrolls beside a bar with a thumb. Wherever it is scrolled,
  // only whole lines show: the rows of a line that an edge cuts are plain
  // background. The lines are found through the text cursor, not through
  // the box's own reckoning.
  void equationLineShowsWholeLines_data() {
    QTest::addColumn<double>("boxWidths");  // the equation's length in box widths
    QTest::addColumn<int>("scrolledTo");    // -1: the end
    QTest::addColumn<int>("linesShown");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("one line") << 0.5 << 0 << 1 << false;
    QTest::newRow("two lines") << 1.5 << 0 << 2 << false;
    QTest::newRow("long, at its start") << 8.0 << 0 << 4 << true;
    QTest::newRow("long, scrolled to its second line") << 8.0 << 1 << 4 << true;
    QTest::newRow("long, scrolled to its end") << 8.0 << -1 << 4 << true;
  }
  void equationLineShowsWholeLines() {
    QFETCH(double, boxWidths);
    QFETCH(int, scrolledTo);
    QFETCH(int, linesShown);
    QFETCH(bool, scrollBar);
    ShowOpened(CurvedData(10));
    QPlainTextEdit *line = form_->Memo2;
    QTRY_VERIFY(line->isVisible());
    // Parentheses reach below the line, the powers' marks to its top.
    QString text = "1: y = a0";
    for (int t = 1; line->fontMetrics().horizontalAdvance(text) < boxWidths * line->width(); ++t)
      text += QString(" + a%1 · ln(x)^(1/2)").arg(t);
    line->setPlainText(text);
    // The status bar grows with it.
    QTRY_VERIFY(form_->Panel2->contentsRect().contains(line->geometry()));
    QScrollBar *bar = line->verticalScrollBar();
    QCOMPARE(bar->isVisible(), scrollBar);
    QCOMPARE(bar->maximum() > 0, scrollBar);
    line->viewport()->repaint();
    if (linesShown == 1) QCOMPARE(form_->Panel2->height(), 26);
    if (scrollBar) {
      // A thumb that moves along the bar.
      auto thumbAt = [&](int value) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = option.sliderValue = value;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
      };
      QVERIFY(thumbAt(bar->minimum()).height() > 0);
      QVERIFY(thumbAt(bar->maximum()).top() > thumbAt(bar->minimum()).top());
      bar->setValue(scrolledTo < 0 ? bar->maximum() : scrolledTo);
      QApplication::processEvents();
    }
    // What the window shows, not a fresh drawing: scrolling moves pixels
    // already drawn.
    QWidget *viewport = line->viewport();
    const QPoint at = viewport->mapTo(form_.get(), QPoint(0, 0));
    const QImage shown =
        form_->screen()->grabWindow(form_->winId(), at.x(), at.y(), viewport->width(), viewport->height()).toImage();
    const QRgb background = line->viewport()->palette().color(line->viewport()->backgroundRole()).rgb();
    auto rowHasText = [&](int y) {
      for (int x = 0; x < shown.width(); ++x)
        if (shown.pixel(x, y) != background) return true;
      return false;
    };
    int whole = 0;
    for (QTextBlock block = line->document()->begin(); block.isValid(); block = block.next()) {
      for (int i = 0; i < block.layout()->lineCount(); ++i) {
        QTextCursor start(block);
        start.setPosition(block.position() + block.layout()->lineAt(i).textStart());
        const QRect rows = line->cursorRect(start);
        const int from = std::max(0, rows.top()), to = std::min(shown.height() - 1, rows.bottom());
        if (from > to) continue;  // out of view
        const bool isWhole = rows.top() >= 0 && rows.bottom() < shown.height();
        bool drawn = false;
        for (int y = from; y <= to; ++y) drawn = drawn || rowHasText(y);
        QVERIFY2(drawn == isWhole, qPrintable(QString("line %1, rows %2 to %3").arg(i).arg(rows.top()).arg(rows.bottom())));
        whole += isWhole;
      }
    }
    QCOMPARE(whole, linesShown);
  }

  // The sort choice keeps its 31 pixels and shows its caption and every item
  // whole, also with the test set's longer third item.
  // At the smallest width the window allows, with a data set open (every
  // button shown, the captions the reset gives), each button is as wide as a
  // plain tool button needs to show its picture and caption whole.
  void buttonBarCaptionsWholeAtTheSmallestWidth() {
    ShowOpened(CurvedData(10));
    form_->resize(1, form_->height());
    QApplication::processEvents();
    QCOMPARE(form_->width(), form_->minimumSizeHint().width());
    const QList<QToolButton *> bar = form_->Panel1->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(bar.size(), 9);
    for (QToolButton *button : bar) {
      QVERIFY(button->isVisible());
      QToolButton plain;
      plain.setFont(button->font());
      plain.setIcon(button->icon());
      plain.setText(button->text());
      plain.setToolButtonStyle(button->toolButtonStyle());
      plain.setAutoRaise(true);
      QVERIFY2(button->width() >= plain.sizeHint().width(),
               qPrintable(QString("%1: %2 < %3").arg(button->text()).arg(button->width()).arg(plain.sizeHint().width())));
    }
  }

  void sortChoiceShowsItsItemsWhole() {
    SortChoice *choice = form_->RadioGroup1;
    ShowOpened(CurvedData(10));
    QCOMPARE(choice->height(), 31);
    for (bool testSet : {false, true}) {
      form_->SetTestSetCaptions(testSet);
      QApplication::processEvents();
      const int captionHeight = choice->Caption()->fontMetrics().height();
      QVERIFY(choice->Caption()->height() >= captionHeight);
      QVERIFY(choice->rect().contains(choice->Caption()->geometry()));
      for (int i = 0; i < 3; ++i) {
        QRadioButton *item = choice->Item(i);
        const int indicator = item->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, item);
        QVERIFY2(item->height() >= std::max(item->fontMetrics().height(), indicator), qPrintable(item->text()));
        QVERIFY2(item->width() >= item->sizeHint().width(), qPrintable(item->text()));
        QVERIFY2(choice->rect().contains(item->geometry()), qPrintable(item->text()));
        QVERIFY2(!item->geometry().intersects(choice->Caption()->geometry()), qPrintable(item->text()));
      }
    }
  }

  void statisticsGridCellMap_data() {
    QTest::addColumn<bool>("intercept");
    QTest::addColumn<int>("testCount");
    QTest::newRow("with intercept") << true << 0;
    QTest::newRow("without intercept") << false << 0;
    QTest::newRow("with a test set") << true << 5;
  }
  void statisticsGridCellMap() {
    QFETCH(bool, intercept);
    QFETCH(int, testCount);
    DataSet d = CurvedData(25, testCount, intercept);
    d.terms = {0, 1};  // y = a0 + a1 x + a2 f(x): three terms with the constant
    ShowOpened(d);
    QTableView *g = form_->StringGrid1;
    const ModelState &m = Model;
    QCOMPARE(g->model()->rowCount(), 3 + 13);
    // Every label, word for word: the summary block and the variance table
    // down column 0, the table heads across rows 7 and 12.
    auto column = [&](int col, int fromRow, int toRow) {
      QStringList texts;
      for (int r = fromRow; r <= toRow; ++r) texts << Cell(g, r, col);
      return texts;
    };
    auto row = [&](int r) {
      QStringList texts;
      for (int c = 0; c < 8; ++c) texts << Cell(g, r, c);
      return texts;
    };
    QCOMPARE(column(0, 0, 12), QStringList({"id: 1", "R-Squared: ", "Adjusted R-Squared: ", "Multiple R: ",
                                            "Standard error Se: ", "Observations: ", "", "Analysis of Variance",
                                            "Regression", "Errors", "Total", "", "y ="}));
    QCOMPARE(row(7), QStringList({"Analysis of Variance", "df", "SS", "MS", "F computed", "p", "", ""}));
    QCOMPARE(row(12), QStringList({"y =", "Value of a", "Std Error", "t-Value", "P > |t|", "95% Lower Limits",
                                   "95% Upper Limits", ""}));
    if (testCount) {
      QCOMPARE(column(3, 1, 5), QStringList({"Overfitting", "Dataset", "Test set", "", "Test/Dataset RMS:"}));
      QCOMPARE(row(1).mid(3, 3), QStringList({"Overfitting", "RMS Error ", "Set size "}));
    }
    QCOMPARE(Cell(g, 0, 0), QString("id: 1"));
    QCOMPARE(Cell(g, 1, 0), QString("R-Squared: "));
    QCOMPARE(Cell(g, 1, 1), QString::fromStdString(FormatStat(m.RSquared)));
    QCOMPARE(Cell(g, 3, 0), QString("Multiple R: "));
    QCOMPARE(Cell(g, 3, 1), QString::fromStdString(FormatStat(std::sqrt(m.RSquared))));
    QCOMPARE(Cell(g, 5, 1), QString::number(25 - testCount));
    QCOMPARE(Cell(g, 7, 4), QString("F computed"));
    QCOMPARE(Cell(g, 10, 1), QString::number(m.DfTotal));
    QCOMPARE(Cell(g, 12, 0), QString("y ="));
    QCOMPARE(Cell(g, 12, 4), QString("P > |t|"));
    QCOMPARE(Cell(g, 12, 5), QString("95% Lower Limits"));
    const QColor cream(255, 251, 240);
    if (intercept) {
      QCOMPARE(Cell(g, 13, 0), QString("a0"));
      QVERIFY(Cell(g, 14, 0).startsWith("a1 · "));
      QVERIFY(Cell(g, 15, 0).startsWith("a2 · "));
      QCOMPARE(Role(g, 15, 6, Qt::BackgroundRole).value<QColor>(), cream);
    } else {
      QVERIFY(Cell(g, 13, 0).startsWith("a1 · "));
      QVERIFY(Cell(g, 14, 0).startsWith("a2 · "));
      QCOMPARE(Cell(g, 15, 0), QString());
      QVERIFY(!Role(g, 15, 0, Qt::BackgroundRole).isValid());
    }
    QCOMPARE(Role(g, 13, 0, Qt::BackgroundRole).value<QColor>(), cream);
    QCOMPARE(Role(g, 1, 0, Qt::BackgroundRole).value<QColor>(), QApplication::palette().color(QPalette::Button));
    QCOMPARE(Role(g, 0, 0, Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    if (testCount) {
      QCOMPARE(Cell(g, 1, 3), QString("Overfitting"));
      QCOMPARE(Cell(g, 2, 5), QString::number(20));
      QCOMPARE(Cell(g, 3, 5), QString::number(5));
      QCOMPARE(Cell(g, 5, 3), QString("Test/Dataset RMS:"));
      QCOMPARE(Role(g, 2, 4, Qt::BackgroundRole).value<QColor>(), cream);
      QCOMPARE(form_->StringGrid2->model()->headerData(2, Qt::Horizontal).toString(), QString("Test/Dataset RMS"));
    } else {
      QCOMPARE(Cell(g, 1, 3), QString());
      QVERIFY(!Role(g, 2, 4, Qt::BackgroundRole).isValid());
      QCOMPARE(form_->StringGrid2->model()->headerData(2, Qt::Horizontal).toString(), QString("Error Se"));
    }
    // Custom-Reduce needs more than two terms; three terms here.
    QVERIFY(form_->Remove2Btn->isEnabled());
    QVERIFY(form_->StringGrid1->columnWidth(0) <= 250);
  }

  // An exact fit has no F and no p for coefficients without spread: "N/A",
  // as for t, never "NaN" or "+Inf", in the grid and in the description.
  void exactFitShowsNoInfiniteOrUndefinedNumber() {
    ShowOpened({{-1, 1, -1, 1, -1, 1}, {1, 5, 1, 5, 1, 5}});  // every step exact
    QVERIFY(Model.SSE == 0);
    QTableView *g = form_->StringGrid1;
    QCOMPARE(Cell(g, 8, 4), QString("N/A"));
    for (int row : {13, 14}) {
      QCOMPARE(Cell(g, row, 3), QString("N/A"));
      QCOMPARE(Cell(g, row, 4), QString("N/A"));
    }
    for (QTableView *grid : {g, form_->StringGrid2})
      for (int r = 0; r < grid->model()->rowCount(); ++r)
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
          const QString text = Cell(grid, r, c);
          QVERIFY2(!text.contains("NaN") && !text.contains("Inf"), qPrintable(text));
        }
  }

  // Term labels stay cut at 250 pixels; pointed at, a cell whose column cuts
  // its text shows the whole text, as written, and a cell shown whole shows
  // no tip.
  void cutStatisticsCellsShowTheirWholeText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("narrowTo");  // the user's width for the column; 0: as sized
    QTest::addColumn<bool>("tip");
    QTest::newRow("a term label past 250 pixels") << 14 << 0 << 0 << true;
    QTest::newRow("the intercept's label") << 13 << 0 << 0 << false;
    QTest::newRow("a value in a column the user narrowed") << 13 << 1 << 30 << true;
    QTest::newRow("the same value as sized") << 13 << 1 << 0 << false;
  }
  void cutStatisticsCellsShowTheirWholeText() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, narrowTo);
    QFETCH(bool, tip);
    DataSet d = CurvedData(25);
    d.terms = {0, 1};
    ShowOpened(d, "<b>temperature</b> in the reactor vessel & at the outlet of the second stage");
    QTableView *g = form_->StringGrid1;
    QCOMPARE(g->columnWidth(0), 250);
    if (narrowTo) g->setColumnWidth(column, narrowTo);
    QVERIFY(!QToolTip::isVisible());
    const QPoint at = g->visualRect(g->model()->index(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &help);
    QCOMPARE(QToolTip::isVisible(), tip);
    if (!tip) return;
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), Cell(g, row, column));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // The user widens a column by dragging its border in the fixed top row, as
  // a label cut at 250 pixels needs.
  void statisticsColumnsSizedByTheUser() {
    ShowOpened(CurvedData(10));
    QTableView *g = form_->StringGrid1;
    QHeaderView *top = g->horizontalHeader();
    QVERIFY(top->isVisible());
    QCOMPARE(top->model()->headerData(0, Qt::Horizontal).toString(), QString("id: 1"));
    const int before = g->columnWidth(1);
    const int border = top->sectionViewportPosition(1) + top->sectionSize(1) - 1;
    const int y = top->height() / 2;
    QTest::mousePress(top->viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(top->viewport(), QPoint(border + 40, y));
    QTest::mouseRelease(top->viewport(), Qt::LeftButton, {}, QPoint(border + 40, y));
    QCOMPARE(g->columnWidth(1), before + 40);
  }

  void statisticsGridMarkers() {
    // The RMS ratio above 2 in bold red, the most significant term in blue,
    // an insignificant term red with its marker.
    DataSet d = CurvedData(30, 6);
    d.terms = {-3, 0};
    ShowOpened(d);
    ModelState &m = Model;
    m.RmsRatio = 2.004L;
    m.MaxTTerm = 2;
    m.CoefP[3] = 0.5L;
    form_->ShowStatistics();
    QTableView *g = form_->StringGrid1;
    QCOMPARE(Cell(g, 5, 4), QString("2.00"));
    QVERIFY(Role(g, 5, 4, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(Role(g, 5, 4, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(Cell(g, 14, 7), QString("the maximum t-Value"));
    QCOMPARE(Role(g, 14, 0, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    QCOMPARE(Cell(g, 15, 7), QString("attempt removal"));
    QCOMPARE(Role(g, 15, 2, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    m.RmsRatio = 2.0L;  // exactly 2 is not marked
    QVERIFY(!Role(g, 5, 4, Qt::FontRole).isValid());
  }

  // "attempt removal" (and red) only for a term other than the intercept
  // whose p is above alpha, strictly.
  void removalMarkerOnlyAboveAlpha_data() {
    QTest::addColumn<int>("term");
    QTest::addColumn<int>("pCase");  // -1 just below alpha, 0 alpha itself, 1 just above, 2 far above
    QTest::addColumn<bool>("marked");
    QTest::newRow("a0 far above alpha") << 1 << 2 << false;
    QTest::newRow("a2 at alpha exactly") << 3 << 0 << false;
    QTest::newRow("a2 just above alpha") << 3 << 1 << true;
    QTest::newRow("a2 just below alpha") << 3 << -1 << false;
  }
  void removalMarkerOnlyAboveAlpha() {
    QFETCH(int, term);
    QFETCH(int, pCase);
    QFETCH(bool, marked);
    DataSet d = CurvedData(30);
    d.terms = {-3, 0};
    ShowOpened(d);
    ModelState &m = Model;
    m.MaxTTerm = -1;
    for (int j = 1; j <= m.TermCount; ++j) m.CoefP[j] = 0;
    const Extended alpha = m.Alpha;
    const Extended p = pCase == 2 ? 0.5L : pCase == 0 ? alpha : std::nextafter(alpha, pCase > 0 ? 1.0L : 0.0L);
    m.CoefP[term] = p;
    form_->ShowStatistics();
    QTableView *g = form_->StringGrid1;
    for (int r = 13; r <= 15; ++r) {
      const bool thisRow = marked && r == 13 + term - 1;
      QCOMPARE(Cell(g, r, 7), thisRow ? QString("attempt removal") : QString());
      for (int c = 0; c < 8; ++c)
        QCOMPARE(Role(g, r, c, Qt::ForegroundRole).value<QColor>(), thisRow ? QColor(255, 0, 0) : QColor());
    }
  }

  void resultsListSortsAndReloads() {
    TForm1 &f = *form_;
    DataSet d = CurvedData(30);
    d.terms = {0};
    PlaceFittedDataSet(d);
    // Three more stored models with other functions: different R-squared.
    for (int fn : {-2, 1, -1}) {
      Model.TermFuncs[2][1] = fn;
      FillTermColumn(2);
      FitModel(false);
      AddToHistory();
    }
    f.EnableUi(true);
    f.ShowDataSetCommands();
    f.FillHistoryGrid();
    f.ReloadModel(4);
    QTableView *list = f.StringGrid2;
    QCOMPARE(list->model()->rowCount(), 4);
    QCOMPARE(Cell(list, 0, 0), QString("4"));  // newest first
    QCOMPARE(Cell(f.StringGrid1, 0, 0), QString("id: 4"));

    f.RadioGroup1->SetItemIndex(1);  // R-squared, largest first
    Extended previous = INFINITY;
    for (int r = 0; r < 4; ++r) {
      const Extended v = TextToFloat(Cell(list, r, 1).toStdString());
      QVERIFY(v <= previous);
      previous = v;
    }
    // The current model's row stays selected and shown.
    QCOMPARE(list->currentIndex().row(), static_cast<ResultsListModel *>(list->model())->RowOfId(4));
    QCOMPARE(Model.CurrentModelId, 4);

    f.RadioGroup1->SetItemIndex(2);  // error, smallest first
    previous = -INFINITY;
    for (int r = 0; r < 4; ++r) {
      const Extended v = TextToFloat(Cell(list, r, 2).toStdString());
      QVERIFY(v >= previous);
      previous = v;
    }

    // A click on another row reloads its model.
    const int row = (list->currentIndex().row() + 1) % 4;
    const int id = Cell(list, row, 0).toInt();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 1)).center());
    QCOMPARE(Model.CurrentModelId, id);
    QCOMPARE(Cell(f.StringGrid1, 0, 0), QString("id: %1").arg(id));
    QVERIFY(f.Memo2->toPlainText().startsWith(QString::number(id) + ": y = a0 "));
    QCOMPARE(Model.TermFuncs[2][1], Model.HistFuncs[2][1][id]);

    f.RadioGroup1->SetItemIndex(0);  // back to newest first
    QCOMPARE(Cell(list, 0, 0), QString("4"));
    QCOMPARE(list->currentIndex().row(), 4 - id);
  }

  // A reload that runs out of memory after a click on the sort choice ends in
  // an error box; the program goes on.
  void sortChoiceReportsAFailedReload() {
    DataSet d = CurvedData(20);
    d.terms = {0};
    PlaceFittedDataSet(d);
    AddToHistory();
    form_->EnableUi(true);
    form_->ShowDataSetCommands();
    form_->FillHistoryGrid();
    // A stored model too large for memory: the reload of the last row fails.
    Model.CurrentModelId = 99;  // not listed: the last row is reloaded
    for (int k = 1; k <= Model.HistCount; ++k) Model.HistFactors[0][0][k] = 1 << 30;
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    QFile statm("/proc/self/statm");
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const rlim_t inUse = statm.readAll().split(' ').first().toULongLong() * sysconf(_SC_PAGESIZE);
    rlimit capped = saved;
    capped.rlim_cur = inUse + (rlim_t{1} << 30);
    QVERIFY(setrlimit(RLIMIT_AS, &capped) == 0);
    ModalAnswerer answer(AcceptModal);
    bool escaped = false;
    try {
      QTest::mouseClick(form_->RadioGroup1->Item(1), Qt::LeftButton);
    } catch (...) {
      escaped = true;
    }
    setrlimit(RLIMIT_AS, &saved);
    QVERIFY(!escaped);
    QCOMPARE(answer.texts, QStringList{"Out of memory."});
    QVERIFY(!form_->CommandRunning());
  }

  void resultsListKeepsTheNewest5000() {
    DataSet d = CurvedData(10);
    PlaceFittedDataSet(d);
    for (int k = 2; k <= 5001; ++k) AddToHistory();
    const std::string longest(300, 'w');
    Model.HistDesc[2] = longest;  // in the last row
    form_->EnableUi(true);
    form_->ShowDataSetCommands();
    form_->FillHistoryGrid();
    QTableView *list = form_->StringGrid2;
    QCOMPARE(list->model()->rowCount(), 5000);
    QCOMPARE(Cell(list, 0, 0), QString("5001"));
    QCOMPARE(Cell(list, 4999, 0), QString("2"));
    // Every column fits its widest text, wherever in the list it stands.
    QVERIFY(list->columnWidth(4) > list->fontMetrics().horizontalAdvance(QString::fromStdString(longest)));
  }

  // Every text of every row shows whole, the widest in pixels wherever it
  // stands, and no column is much wider than its widest text or title.
  void resultsListShowsEveryTextWhole() {
    ShowManyModels();
    QTableView *list = form_->StringGrid2;
    QCOMPARE(Cell(list, 0, 0), QString("150"));
    const int widest = Results().RowOfId(20), longest = Results().RowOfId(1);
    QVERIFY(PixelsToShowWhole(*list, Cell(list, widest, 4)) > PixelsToShowWhole(*list, Cell(list, longest, 4)));
    QVERIFY(Cell(list, widest, 4).size() < Cell(list, longest, 4).size());
    for (int c = 0; c < 5; ++c) {
      QCOMPARE(RowsCut(*list, c), QList<int>());
      int needed = list->horizontalHeader()->sectionSizeHint(c);
      for (int r = 0; r < list->model()->rowCount(); ++r)
        needed = std::max(needed, PixelsToShowWhole(*list, Cell(list, r, c)));
      QVERIFY2(list->columnWidth(c) <= needed + 16, qPrintable(QString("column %1").arg(c)));
    }
  }

  // Scrolled right and down, the ids still show beside their rows, and a
  // click on an id reloads that model.
  void resultsListKeepsItsIdColumnInPlace() {
    ShowManyModels();
    QTableView *list = form_->StringGrid2;
    auto *frozen = list->findChild<QTableView *>("FrozenColumn");
    QVERIFY(frozen);
    QScrollBar *sideways = list->horizontalScrollBar(), *down = list->verticalScrollBar();
    QVERIFY(sideways->maximum() > 0 && down->maximum() > 0);
    sideways->setValue(sideways->maximum());
    down->setValue(down->maximum());
    QApplication::processEvents();
    QVERIFY(frozen->isVisible() && frozen->horizontalHeader()->isVisible());
    QCOMPARE(FrozenEdgeFault(*list, *frozen), QString());
    QCOMPARE(frozen->geometry().bottom(), list->viewport()->geometry().bottom());
    QVERIFY(!frozen->isColumnHidden(0) && frozen->isColumnHidden(1) && frozen->isColumnHidden(4));
    const int top = list->rowAt(0);
    QVERIFY(top > 100);
    QCOMPARE(frozen->rowAt(0), top);
    const QModelIndex id = list->model()->index(top + 2, 0);
    QCOMPARE(frozen->visualRect(id).top(), list->visualRect(id.siblingAtColumn(3)).top());
    QVERIFY(list->visualRect(id).right() < 0);  // the list's own id cell has scrolled away
    const int sidewaysAt = sideways->value();
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, frozen->visualRect(id).center());
    QCOMPARE(Model.CurrentModelId, Results().IdAt(top + 2));
    QCOMPARE(list->currentIndex().row(), top + 2);
    QCOMPARE(sideways->value(), sidewaysAt);
    // A click on a description that starts out of view, with the focus
    // elsewhere as a user's click finds it, chooses its row and leaves the
    // list where it is: the rows are chosen whole.
    QVERIFY(ActivateForKeys(*form_));
    form_->StringGrid1->setFocus();
    const QModelIndex description = list->model()->index(top + 3, 4);
    QVERIFY(list->visualRect(description).left() < 0);
    const QPoint inside(list->viewport()->width() / 2, list->visualRect(description).center().y());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, inside);
    // The view brings the pressed cell into view once a double click is no
    // longer possible.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    QCOMPARE(Model.CurrentModelId, Results().IdAt(top + 3));
    QCOMPARE(sideways->value(), sidewaysAt);
    // Left and Right scroll the list sideways, a step a key, and keep the row.
    QTest::keyClick(list, Qt::Key_Left);
    QVERIFY(sideways->value() < sidewaysAt);
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(sideways->value(), sidewaysAt);
    QCOMPARE(Model.CurrentModelId, Results().IdAt(top + 3));
  }

  // Scrolled sideways, the end of a column half under the ids does not show
  // beside them (its "...60" would read as part of the id): the id column
  // covers it, unless it is wider than the room beside the ids. The id
  // column follows a new width.
  void idColumnCoversWhatLiesUnderIt_data() {
    QTest::addColumn<QString>("scrolled");
    QTest::addColumn<int>("idWidening");
    QTest::newRow("not scrolled") << "none" << 0;
    QTest::newRow("R-squared half under the ids") << "half R-squared" << 0;
    QTest::newRow("a description wider than the view") << "into the description" << 0;
    QTest::newRow("to the end") << "end" << 0;
    QTest::newRow("id column widened") << "half R-squared" << 25;
    QTest::newRow("id column narrowed") << "half R-squared" << -10;
  }
  void idColumnCoversWhatLiesUnderIt() {
    QFETCH(QString, scrolled);
    QFETCH(int, idWidening);
    ShowManyModels();
    QTableView *list = form_->StringGrid2;
    auto *frozen = list->findChild<QTableView *>("FrozenColumn");
    QScrollBar *sideways = list->horizontalScrollBar();
    const int ids = list->columnWidth(0);
    QVERIFY(list->columnWidth(4) > list->viewport()->width() - ids);
    const int target = scrolled == "half R-squared"         ? list->columnWidth(1) / 2
                       : scrolled == "into the description" ? list->columnViewportPosition(4) - ids + 10
                       : scrolled == "end"                  ? sideways->maximum()
                                                            : 0;
    sideways->setValue(target);
    QCOMPARE(sideways->value(), target);
    if (idWidening) list->setColumnWidth(0, ids + idWidening);  // as a refill after a search does
    // At once, before anything is drawn.
    QCOMPARE(FrozenEdgeFault(*list, *frozen), QString());
    if (scrolled == "half R-squared") QVERIFY(frozen->width() > list->columnWidth(0));
    if (scrolled == "into the description") QCOMPARE(frozen->width(), ids);
  }

  // Tab and Shift+Tab leave a grid for the next control; the shown model
  // stays. A grid with the focus looks otherwise than without it, the
  // results list too, with or without a selected row.
  void gridsPassTabOn_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("rowSelected");
    QTest::newRow("statistics grid, Tab") << "StringGrid1" << int(Qt::Key_Tab) << true;
    QTest::newRow("statistics grid, Shift+Tab") << "StringGrid1" << int(Qt::Key_Backtab) << true;
    QTest::newRow("results list, Tab") << "StringGrid2" << int(Qt::Key_Tab) << true;
    QTest::newRow("results list, Shift+Tab") << "StringGrid2" << int(Qt::Key_Backtab) << true;
    QTest::newRow("results list without a selected row, Tab") << "StringGrid2" << int(Qt::Key_Tab) << false;
  }
  void gridsPassTabOn() {
    QFETCH(QString, grid);
    QFETCH(int, key);
    QFETCH(bool, rowSelected);
    ShowManyModels();
    form_->ReloadModel(140);
    if (!rowSelected) form_->StringGrid2->selectionModel()->clearSelection();
    QVERIFY(ActivateForKeys(*form_));
    auto *view = form_->findChild<QTableView *>(grid);
    // As the window shows it, after it has painted.
    auto shown = [&] {
      QApplication::processEvents();
      const QRect area(view->mapTo(form_.get(), QPoint(0, 0)), view->size());
      return form_->screen()->grabWindow(form_->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
    };
    view->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), view);
    const QImage focused = shown();
    QTest::keyClick(view, Qt::Key(key));
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != view);
    QVERIFY2(shown() != focused, "the focus shows");
    QCOMPARE(Model.CurrentModelId, 140);
    QCOMPARE(form_->StringGrid2->currentIndex().row(), Results().RowOfId(140));
  }

  // After an open the current model's row is the selected one, as after a
  // search, so entering the list by Tab reloads nothing.
  void openSelectsTheCurrentModelsRow() {
    ShowOpened(CurvedData(10));
    QTableView *list = form_->StringGrid2;
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(list->selectionModel()->isRowSelected(0, {}));
    form_->Memo2->setPlainText("as the open left it");  // a reload writes the row's id and equation
    QVERIFY(ActivateForKeys(*form_));
    form_->Memo2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form_->Memo2, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(form_->Memo2->toPlainText(), QString("as the open left it"));
    QCOMPARE(Model.CurrentModelId, 1);
  }

  // The arrow, page and Home/End keys move the selected row and reload its model.
  void resultsListKeysMoveTheSelectedRow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("Down") << int(Qt::Key_Down) << 5 << 6 << 6;
    QTest::newRow("Up") << int(Qt::Key_Up) << 5 << 4 << 4;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 5 << 6 << 149;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 100 << 0 << 99;
    QTest::newRow("Home") << int(Qt::Key_Home) << 100 << 0 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 5 << 149 << 149;
  }
  void resultsListKeysMoveTheSelectedRow() {
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    ShowManyModels();
    QTableView *list = form_->StringGrid2;
    form_->ReloadModel(Results().IdAt(from));
    QTest::keyClick(list, Qt::Key(key));
    const int row = list->currentIndex().row();
    QVERIFY2(row >= lowest && row <= highest, qPrintable(QString::number(row)));
    QCOMPARE(Model.CurrentModelId, Results().IdAt(row));
    QCOMPARE(Cell(form_->StringGrid1, 0, 0), QString("id: %1").arg(Results().IdAt(row)));
    QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 1))));
  }

  // After a sort the current model's row is selected and in view, here the
  // last row: the current model has the lowest R-squared and the largest error.
  void sortShowsTheCurrentModelsRow_data() {
    QTest::addColumn<int>("choice");
    QTest::newRow("R-Squared") << 1;
    QTest::newRow("Standard Error") << 2;
  }
  void sortShowsTheCurrentModelsRow() {
    QFETCH(int, choice);
    ShowManyModels();
    Model.HistRSquared[150] = 0.01L;
    Model.HistSe[150] = 99;
    form_->FillHistoryGrid();
    QTableView *list = form_->StringGrid2;
    list->scrollToTop();
    form_->RadioGroup1->SetItemIndex(choice);
    QCOMPARE(Results().RowOfId(150), 149);
    QCOMPARE(list->currentIndex().row(), 149);
    QVERIFY(list->selectionModel()->isRowSelected(149, {}));
    QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(149, 1))));
    QCOMPARE(Model.CurrentModelId, 150);
  }

  // A new data set's statistics start at their first column, wherever the
  // user had scrolled the last one.
  void newDataSetStartsTheGridsAtTheLeft() {
    DataSet d = CurvedData(25);
    d.terms = {0, 1};
    ShowOpened(d);
    // Both grids narrow enough to scroll sideways.
    form_->resize(500, form_->height());
    form_->Splitter1->setSizes({250, 250});
    QApplication::processEvents();
    QScrollBar *statistics = form_->StringGrid1->horizontalScrollBar();
    QScrollBar *results = form_->StringGrid2->horizontalScrollBar();
    for (QScrollBar *sideways : {statistics, results}) {
      QVERIFY(sideways->maximum() > 0);
      sideways->setValue(sideways->maximum());
    }
    form_->ResetAll();  // as the data reader does when the import window is confirmed
    ShowOpened(d);
    QApplication::processEvents();
    QCOMPARE(statistics->value(), 0);
    QCOMPARE(results->value(), 0);
  }

  void escCancelsAutoFitAndKeepsWhatWasFound() {
    TForm1 &f = *form_;
    ShowOpened(LongSearchData());
    const int before = Model.HistCount;
    // Esc once the search is under way, then answer its information box.
    ActOnceWhileBusy esc(f, [&] { QTest::keyClick(f.StringGrid1, Qt::Key_Escape); });
    ModalAnswerer answer(AcceptModal);
    QTest::mouseClick(f.FindBtn, Qt::LeftButton);
    esc.Stop();
    QVERIFY(esc.Fired());
    QCOMPARE(answer.texts, QStringList{"Search aborted by user."});
    QVERIFY(!f.Busy());
    QVERIFY(Model.HistCount >= before);
    QVERIFY(f.Panel5->isVisible());
    QCOMPARE(Cell(f.StringGrid2, 0, 0), QString::number(Model.HistCount));
    QVERIFY(!QApplication::overrideCursor());
  }

  // A search disables the buttons and hides the grids, which takes the focus
  // from the window; when it ends, converged or cancelled (after its box),
  // the control that had the focus has it again, or the results list does.
  void focusComesBackAfterASearch_data() {
    QTest::addColumn<QString>("before");  // empty: no control has it
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("after");
    QTest::newRow("AutoFit button, cancelled") << "FindBtn" << true << "FindBtn";
    QTest::newRow("results list, converged") << "StringGrid2" << false << "StringGrid2";
    QTest::newRow("no control, cancelled") << "" << true << "StringGrid2";
  }
  void focusComesBackAfterASearch() {
    QFETCH(QString, before);
    QFETCH(bool, cancel);
    QFETCH(QString, after);
    TForm1 &f = *form_;
    ShowOpened(cancel ? LongSearchData() : CurvedData(30));
    QVERIFY(ActivateForKeys(f));
    if (before.isEmpty()) {
      if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    } else {
      f.findChild<QWidget *>(before)->setFocus(Qt::TabFocusReason);
    }
    ActOnceWhileBusy esc(f, [&] { QTest::keyClick(f.StringGrid1, Qt::Key_Escape); });
    if (!cancel) esc.Stop();
    ModalAnswerer answer(AcceptModal);
    QTest::mouseClick(f.FindBtn, Qt::LeftButton);
    esc.Stop();
    QCOMPARE(answer.texts, cancel ? QStringList{"Search aborted by user."} : QStringList{});
    // The window manager makes the main window active again after the box.
    QVERIFY(ActivateForKeys(f));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), after);
  }

  void aSecondCommandCannotStartInsideTheFirst() {
    TForm1 &f = *form_;
    ShowOpened(LongSearchData());
    bool actionEnabled = true;
    // Past the search's start, which clears an earlier Esc.
    ActOnceWhileBusy probe(f, [&] {
      actionEnabled = f.OpenI->isEnabled() || f.FindI->isEnabled();
      // As a shortcut or a queued click would: the guard refuses it.
      f.OpenBtnClick();
      f.FindBtnClick();
      Model.EscPressed = true;
    });
    // An open dialog let through would be closed here before OpenBtnClick
    // returned, so it is recorded as it shows.
    bool dialogShown = false;
    ModalAnswerer answer([&](QWidget *modal) {
      if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        dialogShown = true;
        dialog->reject();
      } else {
        AcceptModal(modal);
      }
    });
    f.FindBtnClick();
    probe.Stop();
    QVERIFY(probe.Fired());
    QVERIFY(!actionEnabled);
    QVERIFY(!dialogShown);
    QCOMPARE(answer.texts, QStringList{"Search aborted by user."});  // one search, cancelled once
    QVERIFY(!f.CommandRunning());
  }

  // A read that waits for a stuck xls worker: the window keeps painting
  // under the hourglass, and Esc ends the read at once with nothing changed.
  void slowXlsReadRepaintsUnderTheHourglassAndEndsOnEsc() {
    TForm1 &f = *form_;
    ShowOpened(CurvedData(20));
    const TMacierz data = Model.VarData;
    QTemporaryDir dir;
    const std::string sleeper = dir.filePath("sleeper").toStdString();
    {
      std::ofstream(sleeper) << "#!/bin/sh\nprintf RXW2\nexec sleep 30\n";
    }
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    SetXlsWorkerForTests(sleeper, {std::chrono::seconds(20), std::chrono::seconds(20)});
    Model.LastFileName = RENDALYX_TEST_DATA "/input/xls/mixed.xls";
    Reader.OpenFilterIndex = kFilterXls;

    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    f.Panel7->installEventFilter(&counter);
    bool hourglass = false;
    int paintsBefore = -1, paintsAfter = -1;
    QTimer::singleShot(300, &f, [&] {
      paintsBefore = counter.paints;
      f.Panel7->update();
    });
    QTimer::singleShot(600, &f, [&] {
      paintsAfter = counter.paints;
      hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      QTest::keyClick(f.StringGrid1, Qt::Key_Escape);
    });
    ModalAnswerer answer(AcceptModal);
    const auto start = std::chrono::steady_clock::now();
    f.ReopenBtnClick();
    const auto took = std::chrono::steady_clock::now() - start;
    SetXlsWorkerForTests("");
    f.Panel7->removeEventFilter(&counter);

    QVERIFY(hourglass);
    QVERIFY2(paintsAfter > paintsBefore, "the window painted while it waited");
    QVERIFY(took < std::chrono::seconds(2));
    QCOMPARE(answer.texts, QStringList{"Read data from file aborted by user."});
    QCOMPARE(Model.VarData, data);
    QCOMPARE(Model.HistCount, 1);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!f.CommandRunning());
  }

  void closeDuringASearchCancelsIt() {
    TForm1 &f = *form_;
    ShowOpened(LongSearchData());
    ActOnceWhileBusy closer(f, [&] { f.close(); });
    ModalAnswerer answer(AcceptModal);
    f.FindBtnClick();
    closer.Stop();
    QVERIFY(closer.Fired());
    QVERIFY(f.isVisible());
    QCOMPARE(answer.texts, QStringList{"Search aborted by user."});
  }

  void exitQuestionOnlyWithResults_data() {
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("no data: no question") << false << QMessageBox::No << true;
    QTest::newRow("data, No keeps it open") << true << QMessageBox::No << false;
    QTest::newRow("data, Yes closes") << true << QMessageBox::Yes << true;
  }
  void exitQuestionOnlyWithResults() {
    QFETCH(bool, opened);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closes);
    if (opened) ShowOpened(CurvedData(10));
    QStringList asked;
    ModalAnswerer answerer([&](QWidget *modal) {
      auto *box = qobject_cast<QMessageBox *>(modal);
      if (!box) return;
      asked << box->text();
      box->button(answer)->click();
    });
    QTest::mouseClick(form_->ExitBtn, Qt::LeftButton);
    QTRY_COMPARE(form_->isVisible(), !closes);
    QCOMPARE(asked.size(), opened ? 1 : 0);
    if (opened) QVERIFY(asked[0].startsWith("Do you really want to exit?\r\n\r\nTo quit, click \"Yes\"."));
  }

  // Message boxes are wide enough for the window manager to show their title
  // whole: the title in the bold title-bar font and about 110 pixels for an
  // icon, three buttons and margins (openbox's default theme needs 235 for
  // "Rendalyx 2D 3.2.1"; these two boxes were 213 and 217 wide).
  void messageBoxesHoldTheirTitle_data() {
    QTest::addColumn<bool>("about");
    QTest::newRow("About") << true;
    QTest::newRow("search aborted") << false;
  }
  void messageBoxesHoldTheirTitle() {
    QFETCH(bool, about);
    int width = 0;
    QString title;
    ModalAnswerer answer([&](QWidget *modal) {
      width = modal->width();
      title = modal->windowTitle();
      AcceptModal(modal);
    });
    if (about)
      form_->AboutIClick();
    else
      form_->InformationBox("Search aborted by user.");
    QCOMPARE(answer.texts.size(), 1);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(title) + 110;
    QVERIFY2(width >= needed, qPrintable(QString("%1 < %2").arg(width).arg(needed)));
  }

  void helpMenuAddresses() {
    UrlRecorder recorder;
    for (const char *scheme : {"file", "https", "http"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    QTemporaryDir start;
    QVERIFY(QDir(start.path()).mkpath("help"));
    QFile page(start.filePath("help/help.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    Model.AppDir = start.path().toStdString();
    form_->HelpI->trigger();
    QTemporaryDir empty;
    Model.AppDir = empty.path().toStdString();
    form_->HelpI->trigger();  // no page under the start directory nor beside the test
    form_->VideoI->trigger();
    form_->MenuItem2->trigger();
    for (const char *scheme : {"file", "https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(recorder.opened.size(), 4);
    QCOMPARE(recorder.opened[0], QUrl::fromLocalFile(start.filePath("help/help.html")));
    QCOMPARE(recorder.opened[1].toString(), QString("https://www.rendalyx.example/"));
    QCOMPARE(recorder.opened[2].toString(), QString("https://www.rendalyx.example/videos/"));
    QCOMPARE(recorder.opened[3].toString(), QString("https://www.rendalyx.example/"));

    ModalAnswerer answer(AcceptModal);
    form_->AboutI->trigger();
    QCOMPARE(answer.texts, QStringList{"Rendalyx 2D 3.2.1\n\nwww.rendalyx.example"});
  }

  void bannerShowsOnlyAPageThatArrived_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a small HTML page") << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>News</p>")
                                       << true;
    QTest::newRow("not found") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nno") << false;
    QTest::newRow("not HTML") << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: application/x-sh\r\n\r\nrm -rf /")
                              << false;
    QTest::newRow("connection closed") << QByteArray() << false;
  }
  void bannerShowsOnlyAPageThatArrived() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, shown);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&] {
      QTcpSocket *socket = server.nextPendingConnection();
      connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
        socket->readAll();
        socket->write(reply);
        socket->disconnectFromHost();
      });
    });
    BannerPanel banner;
    banner.Load(QString("http://127.0.0.1:%1/baner/index.html").arg(server.serverPort()));
    QVERIFY(banner.isHidden());  // nothing shows before the page is there
    // Heard after the banner's own handler of the reply, which connected first.
    auto *pending = banner.findChild<QNetworkReply *>();
    QVERIFY(pending);
    QSignalSpy finished(pending, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(banner.isHidden(), !shown);
    if (shown) QVERIFY(banner.toPlainText().contains("News"));
  }

  void copyGivesTextAndEscapedHtml() {
    DataSet d = CurvedData(10);
    PlaceFittedDataSet(d);
    Model.YName = "<b>y</b>";
    form_->EnableUi(true);
    form_->ShowDataSetCommands();
    form_->ShowStatistics();
    form_->FillHistoryGrid();
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime->text().contains("<b>y</b> =\tValue of a"));
    QVERIFY(mime->html().contains("&lt;b&gt;y&lt;/b&gt; ="));
    QVERIFY(!mime->html().contains("<b>y</b>"));
    QTest::mouseClick(form_->SpeedButton3, Qt::LeftButton);
    QVERIFY(QApplication::clipboard()->mimeData()->text().startsWith("id\tR-Squared\tError Se\tModel \t"));
  }

  void saveUsesTheDataSetStyle_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<char>("startSeparator");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("EU CSV") << 1 << '.' << "\"id\";\"R-Squared\"";
    QTest::newRow("USA/UK CSV") << 2 << '.' << "\"id\",\"R-Squared\"";
    QTest::newRow("workbook, comma at start-up") << 3 << ',' << "\"id\";\"R-Squared\"";
    QTest::newRow("workbook, full stop at start-up") << 4 << '.' << "\"id\",\"R-Squared\"";
  }
  void saveUsesTheDataSetStyle() {
    QFETCH(int, filter);
    QFETCH(char, startSeparator);
    QFETCH(QString, firstLine);
    ShowOpened(CurvedData(10));
    Reader.DataSetFilterIndex = filter;
    Model.StartDecimalSeparator = startSeparator;
    QTemporaryDir dir;
    const QString path = dir.filePath("results.csv");
    ModalAnswerer answer([&](QWidget *modal) { ChooseFileInDialog(modal, path); });
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readLine()).startsWith(firstLine));
  }

  // Every showing of a save dialog starts without a proposed name, also after
  // an earlier save and also when another window (data, graph) runs it.
  void saveDialogsOpenWithoutAName() {
    ShowOpened(CurvedData(10));
    QTemporaryDir dir;
    QStringList namesShown;
    auto chooseThenCancel = [&](const QString &path) {
      return [&, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) return AcceptModal(modal);
        namesShown << dialog->findChild<QLineEdit *>("fileNameEdit")->text();
        if (path.isEmpty()) return dialog->reject();
        ChooseFileInDialog(modal, path);
      };
    };
    {
      ModalAnswerer answer(chooseThenCancel(dir.filePath("results.csv")));
      QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    }
    {
      ModalAnswerer answer(chooseThenCancel(QString()));
      QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
      form_->SaveDialog1->exec();  // as the data window runs it
    }
    {
      ModalAnswerer answer(chooseThenCancel(dir.filePath("chart.jpg")));
      form_->SavePictureDialog1->exec();
    }
    {
      ModalAnswerer answer(chooseThenCancel(QString()));
      form_->SavePictureDialog1->exec();
    }
    QCOMPARE(namesShown, QStringList({"", "", "", "", ""}));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
