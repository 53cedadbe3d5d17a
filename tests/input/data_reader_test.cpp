/*
 * Runs ReadDataFile end to end against the InputTest fixture. That fixture supplies a fake main
 * window `main`, which scripts the dialog's choices and records warnings, progress steps, busy
 * states, message pumps and the window's lists, together with the global Reader and Model. Each
 * test writes a file, often through Read, then checks the stages in order. First the file is
 * loaded, then every column is checked and unusable or constant columns are reported. The
 * selection window follows, and only when its choices come back with OK is the data set built into
 * Model. Later tests check Esc, Reopen, option fallbacks, and that a read which builds nothing
 * leaves Model and the save style as they were.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "engine/model_history.h"
#include "engine/regression.h"
#include "input/read_error.h"
#include "input/read_pump.h"
#include "input/xlsx_writer.h"
#include "input_fixture.h"

namespace {

// n rows of x = 1..n, y = 2x + 1.
std::string LinearCsv(int n, const std::string &header = "x,y\n") {
  // For n = 2 with the default header, the result is "x,y\n1,3\n2,5\n".
  std::string s = header;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "," + std::to_string(2 * i + 1) + "\n";
  return s;
}

using ReaderTest = InputTest;

TEST_F(ReaderTest, EmptyHeadersAreNamedByColumnNumber) {
  // With ok false the window is cancelled, so Read returns false after the lists are filled. The
  // tests can then look at what the window was given.
  main.choices.ok = false;
  EXPECT_FALSE(Read(",x,\n1,2,3\n2,5,7\n3,1,2\n"));
  // Empty header cells are named "var" plus the 1-based column number, so columns 1 and 3 become
  // var1 and var3. The same names reach the window's list.
  EXPECT_EQ(Reader.ColumnNames, (std::vector<std::string>{"var1", "x", "var3"}));
  EXPECT_EQ(main.window.items, (std::vector<std::string>{"var1", "x", "var3"}));
  EXPECT_EQ(main.window.caption, "Input Data [" + dir.path().toStdString() + "/data.csv]");
  EXPECT_EQ(main.window.destroyed, 1);
}

// Text, an empty cell, or a bad number anywhere in a column makes it unusable. All such columns
// share one warning, in file order, while each constant column gets a warning of its own.
TEST_F(ReaderTest, UnusableColumnsAreListedInOneWarning) {
  main.choices.ok = false;
  // a: fine; b: text; c: an empty cell; d: constant; e: fine; f: a number after the bad row is never read.
  EXPECT_FALSE(Read("a,b,c,d,e,f\n1,u,1,4,9,1\n2,2,,4,8,x\n3,3,3,4,7,3\n"));
  ASSERT_EQ(main.warnings.size(), 2u);
  EXPECT_EQ(main.warnings[0],
            "Error reading data from file.\r\nIncorrect data for the variable \"b\", the variable \"c\", "
            "the variable \"f\"!\r\n\r\nCheck the data.");
  EXPECT_EQ(main.warnings[1], "The variable \"d\" is constant!");
  // Only usable columns become list items. ItemColumn maps the item index back to the file column,
  // so item 1 is column 4, e, whose min 7 and max 9 come from its three values.
  EXPECT_EQ(main.window.items, (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(Reader.LastItemIndex, 1);
  EXPECT_EQ(Reader.ItemColumn[0], 0);
  EXPECT_EQ(Reader.ItemColumn[1], 4);
  EXPECT_EQ(Reader.ColumnMin[4], 7);
  EXPECT_EQ(Reader.ColumnMax[4], 9);
  EXPECT_EQ(Reader.ColumnUsable, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST_F(ReaderTest, HeaderOnlyFileHasNoUsableColumn) {
  main.choices.ok = false;
  // A header with no data rows leaves every column without a number, so all are named in the one
  // "Incorrect data" warning and the list stays empty.
  EXPECT_FALSE(Read("p,q\n"));
  ASSERT_EQ(main.warnings.size(), 1u);
  EXPECT_EQ(main.warnings[0],
            "Error reading data from file.\r\nIncorrect data for the variable \"p\", the variable \"q\"!\r\n\r\n"
            "Check the data.");
  EXPECT_TRUE(main.window.items.empty());
}

TEST_F(ReaderTest, OneDataRowMakesEveryColumnConstant) {
  main.choices.ok = false;
  // With one row every numeric column is constant. The text column r is reported first, then p and
  // q in column order.
  EXPECT_FALSE(Read("p,q,r\n1,2,z\n"));
  EXPECT_EQ(main.warnings, (std::vector<std::string>{
                               "Error reading data from file.\r\nIncorrect data for the variable \"r\"!\r\n\r\n"
                               "Check the data.",
                               "The variable \"p\" is constant!", "The variable \"q\" is constant!"}));
  EXPECT_TRUE(main.window.items.empty());
}

TEST_F(ReaderTest, DecimalSeparatorFollowsTheFileStyle) {
  struct Case {
    int filter;
    std::string text;
    bool usable;
  } cases[] = {
      {kFilterEuCsv, "x;y\n1,5;1\n2,5;2\n3;3\n", true},
      {kFilterEuCsv, "x;y\n1.5;1\n2.5;2\n3;3\n", false},
      {kFilterUsCsv, "x,y\n1.5,1\n2.5,2\n3,3\n", true},
  };
  main.choices.ok = false;
  for (const Case &c : cases) {
    Read(c.text, c.filter);
    EXPECT_EQ(Reader.ColumnUsable[0], c.usable) << c.text;
  }
}

TEST_F(ReaderTest, DuplicateNamesStay) {
  main.choices.ok = false;
  // Both columns named "x" stay in the list as they are, with no renaming.
  Read("x,x\n1,4\n2,3\n3,1\n");
  EXPECT_EQ(main.window.items, (std::vector<std::string>{"x", "x"}));
}

TEST_F(ReaderTest, AtMost1001Columns) {
  for (int cols : {1001, 1002}) {
    // Resetting the fake window gives each width its own warnings and counters.
    main = FakeMainWindow{};
    main.choices.ok = false;
    std::string header, row1, row2;
    for (int c = 0; c < cols; ++c) {
      header += (c ? "," : "") + std::string("v");
      row1 += (c ? "," : "") + std::to_string(c);
      row2 += (c ? "," : "") + std::to_string(c + 1);
    }
    // 1001 columns read quietly. 1002 columns are refused with one warning before the busy state
    // is ever set and before the window is shown, though the window is still destroyed.
    EXPECT_FALSE(Read(header + "\n" + row1 + "\n" + row2 + "\n"));
    if (cols == 1001) {
      EXPECT_TRUE(main.warnings.empty());
      EXPECT_EQ(main.window.items.size(), 1001u);
    } else {
      EXPECT_EQ(main.warnings, (std::vector<std::string>{"Too many variables!"}));
      EXPECT_TRUE(main.uiStates.empty()) << "never made busy";
      EXPECT_EQ(main.window.shown, 0);
    }
    EXPECT_EQ(main.window.destroyed, 1);
  }
}

TEST_F(ReaderTest, AWorkbookWiderThan1001ColumnsIsRefused) {
  main.choices.ok = false;
  for (int cols : {1001, 1002, 1500}) {
    main.warnings.clear();
    std::vector<std::string> names(cols, "v");
    // Each column holds 1, 2 and 3, so the only thing that differs between cases is the width.
    std::vector<std::vector<double>> columns(cols, std::vector<double>{1, 2, 3});
    const std::string path = dir.path().toStdString() + "/wide.xlsx";
    WriteNumericXlsx(path, names, columns);
    Reader.OpenFilterIndex = kFilterXlsx;
    ReadDataFile(path);
    const std::vector<std::string> expected =
        cols == 1001 ? std::vector<std::string>{} : std::vector<std::string>{"Too many variables!"};
    EXPECT_EQ(main.warnings, expected) << cols;
  }
}

// 100 rows in 3 columns make 300 steps in all. Each column reports from its second row on, which
// gives 99 reports per column. The first report is 2 of 300, about 1 percent, and the last is 300
// of 300.
TEST_F(ReaderTest, ProgressRunsFromOneToExactlyHundredPercent) {
  main.choices.ok = false;
  std::string s = "a,b,c\n";
  for (int i = 1; i <= 100; ++i) s += std::to_string(i) + "," + std::to_string(i * i) + "," + std::to_string(-i) + "\n";
  Read(s);
  ASSERT_EQ(main.progress.size(), 3u * 99);
  EXPECT_EQ(main.progress.front(), std::make_pair(2.0, 300.0));
  EXPECT_EQ(std::lround(100 * main.progress.front().first / main.progress.front().second), 1);
  EXPECT_EQ(main.progress.back(), std::make_pair(300.0, 300.0));
  // The busy state is set once before the check and cleared once after it. The four pumps come one
  // per column and one after the check.
  EXPECT_EQ(main.uiStates, (std::vector<bool>{false, true}));
  EXPECT_EQ(main.pumps, 4) << "one pass per column and one after the check";
}

TEST_F(ReaderTest, EscTakesEffectAtTheNextColumnsSecondRow) {
  // Esc pressed while column 1 is checked is seen at column 2's message pass.
  main.escAtPump = 2;
  Model.EscPressed = true;  // pressed while loading: cleared when the check starts
  EXPECT_FALSE(Read(LinearCsv(10)));
  EXPECT_EQ(main.progress.size(), 9u + 1u);
  // The abort shows one information message and no warning, clears EscPressed and never shows the
  // window.
  EXPECT_EQ(main.informations, (std::vector<std::string>{"Read data from file aborted by user."}));
  EXPECT_EQ(main.uiStates, (std::vector<bool>{false, true}));
  EXPECT_FALSE(Model.EscPressed);
  EXPECT_EQ(main.window.shown, 0);
  EXPECT_TRUE(main.warnings.empty());
}

TEST_F(ReaderTest, LongReadsKeepTheWindowLiveAndLeaveEscToTheColumnCheck) {
  // Every pump the readers ask for is passed on: one per 64 KiB of a CSV
  // file or of an xlsx sheet, and one per 16,384 rows of the column check.
  // None lets the keys through, so Esc keeps waiting for the column check.
  SetReadPumpInterval(std::chrono::milliseconds(0));
  std::string csv = "x,y\n";
  std::string sheet = xlsx_test::RowXml(1, xlsx_test::CellXml("A1", "x", "inlineStr") +
                                               xlsx_test::CellXml("B1", "y", "inlineStr"));
  // Rows 2 to 40000 give 39999 data rows. Each of the two columns then passes 16384 rows twice,
  // which accounts for the 2 * 2 in the minimum counts.
  for (int r = 2; r <= 40000; ++r) {
    csv += std::to_string(r) + "," + std::to_string(r % 97) + "\n";
    sheet += xlsx_test::RowXml(r, xlsx_test::CellXml("A" + std::to_string(r), std::to_string(r), "") +
                                      xlsx_test::CellXml("B" + std::to_string(r), std::to_string(r % 97), ""));
  }
  xlsx_test::Book book;
  book.sheets[0].sheetData = sheet;
  const std::string xlsx = dir.path().toStdString() + "/big.xlsx";
  xlsx_test::WriteBook(xlsx, book);
  struct Case {
    int filter;
    std::string path;
    int atLeast;
  };
  const Case cases[] = {
      {kFilterUsCsv, WriteFile("big.csv", csv), static_cast<int>(csv.size() >> 16) + 2 * 2},
      {kFilterXlsx, xlsx, static_cast<int>(sheet.size() >> 16) + 2 * 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    main.readPumps = main.keyReadPumps = 0;
    main.choices.ok = false;
    Reader.OpenFilterIndex = c.filter;
    EXPECT_FALSE(ReadDataFile(c.path));
    EXPECT_EQ(main.window.items, (std::vector<std::string>{"x", "y"}));
    EXPECT_GE(main.readPumps, c.atLeast);
    // No pump may let keys through while reading, so Esc is seen only in the column check.
    EXPECT_EQ(main.keyReadPumps, 0);
  }
  // Restores the normal interval so later tests see the usual pump timing.
  SetReadPumpInterval(kReadPumpInterval);
}

TEST_F(ReaderTest, ReopenRestoresChoicesByPositionAndStaysQuiet) {
  // Right after start-up: nothing checked, the first Y item selected.
  main.choices.ok = false;
  Model.ReopenRequested = true;
  Read("a,b,c,t,k\n1,4,2,u,1\n2,3,4,v,1\n3,1,5,w,1\n");
  EXPECT_EQ(main.window.checks, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(main.window.yIndex, 0);
  EXPECT_TRUE(main.warnings.empty()) << "no warnings on Reopen";
  // Reopen reads quietly: the warnings about the text column t and the constant column k are held
  // back, and the flag is cleared after the read.
  EXPECT_FALSE(Model.ReopenRequested);

  // After an OK with Y = c and X = a: Reopen restores both by item position.
  main.choices = WindowChoices{};
  main.choices.xItems = {0};
  main.choices.yItem = 2;
  ASSERT_TRUE(Read("a,b,c\n1,4,2\n2,3,4\n3,1,5\n"));
  EXPECT_EQ(Reader.SavedYIndex, 2);
  main.choices.ok = false;
  Model.ReopenRequested = true;
  // The names differ from the saved read, yet X item 0 and Y item 2 come back, since choices are
  // stored by position.
  Read("p,q,r\n1,4,2\n2,3,4\n3,1,5\n");
  EXPECT_EQ(main.window.checks, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(main.window.yIndex, 2);

  // Fewer usable columns than the saved Y index: no Y, no message.
  Model.ReopenRequested = true;
  // Only two items exist, so saved Y index 2 has no item. The result is no Y, and no message.
  Read("p,q\n1,4\n2,3\n3,1\n");
  EXPECT_EQ(main.window.yIndex, -1);
  EXPECT_TRUE(main.warnings.empty());

  // Each read resizes the saved checks to its column count: what the shorter
  // file had no room for is gone.
  main.choices = WindowChoices{};
  main.choices.xItems = {2};
  main.choices.yItem = 0;
  ASSERT_TRUE(Read("a,b,c\n1,4,2\n2,3,4\n3,1,5\n"));
  main.choices.ok = false;
  // This cancelled two-column read shrinks the saved checks to two entries, so the X check on item
  // 2 is lost before the four-column reopen.
  Read("p,q\n1,4\n2,3\n3,1\n");
  Model.ReopenRequested = true;
  Read("a,b,c,d\n1,4,2,0\n2,3,4,1\n3,1,5,0\n");
  EXPECT_EQ(main.window.checks, (std::vector<bool>{false, false, false, false}));
}

TEST_F(ReaderTest, SavedYIndexIsTheListItemNotTheFileColumn) {
  main.choices.xItems = {0};
  main.choices.yItem = 1;
  // The text column "bad" is left out of the list, so Y item 1 is file column 2, b. The saved
  // index stays 1, the list position.
  ASSERT_TRUE(Read("a,bad,b\n1,u,5\n2,v,3\n3,w,1\n"));
  EXPECT_EQ(Reader.SavedYIndex, 1);
  EXPECT_EQ(Model.YName, "b");
  EXPECT_EQ(Model.VarNames[2], "a");
}

// VarCount is set to 7 before the read only to show that building the data set overwrites it, here
// with 2.
TEST_F(ReaderTest, OkBuildsTheDataSet) {
  main.choices.xItems = {1};
  main.choices.yItem = 0;
  Model.VarCount = 7;  // handed over by the window only now
  Model.AddCombinations = false;
  Model.UseLogLinear = true;
  main.choices.logLinearEnabled = false;
  ASSERT_TRUE(Read("y,x\n10,1\n20,2\n35,3\n"));
  // Two list items give two alpha entries of 0.05. The disabled log-linear box still shows the
  // model's earlier true value.
  EXPECT_EQ(main.window.alphas, (std::vector<double>{0.05, 0.05}));
  EXPECT_TRUE(main.window.okDisabled);
  EXPECT_FALSE(main.window.addCombinations);
  EXPECT_TRUE(main.window.logLinear);
  // The preview holds the header plus three data rows, in two columns.
  EXPECT_EQ(main.window.previewRows, 4);
  EXPECT_EQ(main.window.previewCols, 2);
  EXPECT_EQ(main.resets, 1);
  EXPECT_EQ(Model.ObsCount, 3);
  EXPECT_EQ(Model.ColumnCount, 3);
  EXPECT_EQ(Model.VarCount, 2);
  EXPECT_EQ(Model.FirstCoef, 1);
  EXPECT_EQ(Model.YName, "y");
  EXPECT_EQ(Model.VarNames[2], "x");
  // Row 0 and column 0 stay zero. Column 1 holds 1 for each observation and column 2 the X values.
  // YValues is padded the same way at index 0.
  const TMacierz expected{{0, 0, 0}, {0, 1, 1}, {0, 1, 2}, {0, 1, 3}};
  EXPECT_EQ(Model.VarData, expected);
  EXPECT_EQ(Model.YValues, (TY{0, 10, 20, 35}));
  EXPECT_EQ(Model.YFitted.size(), 4u);
  EXPECT_EQ(main.window.destroyed, 1);
}

TEST_F(ReaderTest, LogLinearTakesTheLogarithmOfY) {
  main.choices.logLinear = true;
  ASSERT_TRUE(Read("y,x\n0,1\n1,2\n7.5,3\n"));
  // Y is replaced by its natural logarithm and renamed "ln(y)". The 0 gives minus infinity with no
  // warning, 1 gives 0 and 7.5 gives log(7.5).
  EXPECT_EQ(Model.YName, "ln(y)");
  EXPECT_EQ(Model.YValues[1], -std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(Model.YValues[2], 0);
  EXPECT_EQ(Model.YValues[3], std::log(7.5L));
  EXPECT_TRUE(main.warnings.empty());

  // A disabled log-linear box means no log-linear model, whatever its tick.
  main.choices.logLinearEnabled = false;
  // With the box disabled its tick is ignored, so Y keeps its name and values.
  ASSERT_TRUE(Read("y,x\n3,1\n1,2\n7.5,3\n"));
  EXPECT_FALSE(Model.UseLogLinear);
  EXPECT_EQ(Model.YName, "y");
}

TEST_F(ReaderTest, TestSetOptions) {
  struct Case {
    bool detecting;
    int size;
    bool useTestSet;
    float fraction;
  } cases[] = {{true, 0, false, 0.0f}, {false, 20, false, 0.0f}, {true, 20, true, 0.2f}, {true, 10, true, 0.1f}};
  for (const Case &c : cases) {
    main.testSetCaptions.clear();
    main.choices.detecting = c.detecting;
    main.choices.testSize = c.size;
    ASSERT_TRUE(Read(LinearCsv(5)));
    EXPECT_EQ(Model.UseTestSet, c.useTestSet);
    EXPECT_EQ(Model.TestFraction, c.fraction);
    // The test-set caption is set once per read, to whether a test set is used.
    EXPECT_EQ(main.testSetCaptions, (std::vector<bool>{c.useTestSet}));
  }
}

TEST_F(ReaderTest, OptionsAreTakenOnOkOrFallBack) {
  main.choices.searchLevel = 1;
  main.choices.heuristics = false;
  main.choices.alpha = 0.01;
  main.choices.combinationsEnabled = false;
  main.choices.combinations = true;
  main.choices.firstCoef = 2;
  // Each option is taken from the window on OK. Combinations stay ticked even though their box is
  // disabled.
  ASSERT_TRUE(Read(LinearCsv(5)));
  EXPECT_EQ(Model.SearchLevel, 1);
  EXPECT_FALSE(Model.UseHeuristics);
  EXPECT_EQ(Model.Alpha, 0.01);
  EXPECT_FALSE(Model.AddCombinationsEnabled);
  EXPECT_TRUE(Model.AddCombinations);
  EXPECT_EQ(Model.FirstCoef, 2);

  // A control that cannot be read: the safe options, fast search included.
  main.choices = WindowChoices{};
  // When the search level cannot be read, every option falls back together: fast search, alpha
  // 0.05, no test set, heuristics on and no log-linear model, whatever else the window held.
  main.choices.failOnSearchLevel = true;
  main.choices.alpha = 0.2;
  main.choices.detecting = true;
  main.choices.logLinear = true;
  ASSERT_TRUE(Read(LinearCsv(5)));
  EXPECT_EQ(Model.SearchLevel, 0);
  EXPECT_EQ(Model.Alpha, 0.05);
  EXPECT_FALSE(Model.UseTestSet);
  EXPECT_EQ(Model.TestFraction, 0.0f);
  EXPECT_TRUE(Model.UseHeuristics);
  EXPECT_FALSE(Model.UseLogLinear);
  EXPECT_EQ(Model.ObsCount, 5) << "the data set is built all the same";
}

// A read that builds nothing leaves everything in memory as it was.
TEST_F(ReaderTest, ReadWithoutOkChangesNothing) {
  main.choices.xItems = {0};
  main.choices.yItem = 1;
  main.choices.alpha = 0.1;
  Reader.OpenFilterIndex = kFilterEuCsv;
  // An EU read with X, Y and alpha 0.1 is built, fitted and added to the history, giving the state
  // each case below must leave alone.
  ASSERT_TRUE(ReadDataFile(WriteFile("eu.csv", "x;y\n1,5;2\n2,5;4,5\n3;7\n")));
  FitModel(true);
  AddToHistory();
  const ModelState before = Model;
  ASSERT_EQ(Model.Numbers.DecimalSeparator, ',');
  std::string wide = "a";
  // "a" plus 1500 ",b" makes 1501 columns, past the 1001 limit.
  for (int c = 0; c < 1500; ++c) wide += ",b";

  struct Case {
    const char *what;
    std::string content;
    int escAtPump;
    bool ok;
    bool throws;
  } cases[] = {
      {"cancel", LinearCsv(5), 0, false, false},
      {"Esc", LinearCsv(5), 1, true, false},
      {"too many columns", wide + "\n" + wide + "\n", 0, true, false},
      {"unreadable workbook", "not a workbook", 0, true, true},
  };
  for (const Case &c : cases) {
    main = FakeMainWindow{};
    main.choices.ok = c.ok;
    main.escAtPump = c.escAtPump;
    // Only the workbook case uses the xlsx filter, so reading plain text as a workbook throws. The
    // others are US CSV reads, which would change the decimal style if they reached the build.
    Reader.OpenFilterIndex = c.throws ? kFilterXlsx : kFilterUsCsv;
    const std::string path = WriteFile("other.csv", c.content);
    if (c.throws)
      EXPECT_THROW(ReadDataFile(path), FileReadError) << c.what;
    else
      EXPECT_FALSE(ReadDataFile(path)) << c.what;
    // No reset, a balanced window count and an unchanged Model show that nothing was built. The EU
    // filter, separator and ';' save delimiter survive each failure.
    EXPECT_EQ(main.resets, 0) << c.what;
    EXPECT_EQ(main.window.destroyed, main.window.created) << c.what;
    EXPECT_EQ(Model.VarData, before.VarData) << c.what;
    EXPECT_EQ(Model.YValues, before.YValues) << c.what;
    EXPECT_EQ(Model.ObsCount, before.ObsCount) << c.what;
    EXPECT_EQ(Model.VarCount, before.VarCount) << c.what;
    EXPECT_EQ(Model.FirstCoef, before.FirstCoef) << c.what;
    EXPECT_EQ(Model.HistCount, 1) << c.what;
    EXPECT_EQ(Model.Alpha, 0.1) << c.what;
    EXPECT_EQ(Model.Numbers.DecimalSeparator, ',') << c.what;
    EXPECT_EQ(Reader.DataSetFilterIndex, kFilterEuCsv) << c.what;
    EXPECT_EQ(SaveDelimiterForDataSet(), ';') << c.what << ": a US read that failed must not make EU data save with ','";
    EXPECT_FALSE(Model.ReopenRequested) << c.what;
  }
}

TEST_F(ReaderTest, SavesFollowTheStyleOfTheDataSetInMemory) {
  struct Case {
    int filter;
    char startSeparator;
    std::string content;
    char delimiter;
  } cases[] = {
      {kFilterEuCsv, '.', "x;y\n1;2\n2;5\n3;4\n", ';'},
      {kFilterUsCsv, ',', LinearCsv(3), ','},
  };
  for (const Case &c : cases) {
    // The start separator differs from the file style, yet the save delimiter follows the filter
    // of the data set that was read.
    Model.StartDecimalSeparator = c.startSeparator;
    main.choices.xItems = {0};
    main.choices.yItem = 1;
    ASSERT_TRUE(Read(c.content, c.filter));
    EXPECT_EQ(SaveDelimiterForDataSet(), c.delimiter);
  }
}

// The same measurements saved by a spreadsheet in the two CSV styles: quoted
// names holding the delimiter, an empty line, a line break inside quotes.
TEST_F(ReaderTest, BothCsvStylesGiveTheSameDataSet) {
  // RENDALYX_TEST_DATA is a string literal, so it joins the rest of the path at compile time.
  const std::string dataDir = RENDALYX_TEST_DATA "/input/csv/";
  main.choices.xItems = {0};
  main.choices.yItem = 1;
  // Each file is paired with its filter and the decimal separator the read must leave in Model.
  for (auto [file, filter, separator] : {std::tuple{"eu_style.csv", kFilterEuCsv, ','},
                                         std::tuple{"us_style.csv", kFilterUsCsv, '.'}}) {
    main.warnings.clear();
    Reader.OpenFilterIndex = filter;
    ASSERT_TRUE(ReadDataFile(dataDir + file)) << file;
    EXPECT_EQ(Model.Numbers.DecimalSeparator, separator);
    // Quoted names keep the delimiter, as in "Load; N". The empty line and the line break inside
    // quotes yield 4 observations in either style, with the same X and Y values.
    EXPECT_EQ(Reader.ColumnNames, (std::vector<std::string>{"Time [s]", "Load; N", "note"})) << file;
    EXPECT_EQ(main.warnings.size(), 1u) << "the note column is text";
    EXPECT_EQ(Model.YName, "Load; N");
    EXPECT_EQ(Model.ObsCount, 4) << file;
    EXPECT_EQ(Model.VarData, (TMacierz{{0, 0, 0}, {0, 1, 0.5}, {0, 1, 1}, {0, 1, 1.5}, {0, 1, 2}})) << file;
    EXPECT_EQ(Model.YValues, (TY{0, 12.25, 14.5, 17.125, 19.75})) << file;
  }
}

TEST_F(ReaderTest, ACsvFileThatIsNotUtf8IsReadAsWindows1252) {
  // Written by a Western European spreadsheet program: the names must reach
  // the lists as proper text, not as broken UTF-8.
  const std::vector<std::string> names = {"Temperatur (\u00b0C)", "Druck \u00b5bar \u00e4\u00f6\u00fc", "Bemerkung"};
  main.choices.ok = false;
  Reader.OpenFilterIndex = kFilterEuCsv;
  // The file fails the UTF-8 check, so its bytes are read as Windows-1252 and converted. The text
  // column "Bemerkung" is unusable, leaving two items, while the preview still shows its cells
  // converted.
  EXPECT_FALSE(ReadDataFile(std::string(RENDALYX_TEST_DATA) + "/input/csv/latin1_eu.csv"));
  EXPECT_EQ(Reader.ColumnNames, names);
  EXPECT_EQ(main.window.items, (std::vector<std::string>{names[0], names[1]}));
  ASSERT_EQ(main.window.preview.size(), 4u);
  EXPECT_EQ(main.window.preview[1][2], "Gr\u00f6\u00dfe");
  EXPECT_EQ(main.window.preview[3][2], "\u20ac 5");

  // The same names in UTF-8, with and without a byte-order mark, as they are.
  const std::string utf8 = names[0] + ";" + names[1] + ";" + names[2] + "\n1;2;a\n2;3;b\n";
  // With and without the byte-order mark, the UTF-8 names come out unchanged; the mark never
  // reaches the first name.
  for (const std::string &bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
    EXPECT_FALSE(Read(bom + utf8, kFilterEuCsv));
    EXPECT_EQ(Reader.ColumnNames, names) << bom.size();
  }
}

TEST_F(ReaderTest, WhenTheTableLoaderFailsTheFallbackLoaderReadsTheFile) {
  // The quote at the end is never closed: the table loader refuses the file
  // and the fallback loader reads it, empty line included.
  main.choices.ok = false;
  for (int filter : {kFilterEuCsv, kFilterUsCsv}) {
    const char d = filter == kFilterEuCsv ? ';' : ',';
    // The text is written with ';' and each one is swapped for the filter's delimiter, so both
    // styles read the same cells.
    std::string text = "x;y\n1;2\n\n3;4\n5;\"6";
    for (char &ch : text)
      if (ch == ';') ch = d;
    main.warnings.clear();
    EXPECT_FALSE(Read(text, filter)) << filter;
    EXPECT_EQ(main.window.preview, (std::vector<std::vector<std::string>>{
                                       {"x", "y"}, {"1", "2"}, {"", ""}, {"3", "4"}, {"5", "6"}}))
        << filter;
    // The empty line becomes a row of empty cells, and an empty cell makes a column unusable, so x
    // and y share the single warning.
    ASSERT_EQ(main.warnings.size(), 1u) << "the empty row makes both columns unusable";
    EXPECT_NE(main.warnings[0].find("the variable \"x\", the variable \"y\"!"), std::string::npos);
  }
}

TEST_F(ReaderTest, MissingOrEmptyFilesAreReadErrors) {
  const std::string missing = dir.path().toStdString() + "/gone.csv";
  for (int filter : {kFilterEuCsv, kFilterUsCsv, kFilterXlsx, kFilterXls}) {
    Reader.OpenFilterIndex = filter;
    // A missing file and an empty file both throw, whatever the filter.
    EXPECT_THROW(ReadDataFile(missing), FileReadError) << filter;
    EXPECT_THROW(ReadDataFile(WriteFile("empty", "")), FileReadError) << filter;
  }
  Reader.OpenFilterIndex = 7;
  // Filter 7 matches no reader, so even a valid CSV file is refused with FileReadError, and every
  // window created is destroyed.
  EXPECT_THROW(ReadDataFile(WriteFile("data.csv", LinearCsv(3))), FileReadError);
  EXPECT_EQ(main.window.destroyed, main.window.created);
}

}  // namespace
