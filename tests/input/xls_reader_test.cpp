/*
 * Tests the Excel 97-2003 reader. It covers ReadXlsFile into a CellTable with either decimal
 * separator, and the pieces it rests on: compound file stream extraction, parsing of the workbook
 * globals for the sheet tabs and the active tab, and the formula result records. Workbooks in the
 * test data directory cover cell kinds, layouts, active sheets and sector variants. Helper
 * functions build BIFF records byte by byte or damage the sample workbooks at known offsets, to
 * show that bad input ends in FileReadError or an empty optional instead of a crash. Worker tests
 * run small shell scripts through ReadXlsFileWith to check the installation checks, wait limits,
 * memory cap and Esc handling, and that a failed read leaves the grid unchanged.
 */
#include "input/xls_reader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/model_state.h"
#include "input/input_host.h"
#include "input/read_error.h"
#include "input/read_pump.h"
#include "input/xls_window_record.h"
#include "input/xls_worker_protocol.h"
#include "input/xls_writer.h"

namespace {

// Test workbooks are read from here. The temporary directory holds only files that the tests write
// themselves.
const std::string kFixtures = std::string(RENDALYX_TEST_DATA) + "/input/xls/";

using Rows = std::vector<std::vector<std::string>>;

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const std::string &name) { return ReadBytes(kFixtures + name); }

// Little-endian read. For example, the bytes 01 02 00 00 give 0x0201, which is 513. The caller
// must ensure that at + 4 is within the string.
uint32_t Get32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Little-endian write in place. The string must already be long enough, because nothing is
// appended.
void Put16(std::string &b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Writes the low half first, so the four bytes come out in little-endian order.
void Put32(std::string &b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Row-major copy of the grid. CellTable::Cell takes the column first and the row second.
Rows Cells(const CellTable &grid) {
  Rows cells(grid.RowCount());
  for (int r = 0; r < grid.RowCount(); ++r)
    for (int c = 0; c < grid.ColCount(); ++c) cells[r].emplace_back(grid.Cell(c, r));
  return cells;
}

class XlsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string &name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }
  // Writes into the test's own temporary directory and returns the full path.
  std::string Write(const std::string &name, const std::string &bytes) const {
    const std::string file = Path(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // Any FileReadError from ReadXlsFile reaches the caller, because nothing catches it here.
  static CellTable Read(const std::string &file, char separator = '.') {
    CellTable grid;
    ReadXlsFile(file, grid, separator);
    return grid;
  }

  // A fresh directory for each test, removed together with its files when the test object is
  // destroyed.
  QTemporaryDir dir_;
};

// ------------------------------------------------------------ cell values

using XlsMixed = XlsTest;

TEST_F(XlsMixed, EveryCellOfTheFirstSheetWithBothSeparators) {
  // Numbers by stored value whatever their format (percent, 0.00), dates as
  // FreeXL's ISO texts, the formula cells empty (xlwt caches an empty
  // result), formatted blanks right of and below the data ignored.
  const Rows dot = {
      {"x", "y", "pct", "fixed", "name", "day", "stamp", "clock", "sum"},
      {"8.8", "0.1", "0.25", "3.14159", "alpha beta", "2021-03-04", "2021-03-04 05:06:07", "12:34:56", ""},
      {"123456789", "", "0.125", "2.5", "Grüße", "1999-12-31", "2000-02-29 23:59:58", "00:00:01", ""},
      {"-0.5", "-42", "0.3333333333333333", "9876543210", "", "", "", "", ""},
  };
  // No text or date cell holds a '.', so the comma grid differs only in the
  // numbers.
  Rows comma = dot;
  for (auto &row : comma)
    for (auto &cell : row)
      for (char &ch : cell)
        if (ch == '.') ch = ',';

  // Both reads use the same workbook, so any difference between the two grids comes from the
  // separator alone.
  for (const auto &[separator, expected] : {std::pair{'.', dot}, std::pair{',', comma}}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    EXPECT_EQ(Cells(Read(kFixtures + "mixed.xls", separator)), expected);
  }
}

// Workbook globals built record by record.
std::string Record(uint16_t type, const std::string &data) {
  // A BIFF record is a 2-byte type, a 2-byte data length and then the data. An empty record is 4
  // bytes.
  std::string r(4, '\0');
  Put16(r, 0, type);
  Put16(r, 2, static_cast<uint16_t>(data.size()));
  return r + data;
}

// The 16 data bytes hold the version at offset 0 and the substream kind at offset 2. The cases
// below use kind 5 for the globals, 0x10 for a worksheet and 0x20 for a chart, and version 0x0600
// or 0x0500.
std::string Bof(uint16_t version, uint16_t kind) {
  std::string d(16, '\0');
  Put16(d, 0, version);
  Put16(d, 2, kind);
  return Record(0x0809, d);
}

// Only the active tab field at data offset 10 is set. Every other field of the 18 bytes stays
// zero.
std::string Window1(uint16_t activeTab) {
  std::string d(18, '\0');
  Put16(d, 10, activeTab);
  return Record(0x003D, d);
}

// BIFF8: lbPlyPos, hsState, dt, cch, flags, characters.
std::string Sheet8(char kind, const std::string &chars, bool wide) {
  // The character count is in characters, not bytes. The 10 UTF-16 bytes of omega below give 5.
  const size_t count = wide ? chars.size() / 2 : chars.size();
  return Record(0x0085, std::string(4, '\0') + '\0' + kind + static_cast<char>(count) +
                            static_cast<char>(wide ? 1 : 0) + chars);
}

// The record that ends a substream has no data, so it is exactly 4 bytes.
const std::string kEofRecord = Record(0x000A, "");

using XlsFormulas = XlsTest;

TEST_F(XlsFormulas, FormulaCellsReadAsTheirCachedResults) {
  // Numbers, texts from STRING records (8-bit and UTF-16), booleans and an
  // error; an empty result stays empty. A computed column is as usable as
  // a typed one.
  const Rows dot = {
      {"x", "double", "label", "flag", "err", "blank", "wide"},
      {"1.5", "3", "n1.5", "TRUE", "#DIV/0!", "", "\u03a9 wide"},
      {"2", "4", "n2", "FALSE", "", "", ""},
      {"-4.25", "-8.5", "n-4.25", "", "", "", ""},
  };
  // Every result is read like a typed cell, including the UTF-16 text of a STRING record.
  EXPECT_EQ(Cells(Read(kFixtures + "formulas.xls")), dot);
  const CellTable comma = Read(kFixtures + "formulas.xls", ',');
  // Only numeric results take the separator. The text result "n1.5" keeps its dot.
  EXPECT_EQ(comma.Cell(1, 3), "-8,5");
  EXPECT_EQ(comma.Cell(2, 1), "n1.5") << "a text result is not a number";
}

// FORMULA records with a number (bytes 6-13) or a tagged result.
std::string FormulaRecord(uint16_t row, uint16_t col, const std::string &result) {
  // The 20 data bytes hold the row at 0, the column at 2 and the 8-byte result at 6. The bytes
  // after the result stay zero.
  std::string d(20, '\0');
  Put16(d, 0, row);
  Put16(d, 2, col);
  d.replace(6, 8, result);
  return Record(0x0006, d);
}

// The kind goes in the first byte and the value in the third, and the last two bytes are 0xFFFF.
// The cases use kind 0 for a text in a following STRING record, 1 for a boolean, 2 for an error
// and 3 for an empty result.
std::string Tagged(char kind, char value) {
  std::string r(8, '\0');
  r[0] = kind;
  r[2] = value;
  Put16(r, 6, 0xFFFF);
  return r;
}

// The double's bytes in the order they are held in memory.
std::string NumberBytes(double v) {
  std::string r(8, '\0');
  std::memcpy(r.data(), &v, 8);
  return r;
}

TEST_F(XlsFormulas, ResultRecordsOfOneSheet) {
  const std::string sheetBof = Bof(0x0600, 0x10);
  // A STRING record holding 3 characters with flag 0, meaning 8-bit, followed by the text.
  const std::string string8 = Record(0x0207, std::string("\x03\x00\x00", 3) + "abc");
  struct Case {
    const char *what;
    std::string records;  // after the sheet's BOF
    std::vector<std::string> texts;
  };
  // The cases show that a record 0x04BC may sit between a formula and its STRING. A CONTINUE
  // record (0x003C) whose first byte is 1 switches the rest of the text to UTF-16, giving 4
  // characters from two pieces. Any other cell record between them drops the text result. A
  // chart's own BOF-to-EOF block is skipped, and reading stops at the sheet's EOF, so the formula
  // after it is not read.
  const Case cases[] = {
      {"number, bool, error, empty", FormulaRecord(1, 0, NumberBytes(0.25)) + FormulaRecord(1, 1, Tagged(1, 1)) +
           FormulaRecord(1, 2, Tagged(2, 0x2A)) + FormulaRecord(1, 3, Tagged(3, 0)) + kEofRecord,
       {"0.25", "TRUE", "#N/A"}},
      {"string after a shared formula", FormulaRecord(2, 0, Tagged(0, 0)) + Record(0x04BC, "xx") + string8 + kEofRecord,
       {"abc"}},
      {"string continued in UTF-16",
       FormulaRecord(2, 0, Tagged(0, 0)) + Record(0x0207, std::string("\x04\x00\x00", 3) + "ab") +
           Record(0x003C, std::string("\x01", 1) + std::string("\xA9\x03z\x00", 4)) + kEofRecord,
       {"ab\u03a9z"}},
      {"an empty text result is no cell",
       FormulaRecord(2, 0, Tagged(0, 0)) + Record(0x0207, std::string("\x00\x00\x00", 3)) + kEofRecord, {}},
      {"a STRING without its formula is no result", FormulaRecord(2, 0, NumberBytes(1)) + string8 + kEofRecord, {"1"}},
      {"a cell record between formula and STRING", FormulaRecord(2, 0, Tagged(0, 0)) + Record(0x0201, "......") +
           string8 + kEofRecord, {}},
      {"formulas of an embedded chart are not the sheet's",
       Bof(0x0600, 0x20) + FormulaRecord(5, 5, NumberBytes(9)) + kEofRecord + FormulaRecord(1, 0, NumberBytes(2)) +
           kEofRecord + FormulaRecord(1, 1, NumberBytes(3)),
       {"2"}},
      {"a truncated record ends the reading", FormulaRecord(1, 0, NumberBytes(2)) + Record(0x0006, "short"), {"2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = "junk";  // the sheet starts at an offset
    std::vector<std::string> texts;
    // The 4 is the offset of the sheet's BOF, which comes after the four bytes of "junk".
    for (const XlsFormulaResult &r : ReadXlsFormulaResults(prefix + sheetBof + c.records, 4, '.'))
      texts.push_back(r.text);
    EXPECT_EQ(texts, c.texts);
  }
  // A BOF of kind 5 is a globals BOF, not a worksheet's, so not even the formula after it is read.
  EXPECT_TRUE(ReadXlsFormulaResults(Bof(0x0600, 5) + FormulaRecord(1, 0, NumberBytes(2)) + kEofRecord, 0, '.').empty())
      << "not a worksheet's BOF";
}

using XlsLayout = XlsTest;

TEST_F(XlsLayout, SheetNotStartingAtA1KeepsItsLeadingEmptyRowsAndColumns) {
  // The sheet's data starts at B3. Rows 1 and 2 and column A stay as empty cells instead of being
  // trimmed.
  const Rows expected = {
      {"", "", "", ""},
      {"", "", "", ""},
      {"", "a", "", "b"},
      {"", "1", "", "1.5"},
      {"", "", "mid", ""},
  };
  EXPECT_EQ(Cells(Read(kFixtures + "mixed_offset_active.xls")), expected);
}

TEST_F(XlsLayout, ColumnsFromTheCapOnAreNotStoredAndTheGridHasCapColumns) {
  // Values at columns 0, 1001 (the last stored one) and 1500.
  const CellTable grid = Read(kFixtures + "wide.xls");
  // The grid is exactly as wide as the cap because column 1001, the last stored column, holds "i".
  // The value at column 1500 is dropped.
  EXPECT_EQ(grid.ColCount(), kLoadColumnCap);
  EXPECT_EQ(grid.RowCount(), 4);  // row 3 holds only a dropped value
  int filled = 0;
  for (int r = 0; r < grid.RowCount(); ++r)
    for (int c = 0; c < grid.ColCount(); ++c) filled += grid.Cell(c, r).empty() ? 0 : 1;
  // Four values are kept: h, i, 1 and 2. The dropped value in row 3 still makes the grid four rows
  // tall.
  EXPECT_EQ(filled, 4);
  EXPECT_EQ(grid.Cell(0, 0), "h");
  EXPECT_EQ(grid.Cell(kLoadColumnCap - 1, 0), "i");
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(kLoadColumnCap - 1, 2), "2");
}

// ------------------------------------------------------------ active sheet

using XlsActiveSheet = XlsTest;

TEST_F(XlsActiveSheet, TheSheetActiveAtSaveIsRead) {
  struct Case {
    const char *file;
    const char *sheet;  // each sheet has its name in B1
    const char *value;  // and its position x 10 in B2
  };
  const Case cases[] = {
      {"mixed.xls", nullptr, nullptr},
      {"active_second.xls", "Second", "20"},
      {"active_unicode.xls", "\u03a9mega", "20"},  // UTF-16 sheet name
      {"ministream.xls", "Three", "30"},           // workbook in the mini stream
      {"difat.xls", "Right", "20"},                // DIFAT sector, decoy nested workbook
      {"sector4k.xls", "Right", "20"},             // 4096-byte sectors
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const CellTable grid = Read(kFixtures + c.file);
    // mixed.xls has no marker cells; it only checks that its first sheet is read.
    if (c.sheet == nullptr) {
      EXPECT_EQ(grid.Cell(0, 0), "x");
      continue;
    }
    EXPECT_EQ(grid.Cell(1, 0), c.sheet);
    EXPECT_EQ(grid.Cell(1, 1), c.value);
  }
}

TEST_F(XlsActiveSheet, ActiveTabOutOfRangeFallsBackToTheFirstSheet) {
  std::string bytes = Fixture("active_second.xls");
  // The WINDOW1 record: type 0x003D, length 18; itabCur is at data offset 10.
  const size_t at = bytes.find(std::string("\x3D\x00\x12\x00", 4));
  ASSERT_NE(at, std::string::npos);
  // The workbook has three tabs, so an active tab of 7 points past the last one.
  Put16(bytes, at + 4 + 10, 7);
  const CellTable grid = Read(Write("out_of_range.xls", bytes));
  EXPECT_EQ(grid.Cell(1, 0), "First");
}

// ------------------------------------------------ compound file and globals

using XlsCompoundFile = XlsTest;

TEST_F(XlsCompoundFile, ActiveTabAndTabNamesOfTheFixtures) {
  struct Case {
    const char *file;
    int activeTab;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"mixed.xls", 0, {"Data", "Offset"}},
      {"mixed_offset_active.xls", 1, {"Data", "Offset"}},
      {"active_second.xls", 1, {"First", "Second", "Third"}},
      {"active_unicode.xls", 1, {"Donn\u00e9es", "\u03a9mega", "Zeta"}},
      {"ministream.xls", 2, {"One", "Two", "Three"}},
      {"difat.xls", 1, {"Left", "Right"}},  // the nested decoy says 0
      {"sector4k.xls", 1, {"Left", "Right"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Works on the file's bytes, so the compound file has to be decoded before the globals are
    // parsed.
    const std::optional<XlsWorkbookWindow> window = ReadXlsWorkbookWindow(Fixture(c.file));
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->activeTab, c.activeTab);
    std::vector<std::string> names;
    for (const XlsSheetTab &tab : window->tabs) {
      names.push_back(tab.name);
      EXPECT_TRUE(tab.isWorksheet);
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(XlsCompoundFile, SameStreamThroughDifatAndThroughLargeSectors) {
  // The stream name is matched with either case: "workbook" and "Workbook".
  const std::optional<std::string> viaDifat = ReadCompoundFileStream(Fixture("difat.xls"), "workbook");
  const std::optional<std::string> via4k = ReadCompoundFileStream(Fixture("sector4k.xls"), "Workbook");
  ASSERT_TRUE(viaDifat.has_value());
  ASSERT_TRUE(via4k.has_value());
  EXPECT_EQ(viaDifat->size(), 4608u);
  // Both files hold the same stream, byte for byte, even though they are laid out through a DIFAT
  // and through 4096-byte sectors.
  EXPECT_EQ(*viaDifat, *via4k);

  const std::optional<std::string> mini = ReadCompoundFileStream(Fixture("ministream.xls"), "Workbook");
  ASSERT_TRUE(mini.has_value());
  // A stream under 4096 bytes is stored in the mini stream, so this read goes through the mini
  // FAT.
  EXPECT_LT(mini->size(), 4096u);
  // The stream starts with the BOF type and ends with an empty EOF record, so it was fully put
  // together.
  EXPECT_EQ(mini->substr(0, 2), std::string("\x09\x08", 2));  // BOF
  EXPECT_EQ(mini->substr(mini->size() - 4), std::string("\x0A\x00\x00\x00", 4));  // EOF
}

TEST_F(XlsCompoundFile, MalformedStructuresAreRefused) {
  // Offsets below follow the fixture writer's layout: entry 0 is the root,
  // entry 1 the Workbook stream, in ministream.xls entries 2 and 3 the
  // summary streams.
  const auto dirEntry = [](const std::string &b, size_t sectorSize, size_t index) {
    // Sector n begins at (n + 1) times the sector size, because the header takes the first sector.
    // Header offset 0x30 holds the first directory sector, and each entry is 128 bytes.
    return (Get32(b, 0x30) + 1) * sectorSize + index * 128;
  };
  const auto fatEntry = [](const std::string &b, size_t sectorSize, uint32_t sector) {
    // Header offset 0x4C holds the first FAT sector, and each FAT entry is 4 bytes. This only
    // works for sectors listed in that first FAT sector.
    return (Get32(b, 0x4C) + 1) * sectorSize + 4 * sector;
  };
  struct Case {
    const char *what;
    const char *file;
    std::function<void(std::string &)> damage;
  };
  // The damaged fields are: the header's sector shift at 0x1E and FAT count at 0x2C; an entry's
  // sibling link at 0x44, child link at 0x4C, start sector at 0x74 and size at 0x78; and the
  // header's first DIFAT sector at 0x44. Each case changes one of these to a value the reader must
  // refuse.
  const Case cases[] = {
      {"shorter than a header", "ministream.xls", [](std::string &b) { b.resize(300); }},
      {"wrong signature", "ministream.xls", [](std::string &b) { b[3] = 'x'; }},
      {"1024-byte sectors", "ministream.xls", [](std::string &b) { Put16(b, 0x1E, 10); }},
      {"FAT count beyond the file", "ministream.xls", [](std::string &b) { Put32(b, 0x2C, 100000); }},
      {"directory chain loops", "ministream.xls",
       [&](std::string &b) {
         const uint32_t dir = Get32(b, 0x30);
         // The directory sector's FAT entry now points back to itself, so following the chain
         // would never end.
         Put32(b, fatEntry(b, 512, dir), dir);
       }},
      {"root child out of range", "ministream.xls",
       [&](std::string &b) { Put32(b, dirEntry(b, 512, 0) + 0x4C, 999); }},
      {"sibling links loop", "ministream.xls",
       [&](std::string &b) { Put32(b, dirEntry(b, 512, 3) + 0x44, Get32(b, dirEntry(b, 512, 0) + 0x4C)); }},
      {"mini stream start past the mini FAT", "ministream.xls",
       [&](std::string &b) { Put32(b, dirEntry(b, 512, 1) + 0x74, 0x7FFF); }},
      {"DIFAT chain missing", "difat.xls", [](std::string &b) { Put32(b, 0x44, 0xFFFFFFFE); }},
      {"stream chain ends early", "sector4k.xls",
       [&](std::string &b) { Put32(b, fatEntry(b, 4096, Get32(b, dirEntry(b, 4096, 1) + 0x74)), 0xFFFFFFFE); }},
      {"stream larger than the file", "sector4k.xls",
       [&](std::string &b) { Put32(b, dirEntry(b, 4096, 1) + 0x78, 1u << 30); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = Fixture(c.file);
    // The undamaged bytes must still read, so each refusal below comes from the damage alone.
    ASSERT_TRUE(ReadXlsWorkbookWindow(bytes).has_value());
    c.damage(bytes);
    EXPECT_FALSE(ReadXlsWorkbookWindow(bytes).has_value());
  }
}

TEST_F(XlsCompoundFile, DamagedBytesAnywhereNeverCrashTheReader) {
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 rng(7);
  for (const char *file : {"ministream.xls", "difat.xls", "sector4k.xls"}) {
    const std::string original = Fixture(file);
    // Every 16 bytes, four bytes are overwritten, and the file cut off at that point is tried as
    // well. Only the absence of a crash is checked.
    for (size_t at = 0; at < original.size(); at += 16) {
      std::string bytes = original;
      for (size_t i = at; i < at + 4 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(rng());
      (void)ReadXlsWorkbookWindow(bytes);
      (void)ReadXlsWorkbookWindow(std::string_view(original).substr(0, at));
    }
  }
}


TEST_F(XlsCompoundFile, GlobalsRecordsGiveTabsAndActiveTab) {
  const std::string omega = std::string("\xA9\x03", 2) + std::string("m\0e\0g\0a\0", 8);  // "Ωmega"
  struct Case {
    const char *what;
    std::string stream;
    std::optional<int> activeTab;  // nullopt: refused
    std::vector<std::string> names;
    std::vector<bool> worksheets;
  };
  // The third tab has kind 2, a chart, so it is the one tab that is not a worksheet.
  const std::string tabs3 = Sheet8(0, "Alpha", false) + Sheet8(0, omega, true) + Sheet8(2, "Chart1", false);
  // Anything after FILEPASS is encrypted, so the parser refuses the stream instead of reading tab
  // names from it.
  const Case cases[] = {
      {"8-bit, UTF-16 and chart tabs", Bof(0x0600, 5) + tabs3 + Window1(2) + kEofRecord, 2,
       {"Alpha", "\u03a9mega", "Chart1"}, {true, true, false}},
      {"no WINDOW1 means the first tab", Bof(0x0600, 5) + tabs3 + kEofRecord, 0,
       {"Alpha", "\u03a9mega", "Chart1"}, {true, true, false}},
      {"only the first WINDOW1 counts", Bof(0x0600, 5) + Window1(1) + Window1(0) + tabs3 + kEofRecord, 1,
       {"Alpha", "\u03a9mega", "Chart1"}, {true, true, false}},
      {"BIFF5 names are Latin-1",
       Bof(0x0500, 5) + Record(0x0085, std::string(6, '\0') + "\x06" + "Daten\xFC") + Window1(0) + kEofRecord, 0,
       {"Daten\u00fc"}, {true}},
      {"name runs past its record",
       Bof(0x0600, 5) + Record(0x0085, std::string(4, '\0') + std::string("\0\0\x09\0", 4) + "Short") +
           kEofRecord,
       std::nullopt, {}, {}},
      {"encrypted after FILEPASS", Bof(0x0600, 5) + Record(0x002F, std::string(6, '\1')) + tabs3 + kEofRecord,
       std::nullopt, {}, {}},
      {"no EOF", Bof(0x0600, 5) + tabs3 + Window1(1), std::nullopt, {}, {}},
      {"record longer than the stream", Bof(0x0600, 5) + tabs3.substr(0, tabs3.size() - 2), std::nullopt, {}, {}},
      {"starts with a worksheet BOF", Bof(0x0600, 0x10) + tabs3 + kEofRecord, std::nullopt, {}, {}},
      {"not BIFF5 or BIFF8", Bof(0x0400, 5) + tabs3 + kEofRecord, std::nullopt, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Parses the globals stream directly, with no compound file around it.
    const std::optional<XlsWorkbookWindow> window = ParseXlsWorkbookGlobals(c.stream);
    // A refused stream gives no value at all, never a partial list of tabs.
    ASSERT_EQ(window.has_value(), c.activeTab.has_value());
    if (!window) continue;
    EXPECT_EQ(window->activeTab, *c.activeTab);
    std::vector<std::string> names;
    std::vector<bool> worksheets;
    for (const XlsSheetTab &tab : window->tabs) {
      names.push_back(tab.name);
      worksheets.push_back(tab.isWorksheet);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(worksheets, c.worksheets);
  }
}

// ---------------------------------------------------------------- bad input

using XlsBadInput = XlsTest;

TEST_F(XlsBadInput, UnreadableFilesThrowFileReadError) {
  std::mt19937 rng(11);
  std::string noise(6000, '\0');
  for (char &ch : noise) ch = static_cast<char>(rng());
  // A valid compound file header followed by random sectors.
  std::string cfbNoise = Fixture("mixed.xls").substr(0, 512) + noise;  // a header, then junk
  const std::string mixed = Fixture("mixed.xls");
  std::string noBof = mixed;
  noBof[512] = '\x77';  // the Workbook stream starts in sector 0

  struct Case {
    const char *what;
    std::string file;
    const char *reason = "";  // a part of the message, where it says more than "damaged"
  };
  const Case cases[] = {
      {"missing file", Path("absent.xls"), "cannot be opened"},
      {"empty file", Write("empty.xls", "")},
      {"random bytes", Write("random.xls", noise), "not an Excel 97-2003 workbook"},
      {"compound header over random bytes", Write("cfb_noise.xls", cfbNoise)},
      {"truncated to half", Write("half.xls", mixed.substr(0, mixed.size() / 2))},
      {"workbook stream without BOF", Write("no_bof.xls", noBof)},
      {"a directory", dir_.path().toStdString()},
      {"password protected", kFixtures + "protected.xls", "password"},
      {"second DIMENSIONS record (crashes FreeXL)", kFixtures + "two_dimensions.xls"},
  };
  // Cases with an empty reason pass any message, because find("") returns 0. Only the type of the
  // exception is checked for them.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CellTable grid;
    try {
      ReadXlsFile(c.file, grid, '.');
      ADD_FAILURE() << "no FileReadError";
    } catch (const FileReadError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(XlsBadInput, CorruptionInTheMiddleReadsOrThrowsButNeverCrashes) {
  // Damage that lands in cell data can leave a readable workbook; anything
  // else must come back as FileReadError, also where FreeXL itself would
  // crash (the reader runs it in a child process).
  const std::string mixed = Fixture("mixed.xls");
  std::mt19937 rng(3);
  int refused = 0;
  // Damage starts at 520, just past the stream's first bytes at 512. A stride of 61 spreads
  // 16-byte patches across the whole file.
  for (size_t at = 520; at < mixed.size() - 16; at += 61) {
    std::string bytes = mixed;
    for (size_t i = at; i < at + 16; ++i) bytes[i] = static_cast<char>(rng());
    CellTable grid;
    try {
      ReadXlsFile(Write("damaged.xls", bytes), grid, '.');
    } catch (const FileReadError &) {
      ++refused;
    }
  }
  // At least one damaged copy has to be refused, or the loop would not have tested the error path.
  EXPECT_GT(refused, 0);
}

// ------------------------------------------------------------ the worker

// Reads the mixed fixture through `worker` into a grid holding "kept": the
// read fails for `reason` and leaves the grid as it was.
void ExpectRefusedKeepingTheGrid(const std::string &worker, const char *reason, XlsWaitLimits limits = {}) {
  CellTable grid;
  // A grid holding one known cell, so any change made by the failed read would show.
  grid.SetSize(1, 1);
  grid.SetCell(0, 0, "kept");
  try {
    ReadXlsFileWith(worker, kFixtures + "mixed.xls", grid, '.', limits);
    ADD_FAILURE() << "no FileReadError";
  } catch (const FileReadError &e) {
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
  EXPECT_EQ(Cells(grid), (Rows{{"kept"}}));
}

using XlsWorker = XlsTest;

TEST_F(XlsWorker, AMissingOrBrokenWorkerThrowsAndLeavesTheGrid) {
  // Writes a shell script, giving it owner execute permission only when asked.
  const auto script = [this](const std::string &name, const std::string &body, bool executable) {
    const std::string file = Write(name, "#!/bin/sh\n" + body + "\n");
    if (executable)
      std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    return file;
  };
  struct Case {
    const char *what;
    std::string worker;
    const char *reason;
  };
  // The first three workers cannot be run at all. The later ones run but break the exchange, and
  // the last one is refused because a cell lies past the column cap, not because the bytes are
  // malformed.
  const Case cases[] = {
      {"nonexistent", Path("no_such_worker"), "not installed"},
      {"a directory", dir_.path().toStdString(), "not installed"},
      {"not executable", script("plain", "exit 0", false), "not installed"},
      {"exits without a word", script("silent", "exit 0", true), "damaged"},
      {"another program", script("foreign", "echo hello world", true), "does not match"},
      {"dies halfway", script("killed", "printf RXW2C; kill -KILL $$", true), "damaged"},
      // Row 0, column 1002 (the first past the load cap), the text "x".
      {"sends a cell past the load cap",
       script("wide", "printf 'RXW2C\\0\\0\\0\\0\\352\\3\\0\\0\\1\\0\\0\\0xK'", true), "cannot be read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedKeepingTheGrid(c.worker, c.reason);
  }
}

// A worker that hangs, one that works for ever and one that allocates
// without end: each read fails within its limits and leaves the grid.
TEST_F(XlsWorker, AWorkerThatHangsOrRunsAwayIsStoppedWithinItsLimits) {
  using std::chrono::milliseconds;
  const auto script = [this](const std::string &name, const std::string &body) {
    const std::string file = Write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    return file;
  };
  struct Case {
    const char *what;
    std::string worker;
    XlsWaitLimits limits;
    const char *reason;
    milliseconds within;
  };
  // The first limit is for silence and the second for the whole read. The greedy case sets both
  // high, so that only the memory limit can stop it.
  const Case cases[] = {
      {"falls silent", script("silent", "printf RXW2; exec sleep 30"), {milliseconds(300), milliseconds(20000)},
       "stopped answering", milliseconds(1500)},
      {"answers for ever", script("chatty", "printf RXW2; while :; do printf A; sleep 0.05; done"),
       {milliseconds(300), milliseconds(1000)}, "too long", milliseconds(2000)},
      // Held to the worker's memory limit, it dies long before the time is up.
      {"allocates without end", script("greedy", "printf RXW2; x=0123456789; while :; do x=\"$x$x\"; done"),
       {milliseconds(20000), milliseconds(20000)}, "damaged", milliseconds(3000)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    ExpectRefusedKeepingTheGrid(c.worker, c.reason, c.limits);
    // Each failure comes within its own bound, well before the 30 s sleep or an endless loop would
    // end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  // ru_maxrss is in kilobytes on Linux, so it is scaled to bytes. Every waited-for child stayed
  // below the cap.
  EXPECT_LT(static_cast<uint64_t>(children.ru_maxrss) * 1024, kXlsWorkerMemoryCap);
}

TEST_F(XlsWorker, TheWorkerLimitsItsOwnMemoryBeforeFreeXlRunsAway) {
  // Run on its own, without the reader's limit; unlimited it would take
  // gigabytes a second here, so `timeout` ends it after 5 s whatever happens.
  const std::string file = Write("difat_loop.xls", xls_test::WithLoopingDifat(Fixture("mixed.xls")));
  const std::string output = Path("out");
  const auto start = std::chrono::steady_clock::now();
  // Candidate 1 is the worker where it was built. It is given the file and the "." separator, and
  // its answer is sent to a file so it can be searched.
  const int status = std::system(("timeout -s KILL 5 '" + XlsWorkerCandidates()[1] + "' '" + file + "' . > '" +
                                  output + "'").c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A normal exit, with the refusal in the worker's own output, shows that the worker stopped
  // itself rather than being killed by the timeout.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(ReadBytes(output).find("too large or damaged"), std::string::npos) << "refused by its own limit";
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(static_cast<uint64_t>(children.ru_maxrss) * 1024, kXlsWorkerMemoryCap);
}

// Counts the readers' pumps; the n-th that lets keys through "sees" Esc.
struct PumpCounter : InputHost {
  // pumps counts only pumps that let keys through. escAt 0 never sets Esc.
  int pumps = 0, escAt = 0;
  void KeepAliveWhileReading(bool letKeysThrough) override {
    if (letKeysThrough && ++pumps == escAt) Model.EscPressed = true;
  }
};

TEST_F(XlsWorker, TheWaitPumpsTenTimesASecondAndEscKillsTheWorkerAtOnce) {
  const std::string pidFile = Path("pid");
  const std::string worker = Write("sleeper", "#!/bin/sh\necho $$ > '" + pidFile + "'\nprintf RXW2\nexec sleep 30\n");
  std::filesystem::permissions(worker, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  PumpCounter host;
  // Esc arrives at the sixth pump that lets keys through.
  host.escAt = 6;
  SetInputHost(&host);
  Model.EscPressed = true;  // left from before the read: no answer to it
  CellTable grid;
  const auto start = std::chrono::steady_clock::now();
  // Esc ends the read with ReadCancelled, not with FileReadError.
  EXPECT_THROW(ReadXlsFileWith(worker, kFixtures + "mixed.xls", grid, '.'), ReadCancelled);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetInputHost(nullptr);
  // The read clears the Esc flag both before and after, so the stale press is ignored and the new
  // one does not linger.
  EXPECT_FALSE(Model.EscPressed);
  EXPECT_EQ(host.pumps, 6);
  EXPECT_LT(seconds, 1.0);
  // Six pumps in under a second, at 10 or more per second, means the pumps come at most 100 ms
  // apart.
  EXPECT_GE(host.pumps / seconds, 10.0);
  const pid_t pid = static_cast<pid_t>(std::stol(ReadBytes(pidFile)));
  // Signal 0 only tests whether the process exists. ESRCH means the worker was killed and waited
  // for, because a zombie would still be found.
  EXPECT_EQ(kill(pid, 0), -1) << "the worker is gone and reaped";
  EXPECT_EQ(errno, ESRCH);
  // A cancelled read leaves the empty grid empty.
  EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(XlsWorker, FoundBesideTheProgramThenWhereItWasBuiltWhateverTheEnvironment) {
  // A worker named by the environment would let a stale or hostile setting
  // run another program on every xls open.
  const std::string hostile = Write("hostile", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(hostile, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // This script exits 0 without answering, which would make the read fail. A successful read shows
  // that the variable is ignored.
  setenv("RENDALYX_XLS_WORKER", hostile.c_str(), 1);
  const std::vector<std::string> candidates = XlsWorkerCandidates();
  CellTable grid;
  EXPECT_NO_THROW(ReadXlsFile(kFixtures + "mixed.xls", grid, '.'));
  unsetenv("RENDALYX_XLS_WORKER");
  EXPECT_EQ(grid.Cell(0, 0), "x");

  ASSERT_EQ(candidates.size(), 2u);
  // The first candidate must sit beside the running executable, found through Linux's /proc link.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(candidates[0], (self.parent_path() / "rendalyx_xls_worker").string());
  EXPECT_EQ(std::filesystem::path(candidates[1]).filename(), "rendalyx_xls_worker");
  EXPECT_NE(candidates[1], candidates[0]) << "tests run the worker where it was built";
  EXPECT_TRUE(std::filesystem::exists(candidates[1]));
}

TEST_F(XlsWorker, FileNameReachesTheWorkerUntouched) {
  // Blanks, quotes and shell syntax: the name is an argument, not a command.
  const std::string file = Write("a b 'c' \"d\" $(exit 1);*.xls", Fixture("mixed.xls"));
  // A name with blanks, quotes and shell syntax still reads the workbook's first cell.
  EXPECT_EQ(Read(file).Cell(0, 0), "x");
}

}  // namespace
