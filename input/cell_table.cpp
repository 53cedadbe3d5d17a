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

namespace {

// Where the pair of column `col` is, or would go, in a row of pairs.
std::size_t PairAt(const std::vector<std::uint64_t> &pairs, int col) {
  std::size_t lo = 0, hi = pairs.size() / 2;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (pairs[2 * mid] < static_cast<std::uint64_t>(col))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool HasPair(const std::vector<std::uint64_t> &pairs, std::size_t at, int col) {
  return at < pairs.size() / 2 && pairs[2 * at] == static_cast<std::uint64_t>(col);
}

}  // namespace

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
  if (rows < rows_) DropOverwrittenOutside(cols_, rows);
  for (int r = rows; r < rows_; ++r) {
    if (IsSparse(r)) {
      for (std::size_t i = 1; i < cells_[r].size(); i += 2) Forget(cells_[r][i]);
      continue;
    }
    stored_ -= static_cast<long long>(cells_[r].size());
    for (const Slot slot : cells_[r]) Forget(slot);
  }
  cells_.resize(rows);
  if (anySparse_) sparse_.resize(rows);
  rows_ = rows;
}

void CellTable::ReserveRows(long long rows) {
  cells_.reserve(static_cast<size_t>(std::clamp<long long>(rows, 0, maxRows_)));
}

void CellTable::SetColCount(int cols) {
  if (cols < 0) cols = 0;
  if (cols < cols_) {
    DropOverwrittenOutside(cols, rows_);
    for (int r = 0; r < rows_; ++r) {
      auto &row = cells_[r];
      if (IsSparse(r)) {
        const std::size_t kept = PairAt(row, cols);
        for (std::size_t i = 2 * kept + 1; i < row.size(); i += 2) Forget(row[i]);
        row.resize(2 * kept);
      } else if (static_cast<int>(row.size()) > cols) {
        stored_ -= static_cast<long long>(row.size()) - cols;
        for (size_t c = static_cast<size_t>(cols); c < row.size(); ++c) Forget(row[c]);
        row.resize(cols);
      }
    }
  }
  cols_ = cols;
}

void CellTable::DropOverwrittenOutside(int cols, int rows) {
  if (overwritten_.empty()) return;
  // What is dropped is no longer held: its own text's bytes stay counted as
  // replaced ones, as they were when the mark replaced it.
  std::erase_if(overwritten_, [&](const Overwritten &o) { return o.col >= cols || o.row >= rows; });
}

std::string_view CellTable::Cell(int col, int row) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return {};
  return Resolve(SlotOf(col, row));
}

CellTable::Slot CellTable::SlotOf(int col, int row) const {
  const auto &r = cells_[static_cast<std::size_t>(row)];
  if (IsSparse(row)) {
    const std::size_t at = PairAt(r, col);
    return HasPair(r, at, col) ? r[2 * at + 1] : 0;
  }
  return col < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(col)] : 0;
}

void CellTable::Fill(int col, int row, Slot slot) {
  auto &r = cells_[static_cast<std::size_t>(row)];
  if (!IsSparse(row)) {
    // The place was there when the mark came; only a shrink before the
    // marks are resolved takes it back, and never more than it took.
    if (col >= static_cast<int>(r.size())) {
      stored_ += col + 1 - static_cast<long long>(r.size());
      r.resize(static_cast<std::size_t>(col) + 1);
    }
    r[static_cast<std::size_t>(col)] = slot;
    return;
  }
  const std::size_t at = PairAt(r, col);
  if (HasPair(r, at, col))
    r[2 * at + 1] = slot;
  else
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(2 * at), {static_cast<Slot>(col), slot});
}

void CellTable::MakeSparse(int row) {
  auto &r = cells_[row];
  std::vector<Slot> pairs;
  for (std::size_t c = 0; c < r.size(); ++c)
    if (r[c] != 0) pairs.insert(pairs.end(), {static_cast<Slot>(c), r[c]});
  stored_ -= static_cast<long long>(r.size());
  r = std::move(pairs);  // gives the places' room back
  if (!anySparse_) sparse_.resize(cells_.size());
  anySparse_ = true;
  sparse_[row] = true;
}

CellTable::Slot *CellTable::Admit(int col, int row, std::size_t bytes, bool filled) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  auto &r = cells_[row];
  const bool sparse = IsSparse(row);
  const std::size_t pair = sparse ? PairAt(r, col) : 0;
  const bool paired = sparse && HasPair(r, pair, col);
  const Slot oldSlot = paired ? r[2 * pair + 1] : !sparse && col < static_cast<int>(r.size()) ? r[col] : 0;
  const auto oldBytes = static_cast<long long>(Resolve(oldSlot).size());
  const long long cells = nonEmpty_ + (filled ? 1 : 0) - (oldSlot != 0 ? 1 : 0);
  const long long textBytes = textBytes_ + static_cast<long long>(bytes) - oldBytes;
  // A replaced text keeps its room in its block, held to the same budget: a
  // file that sets one cell over and over cannot fill the memory either.
  const long long garbage = garbage_ + (oldSlot & kKeptBit ? 0 : oldBytes);
  const long long budget = kTextBudgetFloor + kTextBytesPerCell * cells;
  if (cells + static_cast<long long>(overwritten_.size()) > maxCells_)
    throw FileReadError("too many non-empty cells for the memory");
  if (textBytes > budget || garbage > budget)
    throw FileReadError("The cells hold more text than a table of their number can");
  Slot *place = nullptr;
  if (!sparse && col < static_cast<int>(r.size())) {
    place = &r[col];
  } else if (!sparse && filled) {
    const long long added = col + 1 - static_cast<long long>(r.size());
    // A row that would reach across more empty cells than it holds places
    // already keeps its non-empty cells only; so do all once the places
    // would pass the cell limit.
    if (added - 1 <= static_cast<long long>(r.size()) + kEmptyRun && stored_ + added <= maxCells_) {
      // Rows are mostly as long as the one above: sized so at once, which
      // spares the copies and the spare room of growing cell by cell. Never
      // more than the row above holds, so the room stays within twice the
      // stored cells.
      if (row > 0 && r.capacity() < static_cast<size_t>(col + 1) && !IsSparse(row - 1)) {
        const size_t above = cells_[row - 1].size();
        if (above > static_cast<size_t>(col + 1)) r.reserve(above);
      }
      r.resize(col + 1);
      stored_ += added;
      place = &r[col];
    } else {
      MakeSparse(row);
      const std::size_t at = PairAt(r, col);
      r.insert(r.begin() + static_cast<std::ptrdiff_t>(2 * at), {static_cast<Slot>(col), 0});
      place = &r[2 * at + 1];
    }
  } else if (paired && !filled) {
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(2 * pair), r.begin() + static_cast<std::ptrdiff_t>(2 * pair + 2));
  } else if (paired) {
    place = &r[2 * pair + 1];
  } else if (sparse && filled) {
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(2 * pair), {static_cast<Slot>(col), 0});
    place = &r[2 * pair + 1];
  }
  nonEmpty_ = cells;
  textBytes_ = textBytes;
  garbage_ = garbage;
  return place;
}

void CellTable::AddBlock() {
  // Not cleared: only the bytes written are ever touched.
  blocks_.emplace_back(new char[kBlockBytes]);
  blockUsed_ = 0;
}

CellTable::Slot CellTable::Store(std::string_view text) {
  if (text.empty()) return 0;
  char *const at = TextRoom(text.size());
  // A text written in its room is in place already.
  if (text.data() != at) std::memcpy(at, text.data(), text.size());
  const Slot slot = (static_cast<Slot>(blocks_.size() - 1) << (kLengthBits + kOffsetBits)) |
                    (static_cast<Slot>(blockUsed_) << kLengthBits) | static_cast<Slot>(text.size());
  blockUsed_ += text.size();
  return slot;
}

void CellTable::SetCell(int col, int row, std::string_view text) {
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  if (Slot *place = Admit(col, row, text.size(), !text.empty())) *place = Store(text);
}

CellTable::TextRef CellTable::KeepText(std::string_view text) {
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  return text.empty() ? 0 : Store(text) | kKeptBit;
}

void CellTable::SetPendingCell(int col, int row, std::uint32_t key) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  const Slot old = SlotOf(col, row);
  if (old != 0) {
    // Kept in case the mark comes out empty; held to the cell limit, so
    // that a file that sets one cell over and over cannot fill the memory.
    if (Held() + 1 > maxCells_) throw FileReadError("too many cells for the memory");
    overwritten_.push_back({col, row, old});
  }
  if (Slot *place = Admit(col, row, 0, true)) *place = kPendingBit | key;
}

bool CellTable::ResolvePendingCells(const std::vector<TextRef> &texts) {
  const auto textOf = [&texts](Slot slot) {
    const std::size_t key = slot & 0xFFFFFFFFu;
    if (key >= texts.size()) throw std::out_of_range("no text for a pending cell");
    return texts[key];
  };
  bool emptied = false;
  for (int r = 0; r < rows_; ++r) {
    auto &row = cells_[static_cast<std::size_t>(r)];
    // A row of pairs: only every second slot is a cell.
    const std::size_t first = IsSparse(r) ? 1 : 0, step = IsSparse(r) ? 2 : 1;
    for (std::size_t i = first; i < row.size(); i += step) {
      Slot &slot = row[i];
      if (!(slot & kPendingBit)) continue;
      slot = textOf(slot);
      if (slot == 0) {
        --nonEmpty_;
        emptied = true;
      } else {
        textBytes_ += static_cast<long long>(Resolve(slot).size());
      }
    }
  }
  // Latest first: a cell left empty takes the last text it held before.
  for (auto it = overwritten_.rbegin(); it != overwritten_.rend(); ++it) {
    if (SlotOf(it->col, it->row) != 0) continue;
    const Slot earlier = it->slot & kPendingBit ? textOf(it->slot) : it->slot;
    if (earlier == 0) continue;
    const auto bytes = static_cast<long long>(Resolve(earlier).size());
    Fill(it->col, it->row, earlier);
    ++nonEmpty_;
    textBytes_ += bytes;
    if (!(earlier & kKeptBit)) garbage_ -= bytes;
  }
  std::deque<Overwritten>().swap(overwritten_);
  // Rows of pairs keep only their non-empty cells.
  if (emptied && anySparse_)
    for (int r = 0; r < rows_; ++r) {
      if (!IsSparse(r)) continue;
      auto &row = cells_[static_cast<std::size_t>(r)];
      std::size_t kept = 0;
      for (std::size_t i = 0; i < row.size(); i += 2)
        if (row[i + 1] != 0) {
          row[kept++] = row[i];
          row[kept++] = row[i + 1];
        }
      row.resize(kept);
    }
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
    if (IsSparse(r)) {
      // Holds non-empty cells only: its last pair is its last cell.
      if (!row.empty()) {
        rows = r + 1;
        cols = std::max(cols, static_cast<int>(row[row.size() - 2]) + 1);
      }
      continue;
    }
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
