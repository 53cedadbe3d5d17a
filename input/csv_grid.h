#pragma once

#include <string>

#include "cell_table.h"

// CSV files to and from tables of cell texts. A file that is valid UTF-8 is
// read as UTF-8, and so is one that begins with a UTF-8 byte-order mark (its
// broken bytes replaced); any other as Windows-1252. Both loaders read the
// file piece by piece and throw FileReadError as soon as a field is longer
// than a cell can hold. Cells beyond column kLoadColumnCap are not stored;
// the table then has exactly that many columns.

// Loads a data file: line 0 into row 0 (the names), each further non-empty
// line one row, one column per field, as many columns as the widest line.
// Throws FileReadError when the file cannot be opened or read, or when a
// quoted field is never closed (LoadGridFromCsv reads that to the end).
void LoadCsvTable(CellTable &grid, const std::string &fileName, char delimiter);

// The fallback loader: the table starts as 1 row x 6 columns; line k fills
// row k (empty lines kept); the columns are cut to the widest line when that
// is narrower. A missing file leaves the 1 x 6 table and is no error; a file
// that cannot be opened or read throws FileReadError.
void LoadGridFromCsv(CellTable &grid, const std::string &fileName, char delimiter);

// Writes the table: the header row quoted (inner quotes doubled), the data
// rows bare (a cell holding the delimiter, a quote or a line break quoted),
// CRLF after every line. A failure shows "Error writing data to CSV file."
// and returns normally; what was written stays.
void SaveGridToCsv(const CellTable &Grid, char Delimiter, const std::string &FileName);

// The delimiter of every CSV save, from the style of the data set in memory
// (filter index 1 EU, 2 USA/UK, 3 and up workbooks) and the decimal separator
// at start-up; 0 when nothing is to be written.
char SaveDelimiter(int filterIndex, char startDecimalSeparator);
