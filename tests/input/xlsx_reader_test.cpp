/*
 * Tests ReadXlsxFile against workbooks built in memory with the xlsx_test helpers, against a
 * fixture saved by openpyxl, and against files damaged by hand. Most tests fill a Book, write it
 * into the fixture's temporary directory and read it back into a CellTable. They then compare
 * whole grids through Cells, or single cells through Cell(column, row). Other tests take the
 * package parts from BookParts, edit one part's text and zip them with WriteZip, to reach layouts
 * that WriteBook does not produce. Every failure must surface as FileReadError and must leave the
 * caller's grid untouched.
 */
#include "input/xlsx_reader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "input/number_text.h"
#include "input/read_error.h"
#include "input/xlsx_writer.h"

using xlsx_test::Book;
using xlsx_test::CellXml;
using xlsx_test::RowXml;

namespace {

// Directory of the checked-in fixture workbooks under the RENDALYX_TEST_DATA root; the trailing
// slash lets a file name be appended directly.
const std::string kFixtures = std::string(RENDALYX_TEST_DATA) + "/input/xlsx/";

// Each test gets a fresh QTemporaryDir, so files written by one test never reach another; the
// groups below only alias this fixture under their own names.
class XlsxTest : public ::testing::Test {
 protected:
  // The same name always maps to the same file, so writing it again within a test replaces the
  // earlier file.
  std::string Path(const std::string &name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

  // Writes the book and reads it back.
  CellTable Read(const Book &book, char separator = '.') {
    // Every call reuses book.xlsx, so reads inside a loop overwrite the previous case; the
    // separator is the decimal mark for number text, e.g. ',' turns 8.8 into "8,8".
    const std::string file = Path("book.xlsx");
    xlsx_test::WriteBook(file, book);
    CellTable grid;
    ReadXlsxFile(file, grid, separator);
    return grid;
  }

  // Only the first sheet's sheetData changes; every other part keeps the Book defaults.
  CellTable ReadSheetData(const std::string &sheetData, char separator = '.') {
    Book book;
    book.sheets[0].sheetData = sheetData;
    return Read(book, separator);
  }

  // Cell takes (column, row), so cells[r][c] is Cell(c, r); each row gets ColCount entries, so a
  // short row appears padded with "" and the expected tables must carry that padding.
  static std::vector<std::vector<std::string>> Cells(const CellTable &grid) {
    std::vector<std::vector<std::string>> cells(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int c = 0; c < grid.ColCount(); ++c) cells[r].emplace_back(grid.Cell(c, r));
    return cells;
  }

  QTemporaryDir dir_;
};

// Reads the file as raw bytes; a missing file gives an empty string.
std::string ReadBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps zip bytes from any newline translation.
void WriteBytes(const std::string &file, const std::string &bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Wraps the cell XML in a row numbered 1, which is enough for tests that look only at A1.
std::string Single(const std::string &cell) { return RowXml(1, cell); }

// ---------------------------------------------------------------------------

using XlsxFixture = XlsxTest;

TEST_F(XlsxFixture, OpenpyxlWorkbookReadsActiveSheetCellByCell) {
  // Written by openpyxl: inline strings, formulas without cached values, the
  // second of two sheets active, 8.8 stored as 8.800000000000001.
  CellTable grid;
  ReadXlsxFile(kFixtures + "openpyxl_mixed.xlsx", grid, '.');
  // The existing comment bears out three things here: 8.800000000000001 shows as 8.8, formulas
  // without a cached value read as empty, and each date cell shows in its own display format.
  const std::vector<std::vector<std::string>> expected = {
      {"x", "y", "share", "fixed", "when", "sum"},
      {"8.8", "0.1", "0.25", "3.14159", "2021-03-14", ""},
      {"1", "", "0.125", "2", "29.02.2000 10:30", ""},
      {"-2.5", "1e-07", "1", "1234.5", "12/31/1999", "label"},
  };
  EXPECT_EQ(Cells(grid), expected);

  // Reading into the same grid replaces its content; only number texts change with the ','
  // separator, while texts and dates stay as they were.
  ReadXlsxFile(kFixtures + "openpyxl_mixed.xlsx", grid, ',');
  EXPECT_EQ(grid.Cell(0, 1), "8,8");
  EXPECT_EQ(grid.Cell(3, 1), "3,14159");
  EXPECT_EQ(grid.Cell(0, 3), "-2,5");
}

// ---------------------------------------------------------------------------

using XlsxStrings = XlsxTest;

TEST_F(XlsxStrings, SharedAndInlineTextsJoinRunsAndDropPhoneticGuides) {
  Book book;
  // Each entry is the inner XML of one <si>, and its position is the index a t="s" cell names;
  // _x000D_ becomes a carriage return, while _x005F_ escapes the underscore so "_x0041_" stays
  // literal.
  book.sharedStrings = {
      "<t>plain</t>",
      "<r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> and </t></r><r><t>more</t></r>",
      "<t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/>",
      "<t>line_x000D_break _x005F_x0041_</t>",
      "<t>a &amp; b &lt;c&gt;</t>",
  };
  // Inline runs join as shared ones do and the rPh run is dropped; B2 shows that leading and
  // trailing spaces of an inline text are kept.
  book.sheets[0].sheetData =
      RowXml(1, CellXml("A1", "0", "s") + CellXml("B1", "1", "s") + CellXml("C1", "2", "s") +
                    CellXml("D1", "3", "s") + CellXml("E1", "4", "s")) +
      RowXml(2, "<c r=\"A2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r>"
                "<rPh><t>skip</t></rPh></is></c>" +
                    CellXml("B2", " spaced ", "inlineStr"));
  const CellTable grid = Read(book);
  // Row 2 is padded to the five columns of row 1.
  const std::vector<std::vector<std::string>> expected = {
      {"plain", "bold and more", "東京", "line\rbreak _x0041_", "a & b <c>"},
      {"inline", " spaced ", "", "", ""},
  };
  EXPECT_EQ(Cells(grid), expected);
}

TEST_F(XlsxStrings, SharedStringsAreReadUpToTheLastOneTheSheetNames) {
  const std::string longText(40, 'L');
  Book book;
  // The highest index any cell names is 2, so the reader needs the strings only up to the third;
  // the fourth is replaced below with XML that would fail to parse.
  book.sharedStrings = {"<t>short</t>", "<t>" + longText + "</t>", "<t></t>", "<t>unused</t>"};
  // Cells that name the empty string add no rows or columns; a long string
  // shows alike in every cell that names it.
  book.sheets[0].sheetData = RowXml(1, CellXml("A1", "0", "s") + CellXml("B1", "1", "s") + CellXml("C1", "2", "s")) +
                             RowXml(2, CellXml("A2", "1", "s") + CellXml("B2", "7")) +
                             RowXml(3, CellXml("A3", "2", "s") + CellXml("D3", "2", "s"));
  // The parts are edited after BookParts, because a Book can only hold well-formed strings.
  auto parts = xlsx_test::BookParts(book);
  for (auto &part : parts)
    if (part.first == "xl/sharedStrings.xml") {
      // What follows the last string the sheet names is not read.
      const auto at = part.second.find("<si><t>unused");
      ASSERT_NE(at, std::string::npos);
      // Everything from the fourth <si> to the end of the part is replaced: the <t> is left
      // unclosed and </sst> is gone, so the read fails if it goes that far.
      part.second.replace(at, std::string::npos, "<si><t>broken</si>");
    }
  const std::string file = Path("shared.xlsx");
  xlsx_test::WriteZip(file, parts);
  CellTable grid;
  ReadXlsxFile(file, grid, '.');
  // C1 and both cells of row 3 name the empty string, so the grid ends at two rows and two
  // columns; B2 is the plain number 7.
  const std::vector<std::vector<std::string>> expected = {{"short", longText}, {longText, "7"}};
  EXPECT_EQ(Cells(grid), expected);
}

// ---------------------------------------------------------------------------

using XlsxNumbers = XlsxTest;

TEST_F(XlsxNumbers, StoredValueWhateverTheDisplayFormat) {
  struct Case {
    std::string stored;
    int numFmtId;  // 0 general, 2 "0.00", 4 "#,##0.00", 10 "0.00%", 11 "0.00E+00", 164 custom "0.0%"
    char separator;
    std::string expected;
  };
  // The display format never changes the text: numbers come out in short round-trip form (1e20
  // gives "1e+20", 0.000001 gives "1e-06", 18 digits shrink to 16 significant ones); outer spaces
  // are trimmed; text that is not a number, and 1e999, which overflows a double, are kept
  // verbatim.
  const std::vector<Case> cases = {
      {"8.8", 0, '.', "8.8"},
      {"8.8000000000000007", 0, '.', "8.8"},
      {"0.1", 0, '.', "0.1"},
      {"1e20", 0, '.', "1e+20"},
      {"123456789012345678", 0, '.', "1.234567890123457e+17"},
      {"-0.5", 0, '.', "-0.5"},
      {"-0.5", 0, ',', "-0,5"},
      {"8.8", 0, ',', "8,8"},
      {"0.25", 10, '.', "0.25"},
      {"0.125", 164, ',', "0,125"},
      {"3.14159", 2, '.', "3.14159"},
      {"1234567.891", 4, '.', "1234567.891"},
      {"0.000123", 11, '.', "0.000123"},
      {"0.000001", 0, '.', "1e-06"},
      {" 42 ", 0, '.', "42"},
      {"not a number", 0, '.', "not a number"},
      {"1e999", 0, '.', "1e999"},
  };
  Book book;
  book.numFmts = {{164, "0.0%"}};
  // The position in cellXfs is the style index a cell's s attribute names, and the value is that
  // style's numFmtId; e.g. style 5 uses the custom format 164.
  book.cellXfs = {0, 2, 4, 10, 11, 164};
  // Maps a format id back to its style index by position: 0 gives 0 and 164 gives 5; -1 is
  // returned for an id not listed, which no case uses.
  auto styleOf = [&book](int id) {
    for (std::size_t i = 0; i < book.cellXfs.size(); ++i)
      if (book.cellXfs[i] == id) return static_cast<int>(i);
    return -1;
  };
  for (const Case &c : cases) {
    // Names the failing case, since the loop reuses one Book for every case.
    SCOPED_TRACE(c.stored + " format " + std::to_string(c.numFmtId) + " separator " + c.separator);
    book.sheets[0].sheetData = Single(CellXml("A1", c.stored, "", styleOf(c.numFmtId)));
    const CellTable grid = Read(book, c.separator);
    // A single numeric cell must give exactly one row and one column before its text is checked.
    ASSERT_EQ(grid.RowCount(), 1);
    ASSERT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.Cell(0, 0), c.expected);
  }
}

TEST_F(XlsxNumbers, StyleIndexBeyondTheStylesReadsAsPlainNumber) {
  // A style the workbook does not define, or no styles part at all: the
  // cell is read by its stored value.
  Book book;
  // Style 7, an index too large for any integer, and a non-numeric index all fall outside the
  // defined styles; each cell still reads by its stored value.
  book.sheets[0].sheetData =
      Single(CellXml("A1", "2.5", "", 7) + "<c r=\"B1\" s=\"99999999999999999999\"><v>3.5</v></c>" +
             "<c r=\"C1\" s=\"x\"><v>4.5</v></c>");
  EXPECT_EQ(Cells(Read(book)), (std::vector<std::vector<std::string>>{{"2.5", "3.5", "4.5"}}));
  // Without a styles part, style 1 gives no format, so serial 44269 shows as a number rather than
  // the date that format 14 gives it in the date cases.
  book.stylesPart = false;
  book.sheets[0].sheetData = Single(CellXml("A1", "44269", "", 1));
  EXPECT_EQ(Read(book).Cell(0, 0), "44269");
}

// ---------------------------------------------------------------------------

using XlsxDates = XlsxTest;

TEST_F(XlsxDates, DateAndTimeFormatsShowTheDate) {
  struct Case {
    int numFmtId;      // built-in id, or 164 for `code`
    std::string code;  // custom format code
    std::string serial;
    bool date1904;
    std::string expected;
  };
  // The integer part of a serial counts days and the fraction the time of day, e.g. 44269.5 with
  // id 22 gives "3/14/2021 12:00"; serial 60 is the 1900-02-29 of the 1900 system, and date1904
  // moves serial 0 to 1904-01-01; elapsed formats ([h] in id 46, [mm]) run past 23 and 59, so 1.5
  // days gives 36:00:00.
  const std::vector<Case> cases = {
      {14, "", "44269", false, "3/14/2021"},
      {22, "", "44269.5", false, "3/14/2021 12:00"},
      {15, "", "44269", false, "14-Mar-21"},
      {17, "", "44269", false, "Mar-21"},
      {18, "", "0.75", false, "6:00 PM"},
      {19, "", "0.0000116", false, "12:00:01 AM"},
      {20, "", "0.2923611", false, "7:01"},
      {21, "", "0.999999", false, "0:00:00"},  // rounds to the next day
      {45, "", "0.0006944", false, "01:00"},
      {46, "", "1.5", false, "36:00:00"},
      {47, "", "0.0000121", false, "00:01.0"},
      {164, "yyyy-mm-dd", "1", false, "1900-01-01"},
      {164, "yyyy-mm-dd", "59", false, "1900-02-28"},
      {164, "yyyy-mm-dd", "60", false, "1900-02-29"},
      {164, "yyyy-mm-dd", "61", false, "1900-03-01"},
      {164, "yyyy-mm-dd", "2958465", false, "9999-12-31"},
      {164, "yyyy-mm-dd", "0", true, "1904-01-01"},
      {164, "yyyy-mm-dd", "42807", true, "2021-03-14"},
      {164, "dd.mm.yyyy hh:mm:ss", "36585.4375", false, "29.02.2000 10:30:00"},
      {164, "[Red]dddd, mmmm d, yyyy", "44269", false, "Sunday, March 14, 2021"},
      {164, "[$-409]ddd mmm d, yy;@", "44269", false, "Sun Mar 14, 21"},
      {164, "[$-F400]h:mm:ss\\ AM/PM", "0.5", false, "12:00:00 PM"},
      {164, "yyyy\"年\"m\"月\"d\"日\"", "44269", false, "2021年3月14日"},
      {164, "h \"h\" mm \"min\"", "0.5208333", false, "12 h 30 min"},
      {164, "[mm]:ss", "0.0416667", false, "60:00"},
      {164, "mmmmm", "44269", false, "M"},
      // An escaped character beyond ASCII is taken whole.
      {164, "dd.mm.yyyy_€", "44269", false, "14.03.2021 "},
      {164, "dd.mm.yyyy*€", "44269", false, "14.03.2021"},
      {164, "yyyy\\€_€", "44269", false, "2021€ "},
      // A spreadsheet's format holds 255 characters; a longer one is general.
      {164, "\"" + std::string(249, 'x') + "\"yyyy", "44269", false, std::string(249, 'x') + "2021"},
      {164, "\"" + std::string(250, 'x') + "\"yyyy", "44269", false, "44269"},
      // Not dates: quoted or escaped letters, colours, currencies.
      {164, "0.00\"h\"", "1.5", false, "1.5"},
      {164, "0.0\\d", "1.5", false, "1.5"},
      {164, "[Blue]#,##0.00;[Red]-#,##0.00", "1.5", false, "1.5"},
      {164, "#,##0.00 [$€-407]", "1.5", false, "1.5"},
      // No date to show: the stored number.
      {14, "", "-1", false, "-1"},
      {14, "", "2958466", false, "2958466"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.numFmtId) + " " + c.code + " " + c.serial);
    Book book;
    book.date1904 = c.date1904;
    // Only id 164 needs a numFmts entry; the built-in ids depend on the reader's own table.
    if (c.numFmtId == 164) book.numFmts = {{164, c.code}};
    // Style index 1 carries the format under test, and index 0 stays general.
    book.cellXfs = {0, c.numFmtId};
    book.sheets[0].sheetData = Single(CellXml("A1", c.serial, "", 1));
    EXPECT_EQ(Read(book).Cell(0, 0), c.expected);
  }
}

TEST_F(XlsxDates, OnlyCellXfsChooseTheFormat) {
  // The <xf> entries of cellStyleXfs are not cell styles; a custom format
  // may redefine a built-in id.
  Book book;
  // A1 uses style 0 (general) and keeps the serial; B1 uses style 1, whose id 14 is redefined as
  // yyyy-mm-dd, so it shows 2021-03-14 instead of the built-in 3/14/2021.
  book.cellXfs = {0, 14};
  book.numFmts = {{14, "yyyy-mm-dd"}};
  book.sheets[0].sheetData = Single(CellXml("A1", "44269", "", 0) + CellXml("B1", "44269", "", 1));
  EXPECT_EQ(Cells(Read(book)), (std::vector<std::vector<std::string>>{{"44269", "2021-03-14"}}));
}

// ---------------------------------------------------------------------------

using XlsxCellTypes = XlsxTest;

TEST_F(XlsxCellTypes, FormulasBooleansErrorsAndStoredTexts) {
  const std::string sheetData = Single(
      CellXml("A1", "3.5", "", -1, "1+2.5") +       // cached number
      CellXml("B1", "ab", "str", -1, "\"a\"&\"b\"") +  // cached text
      CellXml("C1", "", "", -1, "SUM(A1:A9)") +     // no cached value
      CellXml("D1", "1", "b") + CellXml("E1", "0", "b") + CellXml("F1", "#DIV/0!", "e", -1, "1/0") +
      CellXml("G1", "2021-03-14T10:30:00", "d") + CellXml("H1", "", "s") + CellXml("I1", "x<y", "str"));
  // The cached value is shown and the formula text never is: booleans read as TRUE or FALSE, error
  // and ISO date texts pass through unchanged, a t="s" cell with no index reads as empty, and only
  // the number 3.5 takes the ',' separator.
  const CellTable grid = ReadSheetData(sheetData, ',');
  const std::vector<std::vector<std::string>> expected = {
      {"3,5", "ab", "", "TRUE", "FALSE", "#DIV/0!", "2021-03-14T10:30:00", "", "x<y"}};
  EXPECT_EQ(Cells(grid), expected);
}

// ---------------------------------------------------------------------------

using XlsxLayout = XlsxTest;

TEST_F(XlsxLayout, GridStartsAtA1WhereverTheCellsStart) {
  // The grid always starts at A1: C5 lands at column 2, row 4 (zero-based), and E7 makes the grid
  // seven rows by five columns; the gap before the data is empty cells.
  const CellTable grid =
      ReadSheetData(RowXml(5, CellXml("C5", "1") + CellXml("D5", "2")) + RowXml(7, CellXml("E7", "3")));
  ASSERT_EQ(grid.RowCount(), 7);
  ASSERT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.Cell(2, 4), "1");
  EXPECT_EQ(grid.Cell(3, 4), "2");
  EXPECT_EQ(grid.Cell(4, 6), "3");
  EXPECT_EQ(grid.Cell(0, 0), "");
  EXPECT_EQ(grid.Cell(4, 4), "");
}

TEST_F(XlsxLayout, AnActiveChartSheetGivesTheFirstWorksheet) {
  Book book;
  book.sheets = {{"Chart", Single(CellXml("A1", "1"))}, {"Data", Single(CellXml("A1", "2"))}};
  book.activeTab = 0;
  auto parts = xlsx_test::BookParts(book);
  for (auto &part : parts)
    if (part.first == "xl/_rels/workbook.xml.rels") {
      // Only the first sheet's relationship type changes to chartsheet, and its target is kept;
      // with activeTab 0 pointing at that chart sheet, the reader falls back to the first
      // worksheet and reads "Data".
      const std::string worksheet = "/worksheet\" Target=\"worksheets/sheet1.xml";
      const auto at = part.second.find(worksheet);
      ASSERT_NE(at, std::string::npos);
      part.second.replace(at, worksheet.size(), "/chartsheet\" Target=\"worksheets/sheet1.xml");
    }
  const std::string file = Path("chart.xlsx");
  xlsx_test::WriteZip(file, parts);
  CellTable grid;
  ReadXlsxFile(file, grid, '.');
  EXPECT_EQ(grid.Cell(0, 0), "2");
}

TEST_F(XlsxLayout, CellsAndRowsWithoutReferenceFollowThePreviousOne) {
  // Rows written with number 0 and cells with an empty reference carry no position: the first row
  // becomes row 1 and its cells A and B; in row 3, the unnamed cell before C3 becomes A3 and the
  // one after it D3; the unnumbered row after row 3 becomes row 4.
  const CellTable grid = ReadSheetData(RowXml(0, CellXml("", "a", "inlineStr") + CellXml("", "b", "inlineStr")) +
                                       RowXml(3, CellXml("", "1") + CellXml("C3", "2") + CellXml("", "3")) +
                                       RowXml(0, CellXml("B4", "4")));
  const std::vector<std::vector<std::string>> expected = {
      {"a", "b", "", ""}, {"", "", "", ""}, {"1", "", "2", "3"}, {"", "4", "", ""}};
  EXPECT_EQ(Cells(grid), expected);
}

TEST_F(XlsxLayout, ActiveTabChoosesTheSheet) {
  Book book;
  book.sheets = {{"One", Single(CellXml("A1", "1"))}, {"Two", Single(CellXml("A1", "2"))},
                 {"Three", Single(CellXml("A1", "3"))}};
  struct Case {
    int activeTab;
    std::string expected;
  };
  // Indexes -1, 3 and 99 name no sheet, so each of them falls back to the first sheet.
  for (const Case &c : {Case{-1, "1"}, Case{0, "1"}, Case{1, "2"}, Case{2, "3"}, Case{3, "1"}, Case{99, "1"}}) {
    SCOPED_TRACE(c.activeTab);
    book.activeTab = c.activeTab;
    EXPECT_EQ(Read(book).Cell(0, 0), c.expected);
  }
}

TEST_F(XlsxLayout, EmptyFormattedCellsAllocateNothing) {
  // A formatted but empty cell at the sheet's last position and empty values
  // further out do not widen the grid.
  Book book;
  book.cellXfs = {0, 2};
  // Row 1 and the values of row 2 set the size; Z2 has a style but no value, K9 caches an empty
  // formula result, L9 is an empty inline string, and XFD1048576 is a styled empty element, so
  // none of them may widen the grid.
  book.sheets[0].sheetData = RowXml(1, CellXml("A1", "x", "inlineStr") + CellXml("B1", "y", "inlineStr")) +
                             RowXml(2, CellXml("A2", "1") + CellXml("B2", "2") + CellXml("Z2", "", "", 1)) +
                             RowXml(9, CellXml("K9", "", "str", -1, "\"\"") + CellXml("L9", "", "inlineStr")) +
                             RowXml(1048576, "<c r=\"XFD1048576\" s=\"1\"/>");
  const CellTable grid = Read(book);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.ColCount(), 2);
}

TEST_F(XlsxLayout, CellsBeyondTheColumnCapAreNotStored) {
  // ColumnName takes the zero-based column index, so `last` is the rightmost column still kept and
  // `far` lies beyond the cap.
  const std::string far = xlsx_test::ColumnName(4999) + "3";
  const std::string last = xlsx_test::ColumnName(kLoadColumnCap - 1) + "1";
  const CellTable grid =
      ReadSheetData(RowXml(1, CellXml("A1", "a", "inlineStr") + CellXml(last, "edge", "inlineStr")) +
                    RowXml(3, CellXml(far, "5")));
  // The grid keeps exactly the capped width, and "edge" in the last kept column survives.
  EXPECT_EQ(grid.ColCount(), kLoadColumnCap);
  EXPECT_EQ(grid.RowCount(), 1) << "the file is refused as too wide: its far cells add no rows";
  EXPECT_EQ(grid.Cell(0, 0), "a");
  EXPECT_EQ(grid.Cell(kLoadColumnCap - 1, 0), "edge");

  // A lone value at the sheet's very last cell: still refused as too wide,
  // without a million-row table.
  const CellTable corner = ReadSheetData(RowXml(1048576, CellXml("XFD1048576", "7")));
  EXPECT_EQ(corner.ColCount(), kLoadColumnCap);
  EXPECT_EQ(corner.RowCount(), 1);
}

TEST_F(XlsxLayout, SheetWithoutValuesGivesEmptyOrHeaderOnlyGrid) {
  // A sheet with no sheetData content gives a zero-by-zero grid.
  CellTable grid = ReadSheetData("");
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(grid.ColCount(), 0);
  // A2 has a style but no value, so only the header row remains.
  grid = ReadSheetData(RowXml(1, CellXml("A1", "x", "inlineStr") + CellXml("B1", "y", "inlineStr")) +
                       RowXml(2, CellXml("A2", "", "", 0)));
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.ColCount(), 2);
}

// ---------------------------------------------------------------------------

using XlsxPackage = XlsxTest;

TEST_F(XlsxPackage, PartsAreFoundThroughTheirRelationships) {
  Book book;
  book.sheets[0].sheetData = Single(CellXml("A1", "7"));
  const std::string file = Path("pkg.xlsx");
  // The parts are rebuilt from the untouched book on every call, so edits never pile up across
  // calls; A1 is returned as a copied string.
  auto readWith = [&](const std::function<void(std::vector<xlsx_test::Part> &)> &change) {
    auto parts = xlsx_test::BookParts(book);
    change(parts);
    xlsx_test::WriteZip(file, parts);
    CellTable grid;
    ReadXlsxFile(file, grid, '.');
    return std::string(grid.Cell(0, 0));
  };
  // Returns a reference so callers can edit a part in place; a name missing from BookParts throws
  // instead of silently doing nothing.
  auto part = [](std::vector<xlsx_test::Part> &parts, const std::string &name) -> std::string & {
    for (auto &p : parts)
      if (p.first == name) return p.second;
    throw std::runtime_error("no part " + name);
  };
  // An ASSERT inside this void lambda returns only from the lambda: the failure is recorded, but
  // the calling test goes on.
  auto replace = [](std::string &text, const std::string &from, const std::string &to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };

  // An absolute target and a sheet in another folder.
  EXPECT_EQ(readWith([&](auto &parts) {
              // A target with a leading slash is taken from the package root, not from xl/, so the
              // sheet is looked up at data/s.xml.
              replace(part(parts, "xl/_rels/workbook.xml.rels"), "\"worksheets/sheet1.xml\"", "\"/data/s.xml\"");
              parts.emplace_back("data/s.xml", "");
              // The swap moves the sheet's XML into data/s.xml and leaves an empty text at the old
              // path, so reading "7" proves the relationship was followed.
              part(parts, "xl/worksheets/sheet1.xml").swap(part(parts, "data/s.xml"));
            }),
            "7");
  // No workbook relationships: the conventional sheet name.
  EXPECT_EQ(readWith([&](auto &parts) {
              // With the relationships part removed, the reader still finds
              // xl/worksheets/sheet1.xml.
              std::erase_if(parts, [](const auto &p) { return p.first == "xl/_rels/workbook.xml.rels"; });
            }),
            "7");
  // Elements with a namespace prefix.
  EXPECT_EQ(readWith([&](auto &parts) {
              // Prefix x is bound to the spreadsheetml namespace, so elements are matched by
              // namespace rather than by literal name.
              part(parts, "xl/worksheets/sheet1.xml") =
                  "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                  "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>8</x:v></x:c></x:row></x:sheetData>"
                  "</x:worksheet>";
            }),
            "8");
}

// ---------------------------------------------------------------------------

using XlsxBadInput = XlsxTest;

TEST_F(XlsxBadInput, UnreadableFilesThrowFileReadError) {
  Book good;
  good.sharedStrings = {"<t>name</t>"};
  good.sheets[0].sheetData = RowXml(1, CellXml("A1", "0", "s")) + RowXml(2, CellXml("A2", "1.5"));
  const std::string goodFile = Path("good.xlsx");
  xlsx_test::WriteBook(goodFile, good);
  {
    CellTable grid;
    ReadXlsxFile(goodFile, grid, '.');
    ASSERT_EQ(grid.Cell(0, 0), "name");
  }
  // Raw bytes of the good file, used as the source for the truncated case.
  const std::string goodBytes = ReadBytes(goodFile);

  // Returns a file maker for a case; `change` is captured by value because the argument passed in
  // is a temporary that would be gone when the case runs.
  auto withParts = [&](const std::function<void(std::vector<xlsx_test::Part> &)> &change) {
    return [&, change](const std::string &file) {
      auto parts = xlsx_test::BookParts(good);
      change(parts);
      xlsx_test::WriteZip(file, parts);
    };
  };
  // Each maker copies the good book, so one shared string stays defined while only the sheet XML
  // differs.
  auto withSheet = [&](const std::string &sheetData) {
    return [&, sheetData](const std::string &file) {
      Book book = good;
      book.sheets[0].sheetData = sheetData;
      xlsx_test::WriteBook(file, book);
    };
  };
  // Replaces the text of the named part; an absent name leaves the parts unchanged.
  auto setPart = [](std::vector<xlsx_test::Part> &parts, const std::string &name, const std::string &text) {
    for (auto &p : parts)
      if (p.first == name) p.second = text;
  };

  struct Case {
    std::string name;
    std::function<void(const std::string &)> make;  // writes the file; none: missing
  };
  // Every case must throw: the good book has one shared string, so index 1 is out of range; XFE is
  // one past the last column, XFD, and 1048577 is one past the last row.
  const std::vector<Case> cases = {
      {"missing file", nullptr},
      {"empty file", [](const std::string &f) { WriteBytes(f, ""); }},
      {"random bytes",
       [](const std::string &f) {
         // The fixed seed gives the same bytes on every run.
         std::mt19937 random(7);
         std::string bytes(4096, '\0');
         for (char &b : bytes) b = static_cast<char>(random());
         WriteBytes(f, bytes);
       }},
      {"text file", [](const std::string &f) { WriteBytes(f, "x;y\n1;2\n"); }},
      {"truncated zip", [&](const std::string &f) { WriteBytes(f, goodBytes.substr(0, goodBytes.size() / 2)); }},
      {"zip without workbook",
       withParts([](auto &parts) {
         std::erase_if(parts, [](const auto &p) { return p.first == "xl/workbook.xml"; });
       })},
      {"workbook without sheets",
       withParts([&](auto &parts) {
         setPart(parts, "xl/workbook.xml", "<workbook><sheets/></workbook>");
       })},
      {"sheet part missing",
       withParts([](auto &parts) {
         std::erase_if(parts, [](const auto &p) { return p.first == "xl/worksheets/sheet1.xml"; });
       })},
      {"malformed sheet XML", withSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")},
      {"sheet cut short",
       withParts([&](auto &parts) { setPart(parts, "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"); })},
      {"empty sheet part", withParts([&](auto &parts) { setPart(parts, "xl/worksheets/sheet1.xml", ""); })},
      {"malformed workbook XML",
       withParts([&](auto &parts) { setPart(parts, "xl/workbook.xml", "<workbook><sheets></workbook>"); })},
      {"malformed shared strings",
       withParts([&](auto &parts) { setPart(parts, "xl/sharedStrings.xml", "<sst><si><t>a</si></sst>"); })},
      {"shared string index out of range", withSheet(Single(CellXml("A1", "1", "s")))},
      {"shared string index not a number", withSheet(Single(CellXml("A1", "x", "s")))},
      {"garbage cell reference", withSheet(Single(CellXml("ZZZZZZZ99999999999", "1")))},
      {"column beyond the sheet", withSheet(Single(CellXml("XFE1", "1")))},
      {"row beyond the sheet", withSheet(RowXml(1048577, CellXml("", "1")))},
      {"row number zero", withSheet(RowXml(0, "") + "<row r=\"0\"><c><v>1</v></c></row>")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("bad.xlsx");
    // Removing the file first makes the missing-file case really missing, and keeps a file from
    // the previous case from being read.
    std::remove(file.c_str());
    if (c.make) c.make(file);
    CellTable grid;
    // The grid is filled beforehand, so any partial write by a failed read is caught.
    grid.SetSize(1, 1);
    grid.SetCell(0, 0, "before");
    EXPECT_THROW(ReadXlsxFile(file, grid, '.'), FileReadError);
    // A failed read leaves the grid as it was.
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Cell(0, 0), "before");
  }
}

TEST_F(XlsxBadInput, SheetXmlIsReadAsAnXmlParserReadsIt) {
  // A character of four bytes across the end of the first 64 KiB piece in
  // which the sheet's part is read.
  const std::string face = "\U0001F600";
  const std::string faceCell = Single(CellXml("A1", face, "inlineStr"));
  std::size_t faceAt = 0;
  {
    Book book;
    // An empty comment is put ahead of the cell so this layout matches faceAcrossPieces except for
    // the padding; faceAt is where the character starts in the part.
    book.sheets[0].sheetData = "<!---->" + faceCell;
    for (const auto &part : xlsx_test::BookParts(book))
      if (part.first == "xl/worksheets/sheet1.xml") faceAt = part.second.find(face);
    // Below 65534, so the padding length computed next is positive.
    ASSERT_LT(faceAt, std::size_t{65534});
  }
  // Padding 65534 - faceAt characters into the comment moves the face to byte 65534, so its four
  // bytes, 65534 to 65537, cross the 65536 boundary.
  const std::string faceAcrossPieces = "<!--" + std::string(65534 - faceAt, 'x') + "-->" + faceCell;

  struct Case {
    std::string sheetData;
    std::string expected;  // cell A1, or "refused"
    // Bytes written after the worksheet's closing root tag.
    std::string afterRoot = {};
  };
  // Readable cases check character references, newline handling (a literal CR LF or CR becomes LF,
  // while &#13; stays CR), dropped comments and processing instructions, and CDATA taken
  // literally; each "refused" case must throw FileReadError.
  const std::vector<Case> cases = {
      {Single("<c r=\"&#65;1\" t=\"inlineStr\"><is><t>a&amp;b &#x20AC;&#233;&lt;</t></is></c>"), "a&b €é<"},
      {Single("<c r='A1' t='str'><v>x\r\ny\rz&#13;</v></c>"), "x\ny\nz\r"},
      {Single("<c r=\"A1\" t=\"str\"><v>a<!-- note --><?pi x?>b<![CDATA[<&>]]></v></c>"), "ab<&>"},
      {Single("<c r=\"A1\" t=\"inlineStr\" ><is><t>\xC3\xA4</t></is></c >"), "\xC3\xA4"},
      {Single(CellXml("A1", "नमस्ते", "inlineStr")), "नमस्ते"},  // three bytes from 0xE0 on
      {faceAcrossPieces, face},
      {Single("<c r=\"A1\"><v>1</v></x>"), "refused"},                  // end tag of another element
      {Single("<c r=\"A1\" t=\"str\"><v>&nbsp;</v></c>"), "refused"},   // an entity no DTD declares
      {Single("<c r=\"A1\" t=\"str\"><v>&#0;</v></c>"), "refused"},     // a character XML forbids
      {Single("<c r=\"A1\" t=\"str\"><v>\xC3</v></c>"), "refused"},    // bytes that are not UTF-8
      {Single("<c r=\"A1\" t=\"str\"><v>\x01</v></c>"), "refused"},
      {Single("<c r=\"A1\" t=\"str\"><v>a\xC0\xBC" "b</v></c>"), "refused"},  // an overlong '<'
      {Single("<c r=\"A1\" r=\"B1\"><v>1</v></c>"), "refused"},         // an attribute given twice
      {Single("<c r=\"A1\"t=\"n\"><v>1</v></c>"), "refused"},           // attributes not apart
      {Single("<c r=A1><v>1</v></c>"), "refused"},
      {Single("<y:c r=\"A1\"><v>1</v></y:c>"), "refused"},                // an undeclared prefix
      {Single("<c r=\"A1\" t=\"str\"><v>a]]>b</v></c>"), "refused"},
      // Names follow XML's rules beyond ASCII too.
      {Single(CellXml("A1", "1") + "<x\xC3\xA9\xC2\xB7 \xE6\x9D\xB1=\"1\"/>"), "1"},  // xé· 東
      {Single(CellXml("A1", "1") + "<a\xC3\x97" "b x=\"1\"/>"), "refused"},             // a×b
      {Single(CellXml("A1", "1") + "<a\xEF\xBF\xBD/>"), "refused"},                      // a, U+FFFD
      {Single(CellXml("A1", "1") + "<\xC2\xB7" "a/>"), "refused"},                        // ·a
      // What follows the root element is not read, wherever it lies.
      {Single(CellXml("A1", "1")), "1", std::string(1, '\0')},
      {Single(CellXml("A1", "1")), "1", "\x01"},
      {Single(CellXml("A1", "1")), "1", std::string(70000, ' ') + '\0'},
      // A cell given twice shows the later value; one without text leaves it.
      {Single(CellXml("A1", "0", "s") + CellXml("A1", "7")), "7"},
      {Single(CellXml("A1", "7") + CellXml("A1", "0", "s")), "alpha"},
      {Single(CellXml("A1", "0", "s") + CellXml("A1", "in", "inlineStr")), "in"},
      {Single(CellXml("A1", "in", "inlineStr") + CellXml("A1", "0", "s")), "alpha"},
      {Single(CellXml("A1", "0", "s") + CellXml("A1", "2", "s")), "beta"},
      {Single(CellXml("A1", "0", "s") + CellXml("A1", "1", "s") + "<c r=\"A1\"/>"), "alpha"},
      {Single(CellXml("A1", "7") + CellXml("A1", "1", "s")), "7"},
  };
  for (const Case &c : cases) {
    // The last 200 characters keep the trace short for the padded case while still showing the
    // cells.
    SCOPED_TRACE(c.sheetData.substr(c.sheetData.size() > 200 ? c.sheetData.size() - 200 : 0));
    // A refused case that reads normally fails the comparison against "refused", and a readable
    // case that throws fails in the catch.
    try {
      Book book;
      // Index 1 names an empty string, so a repeated A1 that points at it has no text and leaves
      // the earlier value.
      book.sharedStrings = {"<t>alpha</t>", "<t></t>", "<t>beta</t>"};
      book.sheets[0].sheetData = c.sheetData;
      book.sheets[0].afterRoot = c.afterRoot;
      EXPECT_EQ(Read(book).Cell(0, 0), c.expected);
    } catch (const FileReadError &) {
      EXPECT_EQ("refused", c.expected);
    }
  }
  // A part written in UTF-16 reads as in UTF-8; a document type declaration,
  // which no workbook has (and which could declare entities), is refused.
  Book book;
  book.sheets[0].sheetData = Single(CellXml("A1", "Größe", "inlineStr"));
  // Rewrites only the sheet part, then reads A1 from a freshly zipped file.
  auto readSheetAs = [&](const std::function<std::string(const std::string &)> &rewrite) {
    auto parts = xlsx_test::BookParts(book);
    for (auto &part : parts)
      if (part.first == "xl/worksheets/sheet1.xml") part.second = rewrite(part.second);
    const std::string file = Path("rewritten.xlsx");
    xlsx_test::WriteZip(file, parts);
    CellTable grid;
    ReadXlsxFile(file, grid, '.');
    return std::string(grid.Cell(0, 0));
  };
  // Changes the declared encoding to UTF-16, prepends the byte order mark FF FE, and appends the
  // QString's code units as two bytes each.
  const auto inUtf16 = [](const QString &xml) {
    const QString text = QString(xml).replace("\"UTF-8\"", "\"UTF-16\"");
    return "\xFF\xFE" + std::string(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  };
  EXPECT_EQ(readSheetAs([&](const std::string &xml) { return inUtf16(QString::fromStdString(xml)); }), "Größe");
  // A pair of surrogates across the end of the first 64 KiB piece is one
  // character; a lone one is no text.
  EXPECT_EQ(readSheetAs([&](const std::string &xml) {
              QString text = QString::fromStdString(xml).replace("Größe", QString::fromStdString(face));
              text.replace("\"UTF-8\"", "\"UTF-16\"").replace("<sheetData>", "<sheetData><!---->");
              const qsizetype at = text.indexOf(QString::fromStdString(face));
              return inUtf16(text.replace("<!---->", "<!--" + QString(32766 - at, u'x') + "-->"));
            }),
            face);
  // A high surrogate followed by 'x' has no partner, so the text is invalid.
  EXPECT_THROW(readSheetAs([&](const std::string &xml) {
                 return inUtf16(QString::fromStdString(xml).replace("Größe", QString(QChar(0xD800)) + "x"));
               }),
               FileReadError);
  // The declaration is inserted right after the first "?>", which ends the XML declaration.
  EXPECT_THROW(readSheetAs([](const std::string &xml) {
                 return std::string(xml).insert(xml.find("?>") + 2, "<!DOCTYPE worksheet>");
               }),
               FileReadError);
  // A name or a text in a declared encoding: read when its bytes are text
  // in it.
  const auto sheetIn = [](const std::string &encoding, const std::string &cells) {
    return [encoding, cells](const std::string &) {
      return "<?xml version=\"1.0\" encoding=\"" + encoding +
             "\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" + cells +
             "</row></sheetData></worksheet>";
    };
  };
  // Byte 0xE9 appears once in an element name and once in a value; it lies above US-ASCII's 7-bit
  // range, so only the windows-1252 declaration accepts it.
  for (const std::string cells : {"<a\xE9/>", "<c r=\"B1\" t=\"str\"><v>\xE9</v></c>"}) {
    EXPECT_EQ(readSheetAs(sheetIn("windows-1252", cells)), "1");
    EXPECT_THROW(readSheetAs(sheetIn("US-ASCII", cells)), FileReadError);
  }
}

TEST_F(XlsxBadInput, CorruptCompressedSheetThrows) {
  // A flipped byte inside the deflated sheet data: the inflater or the CRC
  // check fails while the sheet is streamed.
  Book book;
  std::string data;
  // Two thousand rows make the compressed sheet long enough that the damaged span falls well
  // inside it.
  for (int r = 1; r <= 2000; ++r) data += RowXml(r, CellXml("A" + std::to_string(r), std::to_string(r * 7)));
  book.sheets[0].sheetData = data;
  const std::string file = Path("corrupt.xlsx");
  xlsx_test::WriteBook(file, book);
  std::string bytes = ReadBytes(file);
  const auto at = bytes.find("xl/worksheets/sheet1.xml");  // local header, data follows
  ASSERT_NE(at, std::string::npos);
  // Bytes 100 to 139 past the start of the name are flipped with 0x5A, past the local header's
  // name.
  for (std::size_t i = at + 100; i < at + 140; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteBytes(file, bytes);
  CellTable grid;
  EXPECT_THROW(ReadXlsxFile(file, grid, '.'), FileReadError);
}

// ---------------------------------------------------------------------------

using XlsxLarge = XlsxTest;

TEST_F(XlsxLarge, HundredThousandRowsStreamedAcrossChunks) {
  // Far larger than one read chunk, so values and tags straddle chunk
  // boundaries; every cell is checked.
  constexpr int kRows = 100000;
  // Integers, multiples of 0.1 whose binary values are inexact, and reciprocals with many digits
  // test how number texts round-trip.
  std::vector<std::vector<double>> columns(3, std::vector<double>(kRows));
  for (int r = 0; r < kRows; ++r) {
    columns[0][r] = r + 1;
    columns[1][r] = (r + 1) * 0.1;
    columns[2][r] = 1.0 / (r + 3);
  }
  const std::string file = Path("large.xlsx");
  xlsx_test::WriteNumericXlsx(file, {"x", "y", "z"}, columns);
  CellTable grid;
  ReadXlsxFile(file, grid, '.');
  // One more row than kRows for the header row written with the column names.
  ASSERT_EQ(grid.RowCount(), kRows + 1);
  ASSERT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.Cell(0, 0), "x");
  EXPECT_EQ(grid.Cell(2, 0), "z");
  int mismatches = 0;
  // Each cell is compared against NumberCellText for the same value; only the first four
  // mismatches are reported, while the count includes them all.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < 3; ++c)
      if (grid.Cell(c, r + 1) != NumberCellText(columns[c][r], '.') && ++mismatches < 5)
        ADD_FAILURE() << "row " << r + 1 << " column " << c << ": " << grid.Cell(c, r + 1);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
