#include "cell_table.h"

#include <algorithm>
#include <stdexcept>

#include "read_error.h"

long long Utf16Length(std::string_view utf8) {
  long long units = 0;
  for (const char ch : utf8) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) ++units;  // a character starts here
    if (b >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

bool ExceedsCellChars(std::string_view utf8) {
  // Every UTF-16 unit takes at most three bytes, so only a text of more
  // bytes than the cap needs counting.
  const size_t cap = static_cast<size_t>(kMaxCellChars);
  return utf8.size() > cap && (utf8.size() > 4 * cap || Utf16Length(utf8) > kMaxCellChars);
}

void CellTable::Forget(Slot slot) {
  if (slot == 0) return;
  --nonEmpty_;
  const auto bytes = static_cast<long long>(Resolve(slot).size());
  textBytes_ -= bytes;
  if (!(slot & kKeptBit)) garbage_ += bytes;
}

void CellTable::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > maxRows_) throw FileReadError("too many rows for the memory");
  for (int r = rows; r < rows_; ++r) {
    stored_ -= static_cast<long long>(cells_[r].size());
    for (const Slot slot : cells_[r]) Forget(slot);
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
    for (int r = 0; r < rows_; ++r) {
      auto &row = cells_[r];
      if (static_cast<int>(row.size()) > cols) {
        stored_ -= static_cast<long long>(row.size()) - cols;
        for (size_t c = static_cast<size_t>(cols); c < row.size(); ++c) Forget(row[c]);
        row.resize(cols);
      }
    }
  }
  cols_ = cols;
}

std::string_view CellTable::Cell(int col, int row) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return {};
  const auto &r = cells_[row];
  return col < static_cast<int>(r.size()) ? Resolve(r[col]) : std::string_view();
}

bool CellTable::Admit(int col, int row, std::size_t bytes, bool filled) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  auto &r = cells_[row];
  const Slot oldSlot = col < static_cast<int>(r.size()) ? r[col] : 0;
  const auto oldBytes = static_cast<long long>(Resolve(oldSlot).size());
  const long long cells = nonEmpty_ + (filled ? 1 : 0) - (oldSlot != 0 ? 1 : 0);
  const long long textBytes = textBytes_ + static_cast<long long>(bytes) - oldBytes;
  // A replaced text keeps its room in its block, held to the same budget: a
  // file that sets one cell over and over cannot fill the memory either.
  const long long garbage = garbage_ + (oldSlot & kKeptBit ? 0 : oldBytes);
  const long long budget = kTextBudgetFloor + kTextBytesPerCell * cells;
  if (textBytes > budget || garbage > budget)
    throw FileReadError("The cells hold more text than a table of their number can");
  if (col >= static_cast<int>(r.size())) {
    if (!filled) return false;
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
  textBytes_ = textBytes;
  garbage_ = garbage;
  return true;
}

CellTable::Slot CellTable::Store(std::string_view text) {
  if (text.empty()) return 0;
  if (blockUsed_ + text.size() > kBlockBytes) {
    // Not cleared: only the bytes written are ever touched.
    blocks_.emplace_back(new char[kBlockBytes]);
    blockUsed_ = 0;
  }
  std::memcpy(blocks_.back().get() + blockUsed_, text.data(), text.size());
  const Slot slot = (static_cast<Slot>(blocks_.size() - 1) << (kLengthBits + kOffsetBits)) |
                    (static_cast<Slot>(blockUsed_) << kLengthBits) | static_cast<Slot>(text.size());
  blockUsed_ += text.size();
  return slot;
}

void CellTable::SetCell(int col, int row, std::string_view text) {
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  if (Admit(col, row, text.size(), !text.empty())) cells_[row][col] = Store(text);
}

CellTable::TextRef CellTable::KeepText(std::string_view text) {
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  return text.empty() ? 0 : Store(text) | kKeptBit;
}

void CellTable::SetPendingCell(int col, int row, std::uint32_t key) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  const auto &r = cells_[row];
  const Slot old = col < static_cast<int>(r.size()) ? r[col] : 0;
  if (old != 0) {
    // Kept in case the mark comes out empty; counted as a cell, so that a
    // file that sets one cell over and over is held to the cell limit.
    if (stored_ + 1 > maxCells_) throw FileReadError("too many cells for the memory");
    ++stored_;
    overwritten_.push_back({col, row, old});
  }
  if (Admit(col, row, 0, true)) cells_[row][col] = kPendingBit | key;
}

bool CellTable::ResolvePendingCells(const std::vector<TextRef> &texts) {
  const auto textOf = [&texts](Slot slot) {
    const std::size_t key = slot & 0xFFFFFFFFu;
    if (key >= texts.size()) throw std::out_of_range("no text for a pending cell");
    return texts[key];
  };
  bool emptied = false;
  for (auto &row : cells_)
    for (Slot &slot : row) {
      if (!(slot & kPendingBit)) continue;
      slot = textOf(slot);
      if (slot == 0) {
        --nonEmpty_;
        emptied = true;
      } else {
        textBytes_ += static_cast<long long>(Resolve(slot).size());
      }
    }
  // Latest first: a cell left empty takes the last text it held before.
  for (auto it = overwritten_.rbegin(); it != overwritten_.rend(); ++it) {
    if (it->row >= rows_ || it->col >= static_cast<int>(cells_[it->row].size())) continue;
    Slot &slot = cells_[it->row][it->col];
    if (slot != 0) continue;
    const Slot earlier = it->slot & kPendingBit ? textOf(it->slot) : it->slot;
    if (earlier == 0) continue;
    const auto bytes = static_cast<long long>(Resolve(earlier).size());
    slot = earlier;
    ++nonEmpty_;
    textBytes_ += bytes;
    if (!(earlier & kKeptBit)) garbage_ -= bytes;
  }
  stored_ -= static_cast<long long>(overwritten_.size());
  std::deque<Overwritten>().swap(overwritten_);
  CheckTextBudget();
  return emptied;
}

void CellTable::CheckTextBudget() const {
  if (textBytes_ > kTextBudgetFloor + kTextBytesPerCell * nonEmpty_)
    throw FileReadError("The cells hold more text than a table of their number can");
}

void CellTable::ShrinkToTexts() {
  int rows = 0, cols = 0;
  for (int r = 0; r < rows_; ++r) {
    auto &row = cells_[r];
    while (!row.empty() && row.back() == 0) {
      row.pop_back();
      --stored_;
    }
    if (!row.empty()) {
      rows = r + 1;
      cols = std::max(cols, static_cast<int>(row.size()));
    }
  }
  SetSize(cols, rows);
}
