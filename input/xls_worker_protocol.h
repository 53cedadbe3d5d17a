#pragma once

#include <cstdint>

#include "cell_table.h"

// What rendalyx_xls_worker writes to its standard output: a greeting, then
// messages, each a tag byte and its fields (host byte order: both ends are
// built from the same tree for the same machine).
//
//   rendalyx_xls_worker FILE SEPARATOR
//
// reads the active sheet of the xls workbook FILE, numbers written with the
// one-character decimal SEPARATOR.

// First bytes of the stream; a worker from another build, or some other
// program, does not say it. Change it whenever the messages change.
constexpr char kXlsWorkerHello[] = "RXW1";
constexpr unsigned kXlsWorkerHelloSize = sizeof kXlsWorkerHello - 1;

constexpr char kXlsMsgCell = 'C';   // row, column, text length, text
constexpr char kXlsMsgWide = 'W';   // row of a value at a column >= kLoadColumnCap
constexpr char kXlsMsgError = 'E';  // reason length, reason
constexpr char kXlsMsgDone = 'K';   // the sheet was read and FreeXL closed it

// A cell text is at most kMaxCellChars UTF-16 units, three UTF-8 bytes each.
constexpr uint32_t kXlsMaxMessageText = 3u * kMaxCellChars;
