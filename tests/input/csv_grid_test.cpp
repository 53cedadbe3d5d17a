/*
 * Checks the CSV path from raw bytes to cells and back. CsvTokenizer is driven either over a
 * string held whole or through a callback that hands out a few bytes per call. Each tokenizer test
 * compares the (row, column, text) cells it yields, its widest-line count and its UTF-8 verdict
 * against a table or against a second run. The encoding helpers are then checked on their own.
 * LoadCsvTable, LoadGridFromCsv, SaveGridToCsv and SaveDelimiter are run on files in a temporary
 * directory. The CsvGrid fixture installs fake hosts before each test and removes them after, so
 * error boxes, hourglass calls and cursor restores can be counted.
 */
#include "input/csv_grid.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host.h"
#include "input/cell_table.h"
#include "input/csv_tokenizer.h"
#include "input/input_host.h"
#include "input/read_error.h"
#include "input/text_encoding.h"

namespace {

// One cell as the tokenizer reports it. Equality compares all three fields, so EXPECT_EQ can
// compare whole vectors of cells in order.
struct TokCell {
  int row, col;
  std::string text;
  bool operator==(const TokCell &o) const { return row == o.row && col == o.col && text == o.text; }
};

// Lets gtest print a failing cell as (row,col,"text") instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const TokCell &c) {
  return os << "(" << c.row << "," << c.col << ",\"" << c.text << "\")";
}

// A tokenizer over `text`: whole (piece 0), or handed over `piece` bytes at
// a time as a file is read. `text` and `at` must outlive it.
CsvTokenizer Tokenizer(const std::string &text, size_t piece, size_t &at) {
  // A piece size of 0 selects the string constructor, so no bytes are copied through a callback.
  if (piece == 0) return CsvTokenizer(text, ',');
  // Resets the caller's counter so that a reused `at` starts again at the first byte.
  at = 0;
  return CsvTokenizer(
      [&text, piece, &at](char *buffer, size_t size) {
        // Hands out at most `piece` bytes and never more than remain. For "abcde" with piece 2 the
        // calls return 2, 2, 1 and then 0 from there on, which the tokenizer reads as the end of
        // the file.
        const size_t n = std::min({size, piece, text.size() - at});
        text.copy(buffer, n, at);
        at += n;
        return n;
      },
      ',');
}

// One table row: the input, the delimiter to split on, the cells expected in order, and the widest
// line that MaxColCount must report.
struct TokCase {
  const char *name;
  std::string text;
  char delimiter;
  std::vector<TokCell> cells;
  int maxCols;
};

// The table pins down line-end rules. "\r\n" is one line end, while "\n\r" is two and leaves an
// empty row between them. A line end at the very end of the text opens no further row, so
// "a\r\n\r\n" gives two rows, not three. A text made only of the byte-order mark gives no cell at
// all.
TEST(CsvTokenizer, SplitsCellsAsTheTableSays) {
  const std::vector<TokCase> cases = {
      {"empty text", "", ';', {}, 0},
      {"one byte", "5", ';', {{0, 0, "5"}}, 1},
      {"two bytes", "ab", ';', {{0, 0, "ab"}}, 1},
      {"bom and one byte", "\xEF\xBB\xBF" "5", ';', {{0, 0, "5"}}, 1},
      {"bom only", "\xEF\xBB\xBF", ';', {}, 0},
      {"bom skipped", "\xEF\xBB\xBF" "a;b", ';', {{0, 0, "a"}, {0, 1, "b"}}, 2},
      {"crlf lines", "a;b\r\nc;d\r\n", ';', {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}, 2},
      {"cr and lf lines", "a\rb\nc", ',', {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"}}, 1},
      {"lf cr is two line ends", "a\n\rb", ',', {{0, 0, "a"}, {1, 0, ""}, {2, 0, "b"}}, 1},
      {"empty line is a row", "a\n\nb\n", ',', {{0, 0, "a"}, {1, 0, ""}, {2, 0, "b"}}, 1},
      {"only a line end", "\n", ',', {{0, 0, ""}}, 1},
      {"empty last line", "a\r\n\r\n", ',', {{0, 0, "a"}, {1, 0, ""}}, 1},
      {"trailing delimiter", "a;\nb", ';', {{0, 0, "a"}, {0, 1, ""}, {1, 0, "b"}}, 2},
      {"delimiter at end of text", ";", ';', {{0, 0, ""}, {0, 1, ""}}, 2},
      {"other delimiter is text", "1,5;2", ';', {{0, 0, "1,5"}, {0, 1, "2"}}, 2},
      {"quoted delimiter", "\"a;b\";c", ';', {{0, 0, "a;b"}, {0, 1, "c"}}, 2},
      {"doubled quote", "\"x\"\"y\";\"\"\"\"", ';', {{0, 0, "x\"y"}, {0, 1, "\""}}, 2},
      {"quoted empty", "\"\"\n\"\"", ';', {{0, 0, ""}, {1, 0, ""}}, 1},
      {"quoted line breaks", "\"a\r\nb\rc\nd\";e\nf", ';', {{0, 0, "a\r\nb\rc\nd"}, {0, 1, "e"}, {1, 0, "f"}}, 2},
      {"quote inside bare field", "ab\"c;d", ';', {{0, 0, "ab\"c"}, {0, 1, "d"}}, 2},
      {"text after closing quote", "\"ab\"cd;e", ';', {{0, 0, "abcd"}, {0, 1, "e"}}, 2},
      {"unterminated quote", "a;\"bc\nd;e", ';', {{0, 0, "a"}, {0, 1, "bc\nd;e"}}, 2},
      {"widest line", "a\nb;c;d\ne;f", ';', {{0, 0, "a"}, {1, 0, "b"}, {1, 1, "c"}, {1, 2, "d"}, {2, 0, "e"}, {2, 1, "f"}}, 3},
  };
  // The text in hand, and read from a file in pieces of 1, 2 and any bytes:
  // the end of the file may come in the middle of the byte-order mark check.
  for (const size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{1} << 20}) {
    for (const auto &tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + ", pieces of " + std::to_string(piece));
      size_t at = 0;
      // Same piece-wise source as Tokenizer(), inlined here so that each case can use its own
      // delimiter instead of the fixed ','.
      auto source = [&](char *buffer, size_t size) {
        const size_t n = std::min({size, piece, tc.text.size() - at});
        tc.text.copy(buffer, n, at);
        at += n;
        return n;
      };
      // Both branches build a CsvTokenizer by value, so the callback's references to `tc.text` and
      // `at` stay valid for the whole loop body.
      CsvTokenizer tok = piece == 0 ? CsvTokenizer(tc.text, tc.delimiter) : CsvTokenizer(source, tc.delimiter);
      std::vector<TokCell> got;
      while (tok.Next() && got.size() < 100) got.push_back({tok.Row(), tok.Col(), std::string(tok.Text())});
      EXPECT_EQ(got, tc.cells);
      // The widest line counts cells, not bytes: "a\nb;c;d\ne;f" gives 3, from the middle line.
      EXPECT_EQ(tok.MaxColCount(), tc.maxCols);
      EXPECT_FALSE(tok.Next());  // stays at the end
    }
  }
}

TEST(CsvTokenizer, SkippingGivesTheCellsThatAreKeptUnchanged) {
  // A reader that drops cells beyond a column and empty lines may pass over
  // them; what it keeps, with its row and column, and the widest
  // line must come out as when every cell is taken one by one.
  const std::vector<std::string> alphabet = {",", ",", ",", "\n", "\r", "a", "\"", " ", "\xE4", "\u00e4"};
  // The fixed texts come first, so each run covers a quoted non-UTF-8 byte, a quote never closed,
  // doubled quotes and empty lines, whatever the generator draws.
  std::vector<std::string> texts = {"a,b,c,\"\xE4\",d\n", "a,b,c,\xE4,d", "a,b,,\"x\"\"y\",,\n\n\r\n,", "a,b,c,\"d",
                                    "a,b,c,\"x\"\"y\",\u00e4,\"\u00e4\",d\n"};
  // Seed 17 makes the 395 random texts, each 0 to 79 entries long, the same on every run, so a
  // failure can be reproduced.
  std::mt19937 random(17);
  while (texts.size() < 400) {
    std::string text;
    const int length = static_cast<int>(random() % 80);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string &text : texts) {
    // Piece sizes 1 and 3 make the skipping calls meet refills in the middle of fields, quotes and
    // multi-byte sequences.
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE("\"" + text + "\", pieces of " + std::to_string(piece));
      // With skip false every cell is taken and dropped by hand. With skip true the tokenizer is
      // told to pass over the rest of the line or the run of empty lines. Cells from column 2 on
      // are never kept, and an unterminated field is tagged "<open>", so that state is compared
      // too.
      const auto kept = [&](bool skip) {
        size_t at = 0;
        CsvTokenizer tok = Tokenizer(text, piece, at);
        std::vector<TokCell> cells;
        while (tok.Next()) {
          if (tok.LineEmpty()) {
            if (skip) tok.SkipEmptyLines();
            continue;
          }
          if (tok.Col() >= 2) {
            if (skip) tok.SkipCells();
            continue;
          }
          cells.push_back({tok.Row(), tok.Col(), std::string(tok.Text()) + (tok.Unterminated() ? "<open>" : "")});
        }
        // A final pseudo-cell carries MaxColCount in the row slot and the encoding verdict in the
        // text. Skipping must therefore change neither the widest line nor the UTF-8 decision.
        cells.push_back({tok.MaxColCount(), -1, tok.Utf8() ? "UTF-8" : "not UTF-8"});
        return cells;
      };
      EXPECT_EQ(kept(true), kept(false));
    }
  }
}

// Only bytes that fail IsValidUtf8 are mapped, and then each byte becomes one character. Overlong
// forms, surrogates, code points past U+10FFFF and cut-short sequences all count as not UTF-8. The
// undefined 0x81 maps to U+0081.
TEST(TextEncoding, Utf8IsKeptAndAnythingElseIsWindows1252) {
  struct Case {
    const char *what;
    std::string bytes;
    bool utf8;
    std::string asWindows1252;  // only where the bytes are not UTF-8
  };
  const Case cases[] = {
      {"ascii", "a;b", true, ""},
      {"two to four byte forms", "\xC2\xB0 \xE2\x82\xAC \xF0\x9F\x98\x80", true, ""},
      {"latin-1 degree and umlauts", "\xB0 \xE4\xF6\xFC\xDF", false, "\u00b0 \u00e4\u00f6\u00fc\u00df"},
      {"euro, quotes, dash and the undefined 0x81", "\x80\x96\x84\x81", false, "\u20ac\u2013\u201e\u0081"},
      {"overlong slash", "\xC0\xAF", false, "\u00c0\u00af"},
      {"surrogate", "\xED\xA0\x80", false, "\u00ed\u00a0\u20ac"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, "\u00f4\u0090\u20ac\u20ac"},
      {"sequence cut short", "\xE2\x82", false, "\u00e2\u201a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case checks the verdict first. The Windows-1252 mapping is compared only where the
    // bytes are rejected, because asWindows1252 is empty for the others.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8);
    if (!c.utf8) {
      EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.asWindows1252);
    }
  }
  // RepairUtf8 keeps valid sequences as they are and replaces the stray 0xFF with one U+FFFD. The
  // result is 'a', U+FFFD and then the intact "\xC3\xA4".
  EXPECT_EQ(RepairUtf8("a\xFF\xC3\xA4"), "a\uFFFD\u00e4");
}

// Builds `times` copies of `text` one after another. Reserving first keeps the large inputs of the
// length tests to one allocation.
std::string Repeat(const std::string &text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Whether the tokenizer takes every cell of the text or refuses a field as
// too long, with the text held whole and handed over in pieces.
std::string LengthOutcome(const std::string &text, size_t piece) {
  size_t at = 0;
  try {
    // Draining Next() forces the tokenizer through every byte, so a field past the limit is met
    // wherever it sits. Only FileReadError is turned into "refused", and any other exception fails
    // the test.
    CsvTokenizer tok = Tokenizer(text, piece, at);
    while (tok.Next()) {
    }
    return "read";
  } catch (const FileReadError &) {
    return "refused";
  }
}

// The limit counts characters, not bytes. A UTF-8 umlaut counts once, and a character beyond the
// BMP counts twice. Once any byte makes the file Windows-1252, every byte is one character,
// wherever that byte sits relative to the long cell. 20000 umlauts then count as 40000, so these
// cases need kMaxCellChars below 40000.
TEST(CsvTokenizer, FieldLengthCountsCharactersInTheFilesEncoding) {
  const int max = kMaxCellChars;
  const std::string bom = "\xEF\xBB\xBF", umlaut = "\u00e4", face = "\U0001F600";
  struct Case {
    const char *what;
    std::string text;
    const char *outcome;
  };
  // After a byte-order mark the file stays UTF-8, so max-1 umlauts plus one broken byte make
  // exactly max characters and are still read.
  const Case cases[] = {
      {"ASCII at the limit", Repeat("a", max), "read"},
      {"ASCII past it", Repeat("a", max + 1), "refused"},
      {"UTF-8 umlauts at the limit", Repeat(umlaut, max), "read"},
      {"UTF-8 umlauts past it", Repeat(umlaut, max + 1), "refused"},
      {"beyond the BMP, two units each, at the limit", Repeat(face, max / 2) + "a", "read"},
      {"beyond the BMP past it", Repeat(face, max / 2 + 1), "refused"},
      // 0xFC is a Windows-1252 u-umlaut: one character, not two.
      {"Windows-1252 umlauts at the limit", Repeat("\xFC", max), "read"},
      {"Windows-1252 umlauts past it", Repeat("\xFC", max + 1), "refused"},
      {"Windows-1252 umlauts quoted, at the limit", "x,\"" + Repeat("\xFC", max) + "\"", "read"},
      {"Windows-1252 degree signs past the limit", Repeat("\xB0", max + 1), "refused"},
      {"broken sequences, one character a byte", Repeat("\xE2\x82", max / 2), "read"},
      // Fine as UTF-8, too long once a later or earlier byte makes the file Windows-1252.
      {"a long UTF-8 cell, then a Windows-1252 byte", Repeat(umlaut, 20000) + "\n\xE9", "refused"},
      {"a Windows-1252 byte, then a long UTF-8 cell", "\xE9\n" + Repeat(umlaut, 20000), "refused"},
      // After a byte-order mark the file stays UTF-8: a broken byte is one replacement character.
      {"byte-order mark, umlauts and a broken byte at the limit", bom + Repeat(umlaut, max - 1) + "\xFF", "read"},
      {"byte-order mark, umlauts and a broken byte past it", bom + Repeat(umlaut, max) + "\xFF", "refused"},
  };
  // Pieces of 7 bytes split sequences of two, three and four bytes.
  for (const size_t piece : {size_t{0}, size_t{7}, size_t{1} << 16}) {
    // The 1 << 16 piece feeds the long cells in large reads, while 0 keeps them in memory; both
    // must give the same outcome.
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(LengthOutcome(c.text, piece), c.outcome);
    }
  }
}

// The source never ends a field, so only the length check can stop the read before the 16 MiB
// cut-off.
TEST(CsvTokenizer, AFieldPastTheLimitIsRefusedWithinAFewTimesTheLimitInBytes) {
  // Endless fields of each kind of byte: ASCII, lone continuation bytes (a
  // Windows-1252 degree sign), Windows-1252 umlauts, three- and four-byte
  // UTF-8 and lead bytes without continuation. Each must end early; the
  // source gives out after 16 MiB, so a reader that does not still ends.
  for (const std::string fill : {"a", "\xB0", "\xFC", "\u20ac", "\U0001F600", "\xC3"}) {
    for (const bool quoted : {false, true}) {
      // The first byte is printed as a number, because most fills are not printable on their own.
      SCOPED_TRACE(std::to_string(static_cast<unsigned char>(fill[0])) + (quoted ? " quoted" : " bare"));
      // The head puts the endless field in column 1, either bare or opened by a quote, so both
      // field states meet the limit.
      const std::string head = quoted ? "x,\"" : "x,";
      size_t delivered = 0;
      // Each call fills the whole buffer. The head goes first, then the fill repeats, so
      // multi-byte fills split across calls wherever the buffer size cuts them. `delivered` counts
      // every byte handed out.
      CsvTokenizer tok(
          [&](char *buffer, size_t size) {
            if (delivered >= size_t{16} << 20) return size_t{0};
            for (size_t i = 0; i < size; ++i, ++delivered)
              buffer[i] = delivered < head.size() ? head[delivered] : fill[(delivered - head.size()) % fill.size()];
            return size;
          },
          ',');
      EXPECT_THROW(
          while (tok.Next()) {}, FileReadError);
      // The bound allows four bytes per counted character, the widest UTF-8 form, plus two 64 KiB
      // reads of slack. A reader that waits for the 16 MiB end of the source fails this check.
      EXPECT_LE(delivered, 4u * kMaxCellChars + 2 * (size_t{1} << 16));
    }
  }
}

// Records each error text and counts hourglass calls, so save tests can check how often each
// happened.
struct FakeUiHost : UiHost {
  std::vector<std::string> errors;
  int hourglass = 0;
  void ErrorBox(const std::string &text) override { errors.push_back(text); }
  void SetHourglassCursor() override { ++hourglass; }
};

// Counts cursor restores, so a save can be shown to restore the cursor once per call, on failure
// too.
struct FakeInputHost : InputHost {
  int restored = 0;
  void RestoreCursor() override { ++restored; }
};

class CsvGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a valid temporary directory, no file could be written, so the test stops here.
    ASSERT_TRUE(dir_.isValid());
    SetHost(&ui_);
    SetInputHost(&input_);
  }
  // The fake hosts die with the fixture. Clearing the global hosts keeps any later call from
  // reaching a destroyed object.
  void TearDown() override {
    SetHost(nullptr);
    SetInputHost(nullptr);
  }
  std::string Path(const std::string &name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  std::string Write(const std::string &name, const std::string &bytes) const {
    const std::string path = Path(name);
    // The temporary stream is flushed and closed at the end of the statement, before the path is
    // returned. Binary mode keeps "\r\n" and the byte-order mark as written.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads back in binary mode so that the saved line ends can be compared byte for byte.
  static std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // CellTable::Cell takes the column first, then the row; the result is laid out row by row for
  // comparison with Rows literals.
  static std::vector<std::vector<std::string>> Cells(const CellTable &t) {
    std::vector<std::vector<std::string>> out(t.RowCount());
    for (int r = 0; r < t.RowCount(); ++r)
      for (int c = 0; c < t.ColCount(); ++c) out[r].emplace_back(t.Cell(c, r));
    return out;
  }
  // The column count comes from the first row, and rows.at(0) throws on an empty list.
  static CellTable Table(const std::vector<std::vector<std::string>> &rows) {
    CellTable t;
    t.SetSize(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) t.SetCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    return t;
  }

  QTemporaryDir dir_;
  FakeUiHost ui_;
  FakeInputHost input_;
};

using Rows = std::vector<std::vector<std::string>>;

// The table loader drops the empty line, while the grid loader keeps it as a row of empty cells as
// wide as the table.
TEST_F(CsvGrid, EmptyLineSkippedByTableLoaderKeptByGridLoader) {
  const std::string path = Write("gap.csv", "x;y\r\n1;2\r\n\r\n3;4\r\n");
  CellTable table;
  LoadCsvTable(table, path, ';');
  EXPECT_EQ(Cells(table), (Rows{{"x", "y"}, {"1", "2"}, {"3", "4"}}));

  CellTable grid;
  LoadGridFromCsv(grid, path, ';');
  EXPECT_EQ(Cells(grid), (Rows{{"x", "y"}, {"1", "2"}, {"", ""}, {"3", "4"}}));

  // A quote never closed: the table loader refuses the file, the grid
  // loader takes the rest of the text as the field.
  const std::string open = Write("open.csv", "x;y\n1;2\n\n3;\"4\n5");
  // The same file throws for one loader and loads in the other, so callers of LoadCsvTable must
  // handle FileReadError.
  EXPECT_THROW(LoadCsvTable(table, open, ';'), FileReadError);
  LoadGridFromCsv(grid, open, ';');
  EXPECT_EQ(Cells(grid), (Rows{{"x", "y"}, {"1", "2"}, {"", ""}, {"3", "4\n5"}}));

  // A quoted empty field is a line with text: it stays a row.
  LoadCsvTable(table, Write("quoted.csv", "x\n\"\"\n5\n"), ';');
  EXPECT_EQ(Cells(table), (Rows{{"x"}, {""}, {"5"}}));
}

TEST_F(CsvGrid, MissingFileAndDirectory) {
  const std::string missing = Path("nothing.csv");
  CellTable grid;
  grid.SetSize(2, 2);
  grid.SetCell(1, 1, "old");
  // A missing file is no error for the grid loader. It drops the old contents and leaves one empty
  // row of 6 columns.
  EXPECT_NO_THROW(LoadGridFromCsv(grid, missing, ';'));
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.ColCount(), 6);
  EXPECT_EQ(grid.Cell(1, 1), "");

  CellTable table;
  EXPECT_THROW(LoadCsvTable(table, missing, ';'), FileReadError);

  const std::string dir = dir_.path().toStdString();
  // A directory path is refused by both loaders, unlike a missing file.
  EXPECT_THROW(LoadCsvTable(table, dir, ';'), FileReadError);
  EXPECT_THROW(LoadGridFromCsv(grid, dir, ';'), FileReadError);
}

TEST_F(CsvGrid, EmptyFile) {
  const std::string path = Write("empty.csv", "");
  CellTable table;
  LoadCsvTable(table, path, ';');
  // An empty file gives the table loader no rows at all, while the grid loader below still makes
  // one row with no columns.
  EXPECT_EQ(table.RowCount(), 0);
  EXPECT_EQ(table.ColCount(), 0);
  CellTable grid;
  LoadGridFromCsv(grid, path, ';');
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.ColCount(), 0);
}

TEST_F(CsvGrid, ColumnsFollowTheWidestLine) {
  const std::string three = Write("three.csv", "a;b\n1;2;3\n4\n");
  CellTable grid;
  LoadGridFromCsv(grid, three, ';');
  // Lines shorter than the widest one are padded with empty cells. Both loaders agree on the
  // three-column result.
  EXPECT_EQ(Cells(grid), (Rows{{"a", "b", ""}, {"1", "2", "3"}, {"4", "", ""}}));
  CellTable table;
  LoadCsvTable(table, three, ';');
  EXPECT_EQ(Cells(table), Cells(grid));

  std::string wide;
  // Builds "0,1,...,39", so the last cell on the line holds the text of its own column index.
  for (int i = 0; i < 40; ++i) wide += (i ? "," : "") + std::to_string(i);
  const std::string forty = Write("forty.csv", "h\n" + wide + "\n");
  LoadGridFromCsv(grid, forty, ',');
  EXPECT_EQ(grid.ColCount(), 40);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(39, 1), "39");
  LoadCsvTable(table, forty, ',');
  EXPECT_EQ(table.ColCount(), 40);
  EXPECT_EQ(table.Cell(39, 1), "39");
}

TEST_F(CsvGrid, LongFilesKeepEveryRowWhateverTheirFirstLinesSuggest) {
  // The loader guesses the row count from the first few thousand lines;
  // later lines much longer or much shorter than those must not matter.
  for (const bool longerLater : {true, false}) {
    SCOPED_TRACE(longerLater ? "longer later" : "shorter later");
    std::string text = "x;y\n";
    for (int r = 1; r <= 20000; ++r) {
      // With longerLater, rows 1 to 5000 hold a one-byte value and rows 5001 on hold 60 bytes.
      // Without it, the pattern is reversed.
      const bool wide = (r > 5000) == longerLater;
      text += std::to_string(r) + ";" + (wide ? std::string(60, '7') : "7") + "\n";
    }
    CellTable table;
    LoadCsvTable(table, Write("long.csv", text), ';');
    // 20000 data rows plus the header line give 20001 rows. Cells 4096 and 20000 are then checked
    // in column 0, and the last row's value in column 1.
    ASSERT_EQ(table.RowCount(), 20001);
    EXPECT_EQ(table.Cell(0, 4096), "4096");
    EXPECT_EQ(table.Cell(0, 20000), "20000");
    EXPECT_EQ(table.Cell(1, 20000), longerLater ? std::string(60, '7') : "7");
  }
}

TEST_F(CsvGrid, ColumnCap) {
  std::string wide;
  // The first line has 5000 cells, far wider than the cap.
  for (int i = 0; i < 5000; ++i) wide += (i ? ";" : "") + std::to_string(i);
  const std::string path = Write("wide.csv", wide + "\r\n1;2\r\n");
  CellTable table;
  LoadCsvTable(table, path, ';');
  // Cells past kLoadColumnCap are dropped, yet the second line is still read as row 1, so capping
  // does not upset the row count.
  EXPECT_EQ(table.ColCount(), kLoadColumnCap);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Cell(kLoadColumnCap - 1, 0), std::to_string(kLoadColumnCap - 1));
  CellTable grid;
  LoadGridFromCsv(grid, path, ';');
  EXPECT_EQ(grid.ColCount(), kLoadColumnCap);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(1, 1), "2");
}

TEST_F(CsvGrid, SaveWritesExactBytes) {
  const std::string path = Path("out.csv");
  SaveGridToCsv(Table({{"a", "b"}, {"1", "2"}}), ';', path);
  // Header cells are always quoted, while plain data cells are not. Every line ends in "\r\n",
  // including the last one. A successful save shows no error box and sets the hourglass and
  // restores the cursor once each.
  EXPECT_EQ(ReadBytes(path), "\"a\";\"b\"\r\n1;2\r\n");
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_EQ(ui_.hourglass, 1);
  EXPECT_EQ(input_.restored, 1);

  // Header quotes doubled; data cells quoted only when they would split.
  SaveGridToCsv(Table({{"say \"hi\"", "x"}, {"1,5", "a;b"}, {"q\"", "l\nm"}}), ',', path);
  // With ',' as delimiter, "1,5" is quoted and "a;b" is not. "q\"" is quoted with its quote
  // doubled. "l\nm" is quoted with its bare line end kept.
  EXPECT_EQ(ReadBytes(path), "\"say \"\"hi\"\"\",\"x\"\r\n\"1,5\",a;b\r\n\"q\"\"\",\"l\nm\"\r\n");

  // One column; header row only.
  SaveGridToCsv(Table({{"y"}}), ';', path);
  EXPECT_EQ(ReadBytes(path), "\"y\"\r\n");
}

TEST_F(CsvGrid, SaveThenLoadGivesTheSameCells) {
  // The round trip covers cells holding the delimiter, quotes, an inner "\r\n" and empty cells in
  // the first and last columns.
  const Rows rows = {{"x \"1\"", "y;z", ""}, {"1,5", "", "-2e3"}, {"a;b", "c\"d", "e\r\nf"}, {"", "", "7"}};
  const std::string path = Path("round.csv");
  SaveGridToCsv(Table(rows), ';', path);
  CellTable table;
  LoadCsvTable(table, path, ';');
  EXPECT_EQ(Cells(table), rows);
}

TEST_F(CsvGrid, SaveFailureShowsOneErrorBox) {
  // The directory does not exist, so opening fails. One error box appears and the cursor is still
  // restored.
  SaveGridToCsv(Table({{"a"}, {"1"}}), ';', Path("no/such/dir/out.csv"));
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"Error writing data to CSV file."});
  EXPECT_EQ(input_.restored, 1);

  // A full disc: opening works, the write fails.
  if (std::filesystem::exists("/dev/full")) {
    SaveGridToCsv(Table({{"a"}, {"1"}}), ';', "/dev/full");
    EXPECT_EQ(ui_.errors.size(), 2u);
    EXPECT_EQ(input_.restored, 2);
  }
}

TEST(CsvSaveDelimiter, FollowsFilterAndStartSeparator) {
  struct Case {
    int filter;
    char sep;
    char expected;
  };
  // Filter 1 always gives ';' and filter 2 always ','. Filters 3, 4 and 7 give ',' when the start
  // separator is '.' and ';' otherwise. Filters 0 and -1 give 0.
  const Case cases[] = {
      {1, ',', ';'}, {1, '.', ';'}, {2, ',', ','}, {2, '.', ','}, {3, ',', ';'}, {3, '.', ','},
      {4, ',', ';'}, {4, '.', ','}, {7, '.', ','}, {3, '\'', ';'}, {0, ',', 0},  {-1, '.', 0},
  };
  for (const auto &c : cases) {
    // Appending the separator character to the trace names the case when a comparison fails.
    SCOPED_TRACE(std::to_string(c.filter) + " " + c.sep);
    EXPECT_EQ(SaveDelimiter(c.filter, c.sep), c.expected);
  }
}

}  // namespace
