#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cell_table.h"

// Reads the active sheet of an Excel 97-2003 workbook into `grid`, as
// ReadXlsxFile does for xlsx: rows and columns from A1 to the last cell that
// holds a value; numbers with NumberCellText whatever their display format;
// date and time cells as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
// Formula cells by the results the workbook keeps from its last
// calculation (numbers written as the other numbers are). Throws
// FileReadError for a file that is not a readable xls workbook; `grid` is
// then left as it was.
//
// The workbook is read by a helper program while this one waits: the window
// stays live meanwhile (PumpWhileReading), and Esc ends the read at once
// with ReadCancelled. A helper that stops answering or takes too long is
// killed, and the read fails.
void ReadXlsFile(const std::string &fileName, CellTable &grid, char decimalSeparator);

// The worker programs ReadXlsFile tries, in order: the one installed beside
// the running program, then the one built with it. Nothing else (no
// environment variable) chooses the program that reads the user's files.
std::vector<std::string> XlsWorkerCandidates();

// How long a read waits for the worker: `silence` without a byte from it
// (one that hangs; the worker reports after each long step, and the longest,
// FreeXL's opening of a full 237 MB workbook, takes 0.6 s here; in its walks
// over cells and formulas it reports every sixth of `silence`), `whole` for
// the whole read (one that works).
struct XlsWaitLimits {
  std::chrono::milliseconds silence{3000};
  std::chrono::milliseconds whole{30000};
};

// ReadXlsFile with the given worker program (tests run broken ones).
void ReadXlsFileWith(const std::string &worker, const std::string &fileName, CellTable &grid,
                     char decimalSeparator, XlsWaitLimits limits = {});

// Tests only: the worker program and limits every ReadXlsFile uses until
// this is called with an empty program.
void SetXlsWorkerForTests(const std::string &program, XlsWaitLimits limits = {});
