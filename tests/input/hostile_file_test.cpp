// Small files that would make the readers copy one long text into gigabytes:
// each is refused through the ordinary read error, and a cell as long as a
// spreadsheet allows still reads. Every read runs in a child process under a
// memory limit, so a reader that copies too much fails with an allocation
// failure instead of swapping the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include "input/cell_table.h"
#include "input/data_reader.h"
#include "input/open_data_set.h"
#include "input/read_error.h"
#include "input/xls_reader.h"
#include "input/xls_writer.h"
#include "input/xlsx_writer.h"
#include "input/xlsx_xml_scanner.h"
#include "input_fixture.h"

using xlsx_test::CellXml;
using xlsx_test::RowXml;

namespace {

// What a read came to: "read <cell A1 length>", "refused", "out of memory"
// or "failed".
std::string Outcome(const std::function<std::string()> &reader) {
  try {
    return reader();
  } catch (const FileReadError &) {
    return "refused";
  } catch (const std::bad_alloc &) {
    return "out of memory";
  } catch (...) {
    return "failed";
  }
}

// Runs `read` in a child whose address space may grow by `headroom` bytes
// at most.
std::string OutcomeWithBoundedMemory(const std::function<std::string()> &reader,
                                     std::uintmax_t headroom = std::uintmax_t{256} << 20) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + static_cast<rlim_t>(headroom);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    alarm(60);  // a hang shows as a failure, not as a stuck test
    const std::string outcome = Outcome(reader);
    if (write(fds[1], outcome.data(), outcome.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return outcome.empty() ? "child died" : outcome;
}

class HostileFileTest : public InputTest {
 protected:
  // Reads the file as the given kind in a child; "read <n>" gives the
  // length of cell A1 in UTF-16 units.
  std::string ReadFile(const std::string &path, int filter, std::uintmax_t headroom = std::uintmax_t{256} << 20) {
    return OutcomeWithBoundedMemory(
        [&] {
          CellTable grid;
          LoadDataFile(path, filter, grid);
          return "read " + std::to_string(Utf16Length(grid.Cell(0, 0)));
        },
        headroom);
  }
  std::string ReadBook(const xlsx_test::Book &book, std::uintmax_t headroom = std::uintmax_t{256} << 20) {
    const std::string path = dir.path().toStdString() + "/book.xlsx";
    xlsx_test::WriteBook(path, book);
    return ReadFile(path, kFilterXlsx, headroom);
  }
  static xlsx_test::Book OneSheet(const std::string &sheetData) {
    xlsx_test::Book book;
    book.sheets[0].sheetData = sheetData;
    return book;
  }
  // n rows of cell A<row> as given (ref "A" + row number appended).
  static std::string Column(int n, const std::string &value, const std::string &type, int style = -1) {
    std::string rows;
    for (int r = 1; r <= n; ++r) rows += RowXml(r, CellXml("A" + std::to_string(r), value, type, style));
    return rows;
  }
};

TEST_F(HostileFileTest, WorkbookTextsLongerThanACellAreRefused) {
  const std::string longText(40000, 'a');
  struct Case {
    const char *what;
    xlsx_test::Book book;
  };
  std::vector<Case> cases;
  {
    xlsx_test::Book book = OneSheet(Column(40, "0", "s"));
    book.sharedStrings = {"<t>" + longText + "</t>"};
    cases.push_back({"a shared string referenced by 40 cells", book});
  }
  {
    xlsx_test::Book book = OneSheet(Column(3, "1", "s"));
    book.sharedStrings = {"<t>short</t>", "<r><t>" + longText + "</t></r><r><t>" + longText + "</t></r>"};
    cases.push_back({"a shared string in runs", book});
  }
  cases.push_back({"an inline string", OneSheet(Column(1, longText, "inlineStr"))});
  cases.push_back({"a stored formula text", OneSheet(Column(1, longText, "str"))});
  cases.push_back({"an inline string of 4 MiB", OneSheet(Column(1, std::string(4 << 20, 'b'), "inlineStr"))});
  cases.push_back({"a CDATA section of 2 MiB",
                   OneSheet(RowXml(1, "<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[" + std::string(2 << 20, '<') +
                                          "]]></t></is></c>"))});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBook(c.book), "refused");
  }
  // Comments and CDATA sections of ordinary length are read as before.
  EXPECT_EQ(ReadBook(OneSheet("<!-- a <note> -->" +
                              RowXml(1, "<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c>"))),
            "read 3");
}

TEST_F(HostileFileTest, OneLongTextRepeatedOverManyCellsIsRefused) {
  // Each cell is within the limit; together they hold far more text than a
  // table of 4,000 cells can.
  const std::string text(32000, 'a');
  xlsx_test::Book shared = OneSheet(Column(4000, "0", "s"));
  shared.sharedStrings = {"<t>" + text + "</t>"};
  EXPECT_EQ(ReadBook(shared), "refused");
}

// Workbooks small on disk whose styles or strings once took gigabytes or
// many seconds: each reads within a few dozen MiB, or is refused. Each file
// is built in a child of its own, so that the reading child does not start
// with the freed memory of the build to grow into.
TEST_F(HostileFileTest, HeavyWorkbooksReadInLittleMemory) {
  using Build = std::function<std::vector<xlsx_test::Part>()>;
  struct Case {
    const char *what;
    Build build;
    rlim_t mib;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Each format longer than a spreadsheet's own shows the general
      // format; their parses alone took over 40 bytes a letter.
      {"40 date formats of 256 KiB each, used by cells",
       [] {
         xlsx_test::Book book = OneSheet(Column(40, "44269", "", 1) + RowXml(41, CellXml("B41", "1", "", 40)));
         std::string code;
         for (int k = 0; k < (128 << 10); ++k) code += "yd";
         for (int i = 0; i < 40; ++i) {
           book.numFmts.push_back({164 + i, code});
           book.cellXfs.push_back(164 + i);
         }
         return xlsx_test::BookParts(book);
       },
       128, "read 5"},
      // 70 MiB of styles: more than a workbook's text may hold.
      {"70 number formats of 1 MiB each",
       [] {
         xlsx_test::Book book = OneSheet(Column(2, "1", ""));
         for (int i = 0; i < 70; ++i) book.numFmts.push_back({164 + i, "0.0" + std::string((1 << 20) - 200, '#')});
         return xlsx_test::BookParts(book);
       },
       128, "refused"},
      // Only the strings the sheet names are kept: 300,000 took some 40 MB.
      {"300,000 shared strings behind a 3-row sheet",
       [] {
         xlsx_test::Book book = OneSheet(Column(3, "0", "s"));
         for (int i = 0; i < 300000; ++i) book.sharedStrings.push_back("<t>" + std::string(64, 'a' + i % 26) + "</t>");
         return xlsx_test::BookParts(book);
       },
       24, "read 64"},
      // One long string named by 400,000 cells is held once: its copies
      // took some 45 MB.
      {"400,000 cells naming one shared string",
       [] {
         std::string cells;
         for (int c = 0; c < 1000; ++c) cells += "<c t=\"s\"><v>0</v></c>";
         std::string rows;
         for (int r = 1; r <= 400; ++r) rows += RowXml(r, cells);
         xlsx_test::Book book = OneSheet(rows);
         book.sharedStrings = {"<t>" + std::string(64, 'z') + "</t>"};
         return xlsx_test::BookParts(book);
       },
       40, "read 64"},
      // Strings of 60 bytes, one per cell, are held once, in the table: a
      // map of them beside the table and their copies in it took 2.5 times
      // the memory.
      {"400,000 cells each naming a shared string of its own",
       [] {
         std::string rows;
         for (int r = 1; r <= 400; ++r) {
           std::string cells;
           for (int c = 0; c < 1000; ++c) cells += "<c t=\"s\"><v>" + std::to_string((r - 1) * 1000 + c) + "</v></c>";
           rows += RowXml(r, cells);
         }
         xlsx_test::Book book = OneSheet(rows);
         for (int i = 0; i < 400000; ++i) {
           const std::string number = std::to_string(i);
           book.sharedStrings.push_back("<t>" + std::string(60 - number.size(), 's') + number + "</t>");
         }
         return xlsx_test::BookParts(book);
       },
       40, "read 60"},
      // Cells past the column cap are dropped as they come, shared-string
      // ones too: their records took 12 bytes each until the sheet's end.
      {"3,000,000 shared-string cells, two thirds past the column cap",
       [] {
         std::string cells;
         for (int c = 0; c < 3000; ++c) cells += "<c t=\"s\"><v>0</v></c>";
         std::string rows;
         for (int r = 1; r <= 1000; ++r) rows += RowXml(r, cells);
         xlsx_test::Book book = OneSheet(rows);
         book.sharedStrings = {"<t>a</t>"};
         return xlsx_test::BookParts(book);
       },
       24, "read 1"},
      // A text outside any cell is held whole until it ends: past the
      // longest construct a workbook needs it is refused.
      {"a text of 24 MiB between the rows",
       [] { return xlsx_test::BookParts(OneSheet(std::string(24 << 20, 'x') + Column(2, "1", ""))); }, 16,
       "refused"},
      // Elements nested a million deep: the parsers keep a record per open
      // element, some 160 bytes.
      {"a million nested elements in the sheet",
       [] {
         std::string nested;
         for (int i = 0; i < 1000000; ++i) nested += "<a>";
         for (int i = 0; i < 1000000; ++i) nested += "</a>";
         return xlsx_test::BookParts(OneSheet(RowXml(1, "<c r=\"A1\"><v>1</v>" + nested + "</c>")));
       },
       64, "refused"},
      {"a million nested elements in the styles",
       [] {
         auto parts = xlsx_test::BookParts(OneSheet(Column(2, "1", "")));
         std::string nested;
         for (int i = 0; i < 1000000; ++i) nested += "<a>";
         for (int i = 0; i < 1000000; ++i) nested += "</a>";
         for (auto &part : parts)
           if (part.first == "xl/styles.xml") part.second.insert(part.second.rfind("</styleSheet>"), nested);
         return parts;
       },
       64, "refused"},
  };
  const std::string path = dir.path().toStdString() + "/heavy.xlsx";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::fflush(nullptr);
    const pid_t builder = fork();
    if (builder == 0) {
      xlsx_test::WriteZip(path, c.build());
      _exit(0);
    }
    int status = 0;
    waitpid(builder, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path, kFilterXlsx, std::uintmax_t{c.mib} << 20), c.expected);
  }
}

// A sheet tiny when compressed but of hundreds of millions of empty
// elements took seconds a gigabyte, with no Esc while a workbook is read:
// past the item limit (lowered here, so that the files stay small) the read
// ends as malformed, whatever the items are.
TEST_F(HostileFileTest, PartsOfTooManyElementsAreRefused) {
  SetXlsxItemLimitForTests(10000);
  const auto repeated = [](const std::string &item, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += item;
    return out;
  };
  const std::string header = RowXml(1, CellXml("A1", "x", "inlineStr") + CellXml("B1", "y", "inlineStr"));
  const std::string data = RowXml(2, CellXml("A2", "1", "") + CellXml("B2", "2", "")) +
                           RowXml(3, CellXml("A3", "2", "") + CellXml("B3", "5", ""));
  struct Case {
    const char *what;
    std::string sheetData;
    std::string expected;
  };
  const Case cases[] = {
      {"12,000 empty cells", header + data + RowXml(4, repeated("<c/>", 12000)), "refused"},
      {"12,000 unknown elements in a cell", header + data + RowXml(4, "<c>" + repeated("<x/>", 12000) + "</c>"),
       "refused"},
      {"12,000 comments between rows", header + repeated("<!-- -->", 12000) + data, "refused"},
      {"12,000 processing instructions", header + repeated("<?p?>", 12000) + data, "refused"},
      {"1,500 rows of two cells", header + [] {
         std::string rows;
         for (int r = 2; r <= 1500; ++r)
           rows += RowXml(r, CellXml("A" + std::to_string(r), std::to_string(r), "") +
                                 CellXml("B" + std::to_string(r), std::to_string(r % 7), ""));
         return rows;
       }(),
       "read 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBook(OneSheet(c.sheetData)), c.expected);
  }
  SetXlsxItemLimitForTests(0);
}

TEST_F(HostileFileTest, ACellOfTheLongestLengthStillReads) {
  const std::string ascii(kMaxCellChars, 'a');
  std::string umlauts;
  for (int i = 0; i < kMaxCellChars; ++i) umlauts += "\u00e4";  // two bytes, one unit
  std::string faces;
  for (int i = 0; i < kMaxCellChars / 2; ++i) faces += "\U0001F600";  // four bytes, two units
  const std::string expected = "read " + std::to_string(kMaxCellChars);

  for (const std::string &text : {ascii, umlauts}) {
    xlsx_test::Book book = OneSheet(Column(3, "0", "s"));
    book.sharedStrings = {"<t>" + text + "</t>"};
    EXPECT_EQ(ReadBook(book), expected);
    EXPECT_EQ(ReadBook(OneSheet(Column(1, text, "inlineStr"))), expected);
  }
  for (const std::string &text : {ascii, umlauts, faces + "a"}) {
    const std::string csv = WriteFile("long.csv", "\"" + text + "\",y\n1,2\n");
    EXPECT_EQ(ReadFile(csv, kFilterUsCsv), expected) << text.size();
    const std::string bare = WriteFile("bare.csv", text + ";y\n1;2\n");
    EXPECT_EQ(ReadFile(bare, kFilterEuCsv), expected) << text.size();
  }
  EXPECT_EQ(ReadFile(WriteFile("over.csv", ascii + "a,y\n1,2\n"), kFilterUsCsv), "refused");
}

std::string Repeated(const std::string &text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(HostileFileTest, HostileCsvFilesAreRefusedEarlyOrRead) {
  std::string twoByte;  // 40,000 bytes, 20,000 characters in UTF-8
  for (int i = 0; i < 20000; ++i) twoByte += "\u00e4";
  // A note of 30,000 characters, 3,750 of them umlauts: Windows-1252 bytes
  // 0xFC and 0xF6, which as UTF-8 lead bytes would count two each.
  std::string note1252, noteUtf8;
  for (int i = 0; i < 30000; ++i) {
    const bool umlaut = i % 8 == 0;
    note1252 += umlaut ? (i % 16 ? "\xF6" : "\xFC") : "a";
    noteUtf8 += umlaut ? (i % 16 ? "\u00f6" : "\u00fc") : "a";
  }
  const std::string degrees(24 << 20, '\xB0');  // Windows-1252 degree signs
  std::string names;  // "v1,v2,...,v1000"
  for (int c = 1; c <= 1000; ++c) names += (c > 1 ? "," : "") + ("v" + std::to_string(c));
  struct Case {
    const char *what;
    std::string text;
    std::uintmax_t sparseSize;  // the file grown with zero bytes to this size (0: as written)
    int filter;
    std::string outcome;
  };
  const Case cases[] = {
      // 900 MiB that the file system need not store: an opening quote
      // never closed, then nothing but zero bytes.
      {"an unclosed quote before 900 MiB", "x,\"y", std::uintmax_t{900} << 20, kFilterUsCsv, "refused"},
      // Bytes that UTF-8 reads as continuations only: 24 MiB of them would
      // not fit the child's memory if the field were read to its end.
      {"a bare field of 24 MiB of 0xB0", "x;y\n1;" + degrees, 0, kFilterEuCsv, "refused"},
      {"a quoted field of 24 MiB of 0xB0", "x,\"" + degrees + "\"", 0, kFilterUsCsv, "refused"},
      // Counted as the file turns out to be written: 40,000 bytes are 20,000
      // characters in UTF-8 but 40,000 in Windows-1252 (the 0xE9 makes it so).
      {"20,000 UTF-8 umlauts", twoByte + ",y\n1,2\n", 0, kFilterUsCsv, "read 20000"},
      {"the same, then a Windows-1252 byte", twoByte + ",y\n\xE9,2\n", 0, kFilterUsCsv, "refused"},
      {"a Windows-1252 byte, then the same", "x,y\n\xE9,2\n" + twoByte + ",3\n", 0, kFilterUsCsv, "refused"},
      {"a Windows-1252 note of 30,000 characters", "\"" + note1252 + "\",y\n1,2\n", 0, kFilterUsCsv, "read 30000"},
      {"the note bare in an EU file", note1252 + ";y\n1;2\n", 0, kFilterEuCsv, "read 30000"},
      {"the note in UTF-8", "\"" + noteUtf8 + "\",y\n1,2\n", 0, kFilterUsCsv, "read 30000"},
      {"32,767 Windows-1252 umlauts", std::string(kMaxCellChars, '\xFC') + ",y\n1,2\n", 0, kFilterUsCsv,
       "read 32767"},
      {"32,768 Windows-1252 umlauts", std::string(kMaxCellChars + 1, '\xFC') + ",y\n1,2\n", 0, kFilterUsCsv,
       "refused"},
      // After a UTF-8 byte-order mark a broken byte is one replacement character.
      {"a byte-order mark, 20,000 umlauts and a broken byte", "\xEF\xBB\xBF" + twoByte + "\xFF,y\n1,2\n", 0,
       kFilterUsCsv, "read 20001"},
      // What the loader drops is passed over in runs; read as before.
      {"a line of 8 MiB of delimiters", "x,y\n1,2\n" + std::string(8 << 20, ',') + "\n", 0, kFilterUsCsv, "read 1"},
      {"8 MiB of empty lines", "x,y\n1,2\n" + std::string(8 << 20, '\n') + "3,4\n", 0, kFilterUsCsv, "read 1"},
      {"a line of 3 M quoted cells", "x;y\n1;2\n" + Repeated("\"a\"\"b\";", 3 << 20) + "\n", 0, kFilterEuCsv,
       "read 1"},
      // 11,000 values, 10 M cells: the empty ones take no room.
      {"1,000 names over 10,000 lines of a value in the last column",
       names + "\n" + Repeated(std::string(999, ',') + "7\n", 10000), 0, kFilterUsCsv, "read 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteFile("field.csv", c.text);
    if (c.sparseSize) std::filesystem::resize_file(path, c.sparseSize);
    EXPECT_EQ(ReadFile(path, c.filter, std::uintmax_t{16} << 20), c.outcome);
  }
}

TEST_F(HostileFileTest, XlsWorkbooksReadOrAreRefusedWithinTheLimits) {
  using std::chrono::milliseconds;
  // Cell A1 holds shared string 0, B1 "y", five rows of numbers below.
  const auto data = [] {
    std::string cells = xls_test::SharedStringCell(0, 0, 0) + xls_test::SharedStringCell(0, 1, 1);
    for (uint16_t r = 1; r <= 5; ++r)
      cells += xls_test::NumberCell(r, 0, r) + xls_test::NumberCell(r, 1, r * r % 7 + r);
    return cells;
  };
  const auto bytes = [](const xls_test::Book &book) { return xls_test::CompoundFile(xls_test::WorkbookStream(book)); };
  const auto withA1 = [&](const std::u16string &a1) {
    xls_test::Book book;
    book.sharedStrings = {a1, u"y"};
    book.cells = data();
    book.rows = 6;
    book.cols = 2;
    return book;
  };
  const std::string couldNotRead =
      "refused: The workbook could not be read: one of its texts is longer than the xls reader takes.";
  // Numbers scattered over a sheet of 65,536 x 256 cells, FreeXL's most, as
  // cell records of `record(row, col, value)`; the far corner among them.
  // Each cell set goes into `filled`.
  const auto scattered = [](std::set<std::pair<int, int>> &filled, const auto &record) {
    std::string cells;
    for (int i = 0; i < 3000; ++i) {
      const auto row = static_cast<uint16_t>(6 + i * 7919 % 65529), col = static_cast<uint16_t>(i * 104729 % 256);
      cells += record(row, col, i);
      filled.insert({row, col});
    }
    filled.insert({65534, 255});
    return cells + record(65534, 255, 1);
  };
  struct Case {
    const char *what;
    std::string bytes;
    std::string outcome;
    // The real worker gives up after this much silence (3 s in the program),
    // so that a hang shows sooner.
    milliseconds silence{1500};
  };
  std::vector<Case> cases;
  xls_test::Book book = withA1(u"x");
  book.cells += xls_test::TextFormulaCell(35, 2, u"");
  book.rows = 36;
  book.cols = 3;
  cases.push_back({"a formula's empty text result far below the data", bytes(book), "read 6 x 2 (12 cells), A1 1"});
  // A text cut once between records reads; one cut twice FreeXL misreads.
  cases.push_back({"6,000 omegas", bytes(withA1(std::u16string(6000, u'\u03a9'))), "read 6 x 2 (12 cells), A1 6000"});
  cases.push_back({"12,000 letters", bytes(withA1(std::u16string(12000, u'a'))), "read 6 x 2 (12 cells), A1 12000"});
  cases.push_back({"16,000 omegas", bytes(withA1(std::u16string(16000, u'\u03a9'))), couldNotRead});
  cases.push_back({"32,767 letters", bytes(withA1(std::u16string(kMaxCellChars, u'a'))), couldNotRead});
  // Counted by the reader as a column too many, not stored.
  book = withA1(u"x");
  book.cells += xls_test::NumberCell(3, kLoadColumnCap, 7);
  book.cols = kLoadColumnCap + 1;
  cases.push_back({"a value in the first column past the load cap", bytes(book), "read 6 x 1002 (12 cells), A1 1"});
  // 400,000 texts of 32,000 bytes past the load cap: their walk sends
  // nothing but keep-alives for some 0.3 s here, twice the silence allowed.
  book = withA1(u"x");
  book.sharedStrings.push_back(std::u16string(16000, u'\u00e9'));
  for (uint16_t r = 1; r <= 2000; ++r)
    for (int c = kLoadColumnCap; c < kLoadColumnCap + 200; ++c)
      book.cells += xls_test::SharedStringCell(r, static_cast<uint16_t>(c), 2);
  book.rows = 2001;
  book.cols = kLoadColumnCap + 200;
  cases.push_back(
      {"a long walk that stores nothing", bytes(book), "read 2001 x 1002 (12 cells), A1 1", milliseconds(150)});
  cases.push_back({"a DIFAT chain that loops", xls_test::WithLoopingDifat(bytes(withA1(u"x"))),
                   "refused: The workbook is too large or damaged."});
  book = withA1(u"x");
  book.xfFormats = {0, 14};
  book.cols = 3;
  for (uint16_t r = 1; r <= 5; ++r) book.cells += xls_test::NumberCell(r, 2, 2.0e9, 1);  // 2 s each
  cases.push_back({"dates FreeXL counts to day by day", bytes(book),
                   "refused: The xls workbook reader stopped answering."});
  // FreeXL is asked only for the cells its records name: a sheet's claim
  // to 2^24 cells took seconds to walk.
  book = withA1(u"x");
  book.cells.clear();
  book.rows = 65536;
  book.cols = 256;
  cases.push_back({"a sheet that claims 2^24 cells and holds none", bytes(book), "refused: the file holds no data"});
  {
    std::set<std::pair<int, int>> filled;
    for (int r = 0; r <= 5; ++r) filled.insert({{r, 0}, {r, 1}});
    book.cells =
        data() + scattered(filled, [](uint16_t r, uint16_t c, int v) { return xls_test::NumberCell(r, c, v); });
    book.cells += xls_test::MulRkCells(3, 250, {1, 2, 3, 4, 5, 6});  // a run of cells in one record
    for (int c = 250; c < 256; ++c) filled.insert({3, c});
    cases.push_back({"values scattered over a sheet of 2^24 cells", bytes(book),
                     "read 65535 x 256 (" + std::to_string(filled.size()) + " cells), A1 1"});
    // The same sheet, its workbook's directory chain broken: FreeXL reads
    // it, the worker cannot tell which cells hold a value and walks them all.
    std::string broken = bytes(book);
    const auto get32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(broken[at + i]);
      return v;
    };
    const size_t directoryLink = (get32(0x4C) + 1) * 512 + 4 * get32(0x30);  // its FAT entry
    broken.replace(directoryLink, 4, std::string("\x00\x00\x00\x7F", 4));
    cases.push_back({"a sheet of 2^24 cells whose records cannot be found", broken,
                     "refused: The workbook is damaged: its file structure is broken and its sheet claims millions "
                     "of cells."});
    // A BIFF2 worksheet is no compound file: it is its own record stream.
    const auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    filled.clear();
    const std::string numbers = scattered(filled, [&](uint16_t r, uint16_t c, int v) {
      const double value = v;
      std::string d = le16(r) + le16(c) + std::string(3, '\0') + std::string(8, '\0');
      std::memcpy(d.data() + 7, &value, 8);
      return xls_test::Record(0x0003, d);
    });
    cases.push_back({"values scattered over a BIFF2 worksheet of 2^24 cells",
                     xls_test::Record(0x0009, le16(2) + le16(0x10)) +
                         xls_test::Record(0x0000, le16(0) + le16(65535) + le16(0) + le16(256)) +
                         xls_test::Record(0x0003, std::string(7, '\0') + std::string("\0\0\0\0\0\0\xF0\x3F", 8)) +
                         numbers + xls_test::Record(0x000A, ""),
                     "read 65535 x 256 (" + std::to_string(filled.size() + 1) + " cells), A1 1"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetXlsWorkerForTests(XlsWorkerCandidates()[1], {c.silence, std::chrono::seconds(20)});
    const std::string path = WriteFile("book.xls", c.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OutcomeWithBoundedMemory([&] {
                try {
                  CellTable grid;
                  LoadDataFile(path, kFilterXls, grid);
                  int filled = 0;
                  for (int r = 0; r < grid.RowCount(); ++r)
                    for (int col = 0; col < grid.ColCount(); ++col) filled += grid.Cell(col, r).empty() ? 0 : 1;
                  return "read " + std::to_string(grid.RowCount()) + " x " + std::to_string(grid.ColCount()) + " (" +
                         std::to_string(filled) + " cells), A1 " + std::to_string(Utf16Length(grid.Cell(0, 0)));
                } catch (const FileReadError &e) {
                  return std::string("refused: ") + e.what();
                }
              }),
              c.outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
  }
  SetXlsWorkerForTests("");
}

TEST_F(HostileFileTest, TheOpenCommandReportsTheRefusalAndKeepsTheDataSet) {
  main.choices.xItems = {0};
  main.choices.yItem = 1;
  main.dialogAnswer = WriteFile("good.csv", "x,y\n1,3\n2,5\n3,8\n");
  main.dialogFilter = kFilterUsCsv;
  OpenDataSet();
  ASSERT_EQ(Model.ObsCount, 3);
  main.dialogAnswer = WriteFile("bad.csv", "x,\"" + std::string(40000, 'q'));
  OpenDataSet();
  EXPECT_EQ(main.errors, std::vector<std::string>{"Error reading data from file."});
  EXPECT_EQ(Model.ObsCount, 3);
  EXPECT_TRUE(main.warnings.empty()) << "no warning box carries the long text";
}

}  // namespace
