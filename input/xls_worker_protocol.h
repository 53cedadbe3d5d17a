#pragma once

#include <cstdint>

#include "cell_table.h"

// What rendalyx_xls_worker writes to its standard output: a greeting, then
// messages, each a tag byte and its fields (host byte order: both ends are
// built from the same tree for the same machine).
//
//   rendalyx_xls_worker FILE SEPARATOR [KEEPALIVE]
//
// reads the active sheet of the xls workbook FILE, numbers written with the
// one-character decimal SEPARATOR. While it works it never stays silent
// much longer than KEEPALIVE milliseconds (default 500): it sends Alive.

// First bytes of the stream; a worker from another build, or some other
// program, does not say it. Change it whenever the messages change.
constexpr char kXlsWorkerHello[] = "RXW2";
constexpr unsigned kXlsWorkerHelloSize = sizeof kXlsWorkerHello - 1;

constexpr char kXlsMsgCell = 'C';   // row, column, text length, text
constexpr char kXlsMsgWide = 'W';   // row of a value at a column >= kLoadColumnCap
constexpr char kXlsMsgError = 'E';  // reason length, reason
constexpr char kXlsMsgDone = 'K';   // the sheet was read and FreeXL closed it
constexpr char kXlsMsgAlive = 'A';  // no fields: a step is done, the worker goes on

// A cell text is at most kMaxCellChars UTF-16 units, three UTF-8 bytes each.
constexpr uint32_t kXlsMaxMessageText = 3u * kMaxCellChars;

// The address space the worker may take for a file of `fileBytes`: room for
// FreeXL's cell array of a full BIFF8 sheet (65,536 x 256 cells of 16 bytes,
// 256 MiB), the program and ten times the file, never more than the cap, so
// that the worker and the program together stay well under a gigabyte. A
// damaged file that makes FreeXL allocate without end fails at the limit.
constexpr uint64_t kXlsWorkerMemoryFloor = uint64_t{448} << 20;
constexpr uint64_t kXlsWorkerMemoryCap = uint64_t{640} << 20;
constexpr uint64_t XlsWorkerMemoryLimit(uint64_t fileBytes) {
  const uint64_t wanted = kXlsWorkerMemoryFloor + (fileBytes < kXlsWorkerMemoryCap ? 10 * fileBytes : kXlsWorkerMemoryCap);
  return wanted < kXlsWorkerMemoryCap ? wanted : kXlsWorkerMemoryCap;
}
