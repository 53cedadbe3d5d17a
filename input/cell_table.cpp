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
    for (const std::string &text : cells_[r]) Forget(Resolve(r, text));
  }
  cells_.resize(rows);
  sharedRows_.resize(rows);
  rows_ = rows;
}

void CellTable::ReserveRows(long long rows) {
  cells_.reserve(static_cast<size_t>(std::clamp<long long>(rows, 0, maxRows_)));
}

void CellTable::SetColCount(int cols) {
  if (cols < 0) cols = 0;
  if (cols < cols_) {
    for (int r = 0; r < rows_; ++r) {
      auto &row = cells_[r];
      if (static_cast<int>(row.size()) > cols) {
        stored_ -= static_cast<long long>(row.size()) - cols;
        for (size_t c = static_cast<size_t>(cols); c < row.size(); ++c) Forget(Resolve(r, row[c]));
        row.resize(cols);
      }
    }
  }
  cols_ = cols;
}

const std::string &CellTable::Cell(int col, int row) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kEmpty;
  const auto &r = cells_[row];
  return col < static_cast<int>(r.size()) ? Resolve(row, r[col]) : kEmpty;
}

bool CellTable::Admit(int col, int row, const std::string &text) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  const std::string &old = Cell(col, row);
  const long long cells = nonEmpty_ + (text.empty() ? 0 : 1) - (old.empty() ? 0 : 1);
  const long long bytes = textBytes_ + static_cast<long long>(text.size()) - static_cast<long long>(old.size());
  if (bytes > kTextBudgetFloor + kTextBytesPerCell * cells)
    throw FileReadError("The cells hold more text than a table of their number can");
  auto &r = cells_[row];
  if (col >= static_cast<int>(r.size())) {
    if (text.empty()) return false;
    const long long added = col + 1 - static_cast<long long>(r.size());
    if (stored_ + added > maxCells_) throw FileReadError("too many cells for the memory");
    // Rows are mostly as long as the one above: sized so at once, which
    // spares the copies and the spare room of growing cell by cell. Never
    // more than the row above holds, so the room stays within twice the
    // stored cells.
    if (row > 0 && r.capacity() < static_cast<size_t>(col + 1)) {
      const size_t above = cells_[row - 1].size();
      if (above > static_cast<size_t>(col + 1)) r.reserve(above);
    }
    r.resize(col + 1);
    stored_ += added;
  }
  nonEmpty_ = cells;
  textBytes_ = bytes;
  return true;
}

void CellTable::Place(int col, int row, std::string slot) { cells_[row][col] = std::move(slot); }

void CellTable::SetCell(int col, int row, std::string text) {
  // In a row of references a text that looks like one is held as a shared
  // text itself.
  if (!text.empty() && text[0] == kReferenceMark && sharedRows_[row]) {
    SetSharedCell(col, row, AddSharedText(std::move(text)));
    return;
  }
  if (Admit(col, row, text)) Place(col, row, std::move(text));
}

int CellTable::AddSharedText(std::string text) {
  shared_.push_back(std::move(text));
  return static_cast<int>(shared_.size() - 1);
}

void CellTable::SetSharedCell(int col, int row, int id) {
  const std::string &text = shared_[static_cast<std::size_t>(id)];
  if (!Admit(col, row, text)) return;
  if (!sharedRows_[row]) {
    // Own texts of the row that look like references become shared ones.
    for (std::string &slot : cells_[row])
      if (!slot.empty() && slot[0] == kReferenceMark) {
        std::string own = std::move(slot);
        const auto ownId = static_cast<std::uint32_t>(AddSharedText(std::move(own)));
        slot.assign(1, kReferenceMark);
        slot.append(reinterpret_cast<const char *>(&ownId), sizeof ownId);
      }
    sharedRows_[row] = true;
  }
  const auto ref = static_cast<std::uint32_t>(id);
  std::string slot(1, kReferenceMark);
  slot.append(reinterpret_cast<const char *>(&ref), sizeof ref);
  Place(col, row, std::move(slot));
}
