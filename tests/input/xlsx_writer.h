#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes genuine xlsx files (zip archives of XML parts) for the reader tests
// and the benchmark.
namespace xlsx_test {

// A part of the archive: its name and its contents.
using Part = std::pair<std::string, std::string>;

// Writes a zip archive holding `parts` in the given order. Throws
// std::runtime_error when the file cannot be written.
void WriteZip(const std::string &fileName, const std::vector<Part> &parts);

struct Sheet {
  std::string name = "Sheet1";
  std::string sheetData;  // the XML inside <sheetData>
  std::string afterRoot = {};  // bytes after </worksheet>
};

struct Book {
  std::vector<Sheet> sheets{Sheet{}};
  int activeTab = -1;  // -1: no workbookView element
  bool date1904 = false;
  std::vector<std::pair<int, std::string>> numFmts;  // custom formats: id, code
  std::vector<int> cellXfs{0};                       // number format id per style index
  std::vector<std::string> sharedStrings;            // the XML inside each <si>; none: no part
  bool stylesPart = true;
};

// The parts of a minimal genuine workbook: content types, package and
// workbook relationships, workbook, styles, sheets, shared strings. Tests
// may change or drop parts before writing them with WriteZip.
std::vector<Part> BookParts(const Book &book);
void WriteBook(const std::string &fileName, const Book &book);

std::string XmlEscape(std::string_view text);

// A <c> element. `type` is the t attribute (empty: none); `value` the <v>
// text (none when empty), for "inlineStr" the text of its <is>; `style` the
// s attribute (-1: none); `formula` the <f> text (empty: none).
std::string CellXml(std::string_view ref, std::string_view value, std::string_view type = {}, int style = -1,
                    std::string_view formula = {});
// A <row> element around the given cells (number 0: no r attribute).
std::string RowXml(int number, std::string_view cells);

// The sheet data of a table of texts, row by row from A1: a text that reads
// as a number is written as a number cell, an empty text as no cell, any
// other text as an inline string.
std::string TextTableSheetData(const std::vector<std::vector<std::string>> &rows);

// "A", "B", ..., "Z", "AA", ... for a column from 0.
std::string ColumnName(int col);

// A one-sheet workbook of a header row of names and columns of numbers (all
// of one length), written directly for large tables.
void WriteNumericXlsx(const std::string &fileName, const std::vector<std::string> &names,
                       const std::vector<std::vector<double>> &columns);

}  // namespace xlsx_test

// The benchmark writes its table without naming the namespace.
using xlsx_test::WriteNumericXlsx;
