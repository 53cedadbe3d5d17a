#pragma once

#include <string>

#include "cell_table.h"

// Reads the active sheet of an xlsx workbook into `grid`: rows and columns
// from A1 to the last cell that holds a value. Numbers are written with
// NumberCellText and `decimalSeparator` whatever their display format; date
// and time cells as their format shows them; formulas by their cached value.
// Throws FileReadError for a file that is not a readable xlsx workbook, and
// for one with a text longer than a cell can hold or more text than a table
// of its cells can (see CellTable).
void ReadXlsxFile(const std::string &fileName, CellTable &grid, char decimalSeparator);
