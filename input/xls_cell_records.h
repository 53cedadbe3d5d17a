#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A set of the cells of a sheet of rows x cols, a bit each, row by row: the
// cells the xls worker asks FreeXL for. A sheet may claim 2^24 cells, 2 MiB
// of bits.
class XlsCellSet {
 public:
  XlsCellSet(uint32_t rows, uint32_t cols);

  uint32_t Rows() const { return rows_; }
  uint32_t Cols() const { return cols_; }
  // Cells are numbered row * cols + col; End() is one past the last.
  uint64_t End() const { return static_cast<uint64_t>(rows_) * cols_; }

  // A cell outside the sheet is left out.
  void Add(uint32_t row, uint32_t col);
  void AddAll();
  // The first cell of the set numbered `from` or more; End() when none.
  uint64_t Next(uint64_t from) const;

 private:
  uint32_t rows_;
  uint32_t cols_;
  std::vector<uint64_t> bits_;
};

// Adds the cells that the value records of a BIFF record stream name
// (NUMBER, RK, MULRK, LABEL, LABELSST, RSTRING, BOOLERR and the BIFF2
// forms), of every sheet in the stream. FreeXL fills a cell only from one of
// these, so asking it for these cells alone gives what asking for every cell
// would, however many cells the sheet claims.
void AddCellsOfXlsRecords(std::string_view stream, XlsCellSet &cells);

// Whether `file` starts as a BIFF2, BIFF3 or BIFF4 worksheet does: such a
// file is its own record stream, outside any compound file.
bool IsLegacyBiffFile(std::string_view file);
