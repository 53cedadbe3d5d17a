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
  const std::string_view text = Resolve(slot);
  if (text.empty()) return;
  textBytes_ -= static_cast<long long>(text.size());
  --nonEmpty_;
  if (!(slot & kSharedBit)) garbage_ += static_cast<long long>(text.size());
}

void CellTable::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > maxRows_) throw FileReadError("too many rows for the memory");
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

std::string_view CellTable::Cell(int col, int row) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return {};
  const auto &r = cells_[row];
  if (IsSparse(row)) {
    const std::size_t at = PairAt(r, col);
    return HasPair(r, at, col) ? Resolve(r[2 * at + 1]) : std::string_view();
  }
  return col < static_cast<int>(r.size()) ? Resolve(r[col]) : std::string_view();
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

CellTable::Slot *CellTable::Admit(int col, int row, std::string_view text) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell outside the table");
  if (ExceedsCellChars(text)) throw FileReadError("A cell holds more than 32,767 characters");
  auto &r = cells_[row];
  const bool sparse = IsSparse(row);
  const std::size_t pair = sparse ? PairAt(r, col) : 0;
  const bool paired = sparse && HasPair(r, pair, col);
  const Slot oldSlot = paired ? r[2 * pair + 1] : !sparse && col < static_cast<int>(r.size()) ? r[col] : 0;
  const std::string_view old = Resolve(oldSlot);
  const long long cells = nonEmpty_ + (text.empty() ? 0 : 1) - (old.empty() ? 0 : 1);
  const long long bytes = textBytes_ + static_cast<long long>(text.size()) - static_cast<long long>(old.size());
  // A replaced text keeps its room in its block, held to the same budget: a
  // file that sets one cell over and over cannot fill the memory either.
  const long long garbage = garbage_ + (oldSlot & kSharedBit ? 0 : static_cast<long long>(old.size()));
  const long long budget = kTextBudgetFloor + kTextBytesPerCell * cells;
  if (cells > maxCells_) throw FileReadError("too many non-empty cells for the memory");
  if (bytes > budget || garbage > budget)
    throw FileReadError("The cells hold more text than a table of their number can");
  Slot *place = nullptr;
  if (!sparse && col < static_cast<int>(r.size())) {
    place = &r[col];
  } else if (!sparse && !text.empty()) {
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
  } else if (paired && text.empty()) {
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(2 * pair), r.begin() + static_cast<std::ptrdiff_t>(2 * pair + 2));
  } else if (paired) {
    place = &r[2 * pair + 1];
  } else if (sparse && !text.empty()) {
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(2 * pair), {static_cast<Slot>(col), 0});
    place = &r[2 * pair + 1];
  }
  nonEmpty_ = cells;
  textBytes_ = bytes;
  garbage_ = garbage;
  return place;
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
  if (Slot *place = Admit(col, row, text)) *place = Store(text);
}

int CellTable::AddSharedText(std::string text) {
  shared_.push_back(std::move(text));
  return static_cast<int>(shared_.size() - 1);
}

void CellTable::SetSharedCell(int col, int row, int id) {
  const std::string &text = shared_[static_cast<std::size_t>(id)];
  if (Slot *place = Admit(col, row, text))
    *place = text.empty() ? 0 : (kSharedBit | static_cast<Slot>(static_cast<std::uint32_t>(id)));
}
