#include "cell_table.h"

#include <algorithm>
#include <stdexcept>

#include "read_error.h"

namespace {
const std::string kEmpty;
}

long long Utf16Length(const std::string &utf8) {
  long long units = 0;
  for (const char ch : utf8) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) ++units;  // a character starts here
    if (b >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

bool ExceedsCellChars(const std::string &utf8) {
  // Every UTF-16 unit takes at most three bytes, so only a text of more
  // bytes than the cap needs counting.
  const size_t cap = static_cast<size_t>(kMaxCellChars);
  return utf8.size() > cap && (utf8.size() > 4 * cap || Utf16Length(utf8) > kMaxCellChars);
}

void CellTable::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > maxRows_) throw FileReadError("too many rows for the memory");
  for (int r = rows; r < rows_; ++r) {
    stored_ -= static_cast<long long>(cells_[r].size());
    for (const std::string &text : cells_[r]) Forget(text);
  }
  cells_.resize(rows);
  rows_ = rows;
}

void CellTable::ReserveRows(long long rows) {
  cells_.reserve(static_cast<size_t>(std::clamp<long long>(rows, 0, maxRows_)));
}

void CellTable::SetColCount(int cols) {
  if (cols < 0) cols = 0;
  if (cols < cols_) {
    for (auto &row : cells_)
      if (static_cast<int>(row.size()) > cols) {
        stored_ -= static_cast<long long>(row.size()) - cols;
        for (size_t c = static_cast<size_t>(cols); c < row.size(); ++c) Forget(row[c]);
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
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  auto &r = cells_[row];
  const bool inStore = col < static_cast<int>(r.size());
  const std::string &old = inStore ? r[col] : kEmpty;
  const long long cells = nonEmpty_ + (text.empty() ? 0 : 1) - (old.empty() ? 0 : 1);
  const long long bytes = textBytes_ + static_cast<long long>(text.size()) - static_cast<long long>(old.size());
  if (bytes > kTextBudgetFloor + kTextBytesPerCell * cells)
    throw FileReadError("The cells hold more text than a table of their number can");
  if (inStore) {
    r[col] = std::move(text);
  } else {
    if (text.empty()) return;
    const long long added = col + 1 - static_cast<long long>(r.size());
    if (stored_ + added > maxCells_) throw FileReadError("too many cells for the memory");
    // A row filled cell by cell is usually as wide as the one before: one
    // allocation instead of one per doubling.
    if (r.empty() && row > 0) r.reserve(std::max(static_cast<size_t>(col) + 1, cells_[row - 1].size()));
    r.resize(col);  // the empty cells before it
    r.push_back(std::move(text));
    stored_ += added;
  }
  nonEmpty_ = cells;
  textBytes_ = bytes;
}
