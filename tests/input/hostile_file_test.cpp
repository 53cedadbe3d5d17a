// Small files that would make the readers copy one long text into gigabytes:
// each is refused through the ordinary read error, and a cell as long as a
// spreadsheet allows still reads. Every read runs in a child process under a
// memory limit, so a reader that copies too much fails with an allocation
// failure instead of swapping the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "input/cell_table.h"
#include "input/data_reader.h"
#include "input/open_data_set.h"
#include "input/read_error.h"
#include "input/xlsx_writer.h"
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

// Runs `read` in a child whose address space may grow by `mib` MiB at most.
std::string OutcomeWithBoundedMemory(const std::function<std::string()> &reader, rlim_t mib = 256) {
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
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (mib << 20);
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
  std::string ReadFile(const std::string &path, int filter, rlim_t mib = 256) {
    return OutcomeWithBoundedMemory(
        [&] {
          CellTable grid;
          LoadDataFile(path, filter, grid);
          return "read " + std::to_string(Utf16Length(grid.Cell(0, 0)));
        },
        mib);
  }
  std::string ReadBook(const xlsx_test::Book &book, rlim_t mib = 256) {
    const std::string path = dir.path().toStdString() + "/book.xlsx";
    xlsx_test::WriteBook(path, book);
    return ReadFile(path, kFilterXlsx, mib);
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
    EXPECT_EQ(ReadFile(path, kFilterXlsx, c.mib), c.expected);
  }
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

TEST_F(HostileFileTest, ACsvFieldPastTheLimitEndsTheReadEarly) {
  // 900 MiB that the file system need not store: an opening quote never
  // closed, then nothing but zero bytes. Reading it whole would take far
  // more memory than the child has.
  const std::string sparse = WriteFile("unclosed.csv", "x,\"y");
  std::filesystem::resize_file(sparse, std::uintmax_t{900} << 20);
  EXPECT_EQ(ReadFile(sparse, kFilterUsCsv), "refused");

  // Counted as the file turns out to be written: 40,000 bytes are 20,000
  // characters in UTF-8 but 40,000 in Windows-1252 (the 0xE9 makes it so).
  std::string twoByte;
  for (int i = 0; i < 20000; ++i) twoByte += "\u00e4";
  EXPECT_EQ(ReadFile(WriteFile("utf8.csv", twoByte + ",y\n1,2\n"), kFilterUsCsv), "read 20000");
  EXPECT_EQ(ReadFile(WriteFile("cp1252.csv", twoByte + ",y\n\xE9,2\n"), kFilterUsCsv), "refused");
  EXPECT_EQ(ReadFile(WriteFile("cp1252_late.csv", "x,y\n\xE9,2\n" + twoByte + ",3\n"), kFilterUsCsv), "refused");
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
