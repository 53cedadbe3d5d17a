#include "cell_table.h"

#include <stdexcept>

#include "read_error.h"

namespace {
const std::string kEmpty;
}

void CellTable::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > maxRows_) throw FileReadError("too many rows for the memory");
  for (int r = rows; r < rows_; ++r) stored_ -= static_cast<long long>(cells_[r].size());
  cells_.resize(rows);
  rows_ = rows;
}

void CellTable::SetColCount(int cols) {
  if (cols < 0) cols = 0;
  if (cols < cols_) {
    for (auto &row : cells_)
      if (static_cast<int>(row.size()) > cols) {
        stored_ -= static_cast<long long>(row.size()) - cols;
        row.resize(cols);
      }
  }
  cols_ = cols;
}

const std::string &CellTable::Cell(int col, int row) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kEmpty;
  const auto &r = cells_[row];
  return col < static_cast<int>(r.size()) ? r[col] : kEmpty;
}

void CellTable::SetCell(int col, int row, std::string text) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  auto &r = cells_[row];
  if (col >= static_cast<int>(r.size())) {
    if (text.empty()) return;
    const long long added = col + 1 - static_cast<long long>(r.size());
    if (stored_ + added > maxCells_) throw FileReadError("too many cells for the memory");
    r.resize(col + 1);
    stored_ += added;
  }
  r[col] = std::move(text);
}
