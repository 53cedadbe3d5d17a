#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What FreeXL does not tell about an xls workbook: the sheets in tab order
// and which one was active when the workbook was saved. Both come from the
// workbook globals (BOUNDSHEET and WINDOW1 records) of the "Workbook" stream
// inside the compound file.

struct XlsSheetTab {
  std::string name;          // UTF-8
  bool isWorksheet = false;  // false for chart sheets, macro sheets, VBA modules
  uint32_t streamOffset = 0;  // where the sheet's BOF record starts
};

struct XlsWorkbookWindow {
  int activeTab = 0;  // index into `tabs`; not checked against its size
  std::vector<XlsSheetTab> tabs;
};

// The stream `name` (ASCII, compared case-insensitively) directly under the
// root storage of the compound file whose bytes are `file`. nullopt when the
// file is not a well-formed compound file or holds no such stream. Every
// offset, sector number and chain is checked; nothing is sized by a claimed
// count beyond what the file itself holds.
std::optional<std::string> ReadCompoundFileStream(std::string_view file, std::string_view name);

// The tab list and the active tab read from the globals of a workbook stream
// (BIFF8, or BIFF5 whose 8-bit names are taken as Latin-1). nullopt when the
// stream is malformed or encrypted.
std::optional<XlsWorkbookWindow> ParseXlsWorkbookGlobals(std::string_view stream);

// Whether the globals of a workbook stream hold a FILEPASS record: the rest
// of the workbook is encrypted.
bool HasXlsFilePass(std::string_view stream);

// Whether a text of the shared string table runs through more than one
// CONTINUE record (some 8,000 characters and more): FreeXL then reads the
// workbook wrongly (the text cut and filled with whatever memory holds) or
// not at all.
bool HasXlsTextFreeXlMisreads(std::string_view stream);

// The workbook stream of an xls file ("Workbook", else "Book").
std::optional<std::string> ReadXlsWorkbookStream(std::string_view file);

// Both of the above on the bytes of an xls file.
std::optional<XlsWorkbookWindow> ReadXlsWorkbookWindow(std::string_view file);

// The result a FORMULA record keeps from the last time the workbook was
// calculated, as the sheet shows it: numbers by NumberCellText, texts (from
// the STRING record that follows), TRUE or FALSE, error codes such as
// "#DIV/0!". An empty result is left out.
struct XlsFormulaResult {
  uint32_t row = 0;
  uint32_t col = 0;
  std::string text;  // UTF-8
};

// The formula results of the sheet whose BOF record starts at `sheetOffset`
// in the workbook stream, in record order. Reading stops quietly at the
// first malformed record: what was read before it stays.
std::vector<XlsFormulaResult> ReadXlsFormulaResults(std::string_view stream, uint32_t sheetOffset,
                                                    char decimalSeparator);

// The same, each result handed to `take` as soon as it is read, so that a
// sheet of millions of formulas is never held whole; `take` returns false
// to stop the reading.
void ForEachXlsFormulaResult(std::string_view stream, uint32_t sheetOffset, char decimalSeparator,
                             const std::function<bool(XlsFormulaResult &&)> &take);
