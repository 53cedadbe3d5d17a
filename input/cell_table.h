#pragma once

#include <string>
#include <vector>

// The most cells a table holds: a data file beyond this (some 10 million
// numbers) is refused instead of exhausting the memory.
constexpr long long kMaxCells = 10'000'000;
constexpr int kMaxRows = 10'000'000;

// A data file may have at most this many columns (one Y and up to 1000 X).
constexpr int kMaxFileColumns = 1001;
// The readers stop storing cells beyond this many columns and report exactly
// this count, so an absurdly wide file is refused as too wide without first
// being held in memory.
constexpr int kLoadColumnCap = kMaxFileColumns + 1;

// A table of cell texts: what a data file holds before anything is converted.
// Row 0 is the header row (the variable names), every further row one
// observation. Cells are addressed (column, row), both from 0; a cell that was
// never set reads as the empty text.
class CellTable {
 public:
  CellTable() = default;
  // A table with its own limits (tests use small ones).
  CellTable(long long maxCells, int maxRows) : maxCells_(maxCells), maxRows_(maxRows) {}

  int RowCount() const { return rows_; }
  int ColCount() const { return cols_; }

  // Resizing keeps the cells that the old and new shapes share. Throws
  // FileReadError beyond kMaxRows rows.
  void SetRowCount(int rows);
  void SetColCount(int cols);
  void SetSize(int cols, int rows) {
    SetColCount(cols);
    SetRowCount(rows);
  }
  void Clear() { SetSize(0, 0); }

  const std::string &Cell(int col, int row) const;
  // The cell must lie inside the table. Throws FileReadError once the table
  // would hold more than kMaxCells non-empty cells.
  void SetCell(int col, int row, std::string text);

 private:
  int rows_ = 0;
  int cols_ = 0;
  long long stored_ = 0;
  long long maxCells_ = kMaxCells;
  int maxRows_ = kMaxRows;  // cells with storage, an upper bound of the non-empty ones
  // Ragged rows: a row stores cells only up to its last one set, so a wide
  // table of mostly empty rows costs little, and widening needs no copy.
  std::vector<std::vector<std::string>> cells_;
};

