#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cell_table.h"
#include "engine/number_format.h"

// The numbers of a table's columns for the column check, each column read
// up to its first cell that does not convert, under the number settings in
// force. The check walks a column down, but a large table's cells of one
// column lie far apart (a row's cells lie together): a band of columns is
// converted ahead, row by row, and the walk reads its values in order. A
// narrow table, or one too tall for that, is converted cell by cell as it
// is walked.
class ColumnValues {
 public:
  explicit ColumnValues(const CellTable &grid);

  // Before the walk of each column, in column order.
  void Prepare(int col);
  // The value of a data row (from 1) of the column prepared last; false
  // when the cell does not convert. The rows are asked in order, and none
  // after one that does not convert.
  bool Value(int col, int row, double &value) const {
    if (bandColumns_ == 0) return ConvertCell(col, row, value);
    const auto band = static_cast<std::size_t>(col - first_);
    if (row >= failedAt_[band]) return false;
    value = values_[band * static_cast<std::size_t>(rows_) + static_cast<std::size_t>(row)];
    return true;
  }

 private:
  bool ConvertCell(int col, int row, double &value) const {
    if (bandColumns_ == 0 && row + 64 < rows_) {
      // Walked down: the next cells may lie far apart, so ask for them early.
      __builtin_prefetch(grid_.SlotAddress(col, row + 64));
      __builtin_prefetch(grid_.TextAddress(col, row + 32));
    }
    Extended x;
    if (!TryTextToFloat(grid_.Cell(col, row), x)) return false;
    value = static_cast<double>(x);
    return true;
  }

  const CellTable &grid_;
  const int rows_;
  int bandColumns_;            // 0: the table is walked cell by cell
  int first_ = 0, count_ = 0;  // the band converted last
  // By column of the band, then by row; only the values of cells that
  // convert are written, so a band of text columns touches little of it.
  std::unique_ptr<double[]> values_;
  std::size_t room_ = 0;
  std::vector<int> failedAt_;   // per column of the band: its first row that does not convert
};
