#pragma once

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
void ReadXlsFile(const std::string &fileName, CellTable &grid, char decimalSeparator);

// The worker programs ReadXlsFile tries, in order: the one installed beside
// the running program, then the one built with it. Nothing else (no
// environment variable) chooses the program that reads the user's files.
std::vector<std::string> XlsWorkerCandidates();

// ReadXlsFile with the given worker program (tests run broken ones).
void ReadXlsFileWith(const std::string &worker, const std::string &fileName, CellTable &grid,
                     char decimalSeparator);
