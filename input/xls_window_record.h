#pragma once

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

// Both of the above on the bytes of an xls file ("Workbook", else "Book").
std::optional<XlsWorkbookWindow> ReadXlsWorkbookWindow(std::string_view file);
