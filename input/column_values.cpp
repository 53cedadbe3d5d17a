#include "column_values.h"

#include <algorithm>
#include <new>

namespace {

// The values of a band at most (8 MB); a taller table is walked cell by
// cell. Wider bands gain little more.
constexpr long long kBandValues = 1 << 20;
constexpr long long kMaxBandColumns = 128;
// The rows of a narrower table lie close enough together for the walk down
// a column: converting ahead would only cost the band's memory.
constexpr int kMinBandTableColumns = 8;

int BandColumns(int rows, int cols) {
  if (cols < kMinBandTableColumns) return 0;
  const long long columns = std::min(kBandValues / std::max(rows, 1), kMaxBandColumns);
  return columns >= 2 ? static_cast<int>(columns) : 0;
}

}  // namespace

ColumnValues::ColumnValues(const CellTable &grid)
    : grid_(grid), rows_(grid.RowCount()), bandColumns_(BandColumns(grid.RowCount(), grid.ColCount())) {}

void ColumnValues::Prepare(int col) {
  if (bandColumns_ == 0 || (col >= first_ && col < first_ + count_)) return;
  count_ = 0;
  const int count = std::min(bandColumns_, grid_.ColCount() - col);
  const std::size_t room = static_cast<std::size_t>(count) * static_cast<std::size_t>(rows_);
  if (room > room_) {
    values_.reset();
    room_ = 0;
    // Without the room the rest is walked cell by cell, to the same values.
    values_.reset(new (std::nothrow) double[room]);
    if (!values_) {
      bandColumns_ = 0;
      return;
    }
    room_ = room;
  }
  failedAt_.assign(static_cast<std::size_t>(count), rows_);
  first_ = col;
  count_ = count;
  int converting = count;
  for (int r = 1; r < rows_ && converting > 0; ++r) {
    for (int k = 0; k < count; ++k) {
      if (failedAt_[k] < r) continue;
      double value;
      bool converts = false;
      try {
        converts = ConvertCell(col + k, r, value);
      } catch (...) {
        // As a cell that does not convert: the check fails the column there.
      }
      if (converts) {
        values_[static_cast<std::size_t>(k) * static_cast<std::size_t>(rows_) + static_cast<std::size_t>(r)] = value;
      } else {
        failedAt_[k] = r;
        --converting;
      }
    }
  }
}
