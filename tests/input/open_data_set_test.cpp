/*
 * Tests OpenDataSet from end to end through the fake main window: the dialog answer and dialog
 * filter choose the file, and the fake import window supplies the variable choices. After each
 * open the tests check the model state, the captions and equation text, the counts of host calls
 * and the boxes shown. Covered are the initial fit and its single history entry, the random test
 * set and how its size is rounded, cancelled opens and reopens, and unreadable files that must
 * leave the data set in memory untouched. Workbooks from the test data directory are also opened,
 * and one test points the xls reader at a worker script that hangs.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "input/open_data_set.h"
#include "input/xls_reader.h"
#include "input/xlsx_writer.h"
#include "input_fixture.h"

namespace {

// n rows of x = row number and y = 10 x + 1 + a little noise.
std::string RowsCsv(int n) {
  // Each y is 10x + 1 + x mod 3. For example, row 4 gives 40 + 1 + 1 = 42. The fit is close but
  // not exact, and every row's values identify its file row.
  std::string s = "x,y\n";
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "," + std::to_string(10 * i + 1 + (i % 3)) + "\n";
  return s;
}

class OpenTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Column 0 is x and column 1 is y for every open, unless a test sets other choices.
    main.choices.xItems = {0};
    main.choices.yItem = 1;
  }
  // An open of a USA/UK CSV file chosen in the dialog.
  void Open(const std::string &content, const std::string &name = "data.csv") {
    // The fake ChooseDataFile hands back this path and switches the reader to the USA/UK CSV
    // filter, so each Open goes through the dialog path.
    main.dialogAnswer = WriteFile(name, content);
    main.dialogFilter = kFilterUsCsv;
    OpenDataSet();
  }
};

TEST_F(OpenTest, OpenFitsAndStoresTheInitialModel) {
  Open(RowsCsv(6));
  EXPECT_TRUE(main.errors.empty());
  EXPECT_EQ(Model.LastFileName, main.dialogAnswer);
  EXPECT_EQ(main.mainCaption, "Rendalyx 2D 3.2.1 [" + main.dialogAnswer + "]");
  EXPECT_EQ(Model.HistCount, 1);
  // Two terms, because the intercept is on by default: term 1 for the constant and term 2 for x.
  EXPECT_EQ(Model.TermCount, 2);
  EXPECT_EQ(Model.VarCountRead, 2);
  EXPECT_EQ(Model.FitCount, 6);
  EXPECT_EQ(Model.TestCount, 0);
  EXPECT_EQ(Model.BestRSquared, Model.RSquared);
  EXPECT_GT(Model.RSquared, 0.99);
  // VarData has one more row than the 6 observations, because data rows start at index 1. Each row
  // has 5 entries, more than the two variables read.
  EXPECT_EQ(Model.VarData.size(), 7u);
  EXPECT_EQ(Model.VarData[1].size(), 5u) << "room for product columns";
  // Index 2 holds x, which runs from 1 to 6. Index 1 is the constant column, which always holds 1,
  // as a later test checks.
  EXPECT_EQ(Model.VarMin[2], 1);
  EXPECT_EQ(Model.VarMax[2], 6);
  EXPECT_EQ(Model.TermFactors, (TMacierzId{{0, 0, 0, 0}, {1, 1, 1, 0}, {1, 2, 2, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(Model.TermFuncs, (TMacierzId{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(main.equation, Model.ModelText);
  EXPECT_FALSE(main.equation.empty());
  EXPECT_EQ(main.statistics, 1);
  EXPECT_EQ(main.historyFills, 1);
  EXPECT_EQ(main.commandsShown, 1);
  EXPECT_EQ(main.reopenEnabled, 1);
  EXPECT_EQ(main.uiStates.back(), true);
}

TEST_F(OpenTest, WithoutInterceptTermOneKeepsNoColumn) {
  // With firstCoef 2 there is no intercept. Term 1's second entry below drops from 1 to 0, so it
  // keeps no data column, while term 2 stays unchanged.
  main.choices.firstCoef = 2;
  Open(RowsCsv(5));
  EXPECT_EQ(Model.FirstCoef, 2);
  EXPECT_EQ(Model.TermFactors[1], (std::vector<int32_t>{1, 0, 1, 0}));
  EXPECT_EQ(Model.TermFactors[2], (std::vector<int32_t>{1, 2, 2, 0}));
  EXPECT_EQ(Model.HistCount, 1);
}

TEST_F(OpenTest, TestRowsFollowTheFitRowsEachInFileOrder) {
  for (int firstCoef : {1, 2}) {
    main.choices.firstCoef = firstCoef;
    // 20 percent of 10 rows sets 2 rows aside for testing, leaving 8 for the fit.
    main.choices.detecting = true;
    main.choices.testSize = 20;
    Open(RowsCsv(10));
    ASSERT_TRUE(Model.UseTestSet);
    ASSERT_EQ(Model.TestCount, 2);
    ASSERT_EQ(Model.FitCount, 8);
    // TestRows starts with a fixed 0, followed by the 1-based file rows that were drawn.
    ASSERT_EQ(Model.TestRows.size(), 3u);
    EXPECT_EQ(Model.TestRows[0], 0);
    std::vector<int> drawn{Model.TestRows[1], Model.TestRows[2]};
    std::sort(drawn.begin(), drawn.end());
    std::vector<int> kept;
    for (int r = 1; r <= 10; ++r)
      if (r != drawn[0] && r != drawn[1]) kept.push_back(r);
    // Model rows 1 to 8 hold the kept file rows in ascending order, and rows 9 and 10 hold the
    // drawn rows in ascending order. For example, if rows 3 and 7 were drawn, model row 3 holds
    // file row 4 and model row 9 holds file row 3.
    for (int i = 1; i <= 10; ++i) {
      const int fileRow = i <= 8 ? kept[i - 1] : drawn[i - 9];
      EXPECT_EQ(Model.VarData[i][2], fileRow) << "row " << i;
      // The constant column holds 1 whether or not the intercept is used.
      EXPECT_EQ(Model.VarData[i][1], 1);
      EXPECT_EQ(Model.YValues[i], 10 * fileRow + 1 + fileRow % 3) << "row " << i;
    }
  }
}

TEST_F(OpenTest, TestSetSize) {
  struct Case {
    int rows, percent;
    bool useTestSet;
    int testCount;
  } cases[] = {
      {25, 10, true, 3},  // 0.1 as a float lies just above 0.1
      {10, 20, true, 2},
      {9, 5, true, 1},    // would round to no test row: one row, the fit keeps 8
      {4, 5, true, 1},    // ... the fit keeps 3, still enough
      {3, 10, false, 0},  // ... the fit would keep 2: no test set at all
      {10, 25, true, 2},  // 2.5: a tie goes to the even neighbour
      {15, 30, true, 5},  // 0.3 as a float makes 4.5000002; as a double it would give 4
  };
  // Read together, the cases show the rules: the size is computed in float and rounded half to
  // even, then raised to at least one row. If fewer than three fit rows would be left, there is no
  // test set at all.
  for (const Case &c : cases) {
    // Cleared so that back() below reflects only this open's caption call.
    main.testSetCaptions.clear();
    main.choices.detecting = true;
    main.choices.testSize = c.percent;
    Open(RowsCsv(c.rows));
    EXPECT_EQ(Model.UseTestSet, c.useTestSet) << c.rows;
    EXPECT_EQ(Model.TestCount, c.testCount) << c.rows;
    EXPECT_EQ(Model.FitCount, c.rows - c.testCount) << c.rows;
    // Every open, with or without a test set, starts the history again with only the initial
    // model.
    EXPECT_EQ(Model.HistCount, 1) << c.rows;
    if (!c.useTestSet) {
      EXPECT_EQ(Model.TestFraction, 0.0f);
      EXPECT_EQ(main.testSetCaptions.back(), false);
    }
  }
}

TEST_F(OpenTest, CancelledDialogChangesNothing) {
  Open(RowsCsv(5));
  const std::string file = Model.LastFileName;
  // An empty answer makes the fake dialog return false, as if it had been cancelled.
  main.dialogAnswer.clear();
  OpenDataSet();
  EXPECT_EQ(Model.LastFileName, file);
  EXPECT_EQ(Model.HistCount, 1);
  // The import window was created only for the first open. A cancelled dialog never gets that far.
  EXPECT_EQ(main.window.created, 1);
}

TEST_F(OpenTest, Reopen) {
  main.choices.xItems = {0};
  main.choices.yItem = 1;
  // Column t holds only text, so the first open warns once about an unusable variable.
  Open("x,y,t\n1,3,a\n2,5,b\n3,8,c\n");
  ASSERT_EQ(main.warnings.size(), 1u);
  const std::string first = Model.LastFileName;

  // The remembered file: no dialog, the last choices, no warnings.
  main.choices.applyChoices = false;
  Model.ReopenRequested = true;
  OpenDataSet();
  // The dialog count is still 1, so the reopen read the remembered file directly.
  EXPECT_EQ(main.dialogs, 1);
  EXPECT_EQ(main.warnings.size(), 1u);
  EXPECT_EQ(Model.YName, "y");
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_FALSE(Model.ReopenRequested);

  // A read that ends early ends the request too.
  main.choices.ok = false;
  Model.ReopenRequested = true;
  OpenDataSet();
  EXPECT_FALSE(Model.ReopenRequested);

  // A remembered kind the dialog does not know: the dialog decides.
  main.choices.ok = true;
  // Filter 7 is not a kind the dialog knows, so the reopen falls back to the dialog, which counts
  // as the second dialog.
  Reader.OpenFilterIndex = 7;
  Model.ReopenRequested = true;
  OpenDataSet();
  EXPECT_EQ(main.dialogs, 2);

  // The remembered file is gone: the dialog; the file chosen there is a new
  // open, with its warnings and without the restored choices.
  std::remove(first.c_str());
  main.choices.applyChoices = true;
  main.dialogAnswer = WriteFile("second.csv", "x,y,t\n1,3,a\n2,5,b\n3,8,c\n");
  Model.ReopenRequested = true;
  const size_t warnings = main.warnings.size();
  OpenDataSet();
  EXPECT_EQ(main.dialogs, 3);
  EXPECT_EQ(Model.LastFileName, main.dialogAnswer);
  EXPECT_EQ(main.warnings.size(), warnings + 1);
}

TEST_F(OpenTest, UnreadableFilesShowOneErrorAndKeepTheDataSet) {
  Open(RowsCsv(5));
  const TMacierz data = Model.VarData;
  // Two workbooks are written with the test writer: in one the sheet's row element is never
  // closed, and in the other a cell points at shared string 7 while only one shared string exists.
  const std::string badXml = WriteFile("bad_xml.xlsx", "");
  xlsx_test::Book book;
  book.sheets[0].sheetData = "<row r=\"1\"><c r=\"A1\"><v>1</v></c>";
  xlsx_test::WriteBook(badXml, book);
  const std::string badIndex = WriteFile("bad_index.xlsx", "");
  book.sheets[0].sheetData = xlsx_test::RowXml(1, xlsx_test::CellXml("A1", "7", "s"));
  book.sharedStrings = {"<t>only</t>"};
  xlsx_test::WriteBook(badIndex, book);
  struct Case {
    const char *name;
    int filter;
    std::string content;
  } cases[] = {
      {"empty.csv", kFilterUsCsv, ""},
      {"noise.xlsx", kFilterXlsx, std::string("PK\x03\x04 garbage \x01\x02\xff", 17)},
      {"noise.xls", kFilterXls, std::string("\xd0\xcf\x11\xe0 garbage", 12)},
      {"gone.csv", kFilterEuCsv, ""},
      {"bad_xml.xlsx", kFilterXlsx, ""},
      {"bad_index.xlsx", kFilterXlsx, ""},
  };
  for (const Case &c : cases) {
    main.errors.clear();
    main.uiStates.clear();
    const std::string name = c.name;
    // gone.csv is never written, so that file is missing. The bad_ workbooks already exist and
    // must not be overwritten with empty content, so only the other cases go through WriteFile.
    main.dialogAnswer = name == "gone.csv"            ? dir.path().toStdString() + "/gone.csv"
                        : name.find("bad_") == 0 ? dir.path().toStdString() + "/" + name
                                                 : WriteFile(c.name, c.content);
    main.dialogFilter = c.filter;
    OpenDataSet();
    EXPECT_EQ(main.errors, (std::vector<std::string>{"Error reading data from file."})) << c.name;
    EXPECT_EQ(Model.VarData, data) << c.name;
    EXPECT_EQ(Model.HistCount, 1) << c.name;
    // EnableUi was never called during a failed open, so the window is never left in the busy
    // state.
    EXPECT_TRUE(main.uiStates.empty()) << c.name << ": never left busy";
    // The decimal separator and the data set's filter remain those of the CSV file in memory, not
    // those of the file that failed.
    EXPECT_EQ(Model.Numbers.DecimalSeparator, '.') << c.name;
    EXPECT_EQ(Reader.DataSetFilterIndex, kFilterUsCsv) << c.name;
  }
}

TEST_F(OpenTest, AFileOfTextOnlyOffersNoVariable) {
  main.choices.ok = false;
  // With no numeric column, one warning names both variables, the window offers no item, and no
  // model enters the history.
  Open("name,city\nAnn,Oslo\nBob,Rome\n");
  EXPECT_TRUE(main.errors.empty());
  EXPECT_EQ(main.warnings, (std::vector<std::string>{
                               "Error reading data from file.\r\nIncorrect data for the variable \"name\", the "
                               "variable \"city\"!\r\n\r\nCheck the data."}));
  EXPECT_TRUE(main.window.items.empty());
  EXPECT_EQ(Model.HistCount, 0);
}

TEST_F(OpenTest, RandomBytesAsCsvGiveTheColumnWarning) {
  std::string noise;
  // Repeatable pseudo-noise with byte values below 251, which also includes line breaks and
  // commas.
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>((i * 7919) % 251);
  main.choices.ok = false;  // nothing usable: the window can only be cancelled
  Open(noise);
  EXPECT_TRUE(main.errors.empty());
  EXPECT_FALSE(main.warnings.empty());
  EXPECT_TRUE(main.window.items.empty());
  EXPECT_EQ(main.window.shown, 1);
}

TEST(RandomDistinctIndicesTest, DrawsDistinctRowsInRange) {
  TTablica rows;
  // Draws 50 distinct rows out of 60. The result has 51 entries: entry 0 is fixed at 0 and the
  // rest are 1-based.
  RandomDistinctIndices(50, 60, rows);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], 0);
  std::vector<int> sorted(rows.begin() + 1, rows.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_GE(sorted.front(), 1);
  EXPECT_LE(sorted.back(), 60);

  // Every open draws anew (the same 100 of 10,000 twice is practically impossible).
  TTablica again;
  RandomDistinctIndices(100, 10000, rows);
  RandomDistinctIndices(100, 10000, again);
  EXPECT_NE(rows, again);
  // Asking for more rows than exist throws instead of looping or repeating rows.
  EXPECT_THROW(RandomDistinctIndices(5, 4, rows), std::invalid_argument);
}

}  // namespace

namespace {

// A workbook written by a spreadsheet library, opened as a user would: the
// numbers carry the start-up separator, whatever their display format.
TEST_F(OpenTest, WorkbookOpensWithItsStoredValues) {
  // The start-up separator ',' differs from the current '.', so the ',' expected after the open
  // shows that a workbook open switches to the start-up separator.
  Model.StartDecimalSeparator = ',';
  Model.Numbers.DecimalSeparator = '.';
  main.dialogAnswer = RENDALYX_TEST_DATA "/input/xlsx/openpyxl_mixed.xlsx";
  main.dialogFilter = kFilterXlsx;
  main.choices.xItems = {1};  // share (shown as a percentage)
  main.choices.yItem = 2;     // fixed (shown with two decimals)
  OpenDataSet();
  ASSERT_TRUE(main.errors.empty()) << main.errors.front();
  // Only x, share and fixed are offered. The variables y, when and sum are refused together in a
  // single warning.
  EXPECT_EQ(main.window.items, (std::vector<std::string>{"x", "share", "fixed"}));
  EXPECT_EQ(main.warnings, (std::vector<std::string>{
                               "Error reading data from file.\r\nIncorrect data for the variable \"y\", the variable "
                               "\"when\", the variable \"sum\"!\r\n\r\nCheck the data."}));
  EXPECT_EQ(Model.Numbers.DecimalSeparator, ',');
  EXPECT_EQ(Model.VarNames[2], "share");
  EXPECT_EQ(Model.YName, "fixed");
  EXPECT_EQ(Model.ObsCount, 3);
  // Index 0 of the literal is unused. The stored fractions 0.25 and 0.125 come through even though
  // the workbook displays them as percentages.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Model.VarData[i][2], (TY{0, 0.25, 0.125, 1}[i])) << i;
  EXPECT_EQ(Model.YValues, (TY{0, 3.14159L, 2, 1234.5}));
  EXPECT_EQ(Model.HistCount, 1);
}

}  // namespace

namespace {

TEST_F(OpenTest, Excel97WorkbookOpensWithItsStoredValues) {
  Model.StartDecimalSeparator = '.';
  main.dialogAnswer = RENDALYX_TEST_DATA "/input/xls/mixed.xls";
  main.dialogFilter = kFilterXls;
  main.choices.xItems = {0};  // x
  main.choices.yItem = 1;     // pct (shown as a percentage)
  OpenDataSet();
  ASSERT_TRUE(main.errors.empty()) << main.errors.front();
  EXPECT_EQ(main.window.items, (std::vector<std::string>{"x", "pct", "fixed"}));
  EXPECT_EQ(Model.ObsCount, 3);
  EXPECT_EQ(Model.YName, "pct");
  EXPECT_EQ(Model.YValues[1], 0.25L);
  // 1/3 arrives through its 16-digit text, not as the nearest long double to 1/3.
  EXPECT_EQ(Model.YValues[3], 0.3333333333333333L) << "16 digits of 1/3";
  EXPECT_EQ(Model.VarData[2][2], 123456789);
  EXPECT_EQ(Model.HistCount, 1);
}

}  // namespace

namespace {

// The Open command while the xls reader waits for a worker that hangs: it
// ends in the error box when the worker falls silent, and at once on Esc;
// either way the data set in memory stays.
TEST_F(OpenTest, AnXlsReadThatHangsEndsInTheErrorBoxOrOnEscAndKeepsTheDataSet) {
  Open(RowsCsv(5));
  const TMacierz data = Model.VarData;
  // The script prints RXW2 and then sleeps. The reader gets its first output and then waits for
  // data that never comes.
  const std::string sleeper = WriteFile("sleeper", "#!/bin/sh\nprintf RXW2\nexec sleep 30\n");
  std::filesystem::permissions(sleeper, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  using std::chrono::milliseconds;
  // The first limit, 400 ms, is the silence limit that ends the first case well under 1.5 s. The
  // 20 s limit is never reached.
  SetXlsWorkerForTests(sleeper, {milliseconds(400), milliseconds(20000)});
  struct Case {
    const char *what;
    int escAtPump;
    std::vector<std::string> errors, informations;
    double atMostSeconds;
  };
  const Case cases[] = {
      {"silent worker", 0, {"Error reading data from file."}, {}, 1.5},
      {"Esc", 3, {}, {"Read data from file aborted by user."}, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    main.errors.clear();
    main.informations.clear();
    main.keyReadPumps = 0;
    main.escAtKeyReadPump = c.escAtPump;
    main.dialogAnswer = RENDALYX_TEST_DATA "/input/xls/mixed.xls";
    main.dialogFilter = kFilterXls;
    const auto start = std::chrono::steady_clock::now();
    OpenDataSet();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), c.atMostSeconds);
    EXPECT_EQ(main.errors, c.errors);
    EXPECT_EQ(main.informations, c.informations);
    EXPECT_EQ(Model.VarData, data);
    EXPECT_EQ(Model.HistCount, 1);
    // Every import window that was created was destroyed again on both paths.
    EXPECT_EQ(main.window.created, main.window.destroyed);
    // The cancel also clears the Esc flag, so a later read does not start out cancelled.
    EXPECT_FALSE(Model.EscPressed);
  }
  // Restores the normal worker so that later tests read xls files with it.
  SetXlsWorkerForTests("");
}

}  // namespace
