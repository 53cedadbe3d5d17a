#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The most non-empty cells a table holds: a data file beyond this (some 10
// million numbers) is refused instead of exhausting the memory. Empty cells
// cost nothing beyond a bounded room (see CellTable).
constexpr long long kMaxCells = 10'000'000;
constexpr int kMaxRows = 10'000'000;

// The most characters (UTF-16 units) a cell holds, as in a spreadsheet. A
// file with a longer value is refused: the readers stop before such a text
// is copied anywhere, and the table refuses it too.
constexpr int kMaxCellChars = 32767;
// The cell text a table holds at most: a floor for headers and short tables,
// then a generous allowance per non-empty cell (a number takes some 20
// bytes). A small file whose cells repeat one long text is refused instead
// of taking gigabytes.
constexpr long long kTextBudgetFloor = 64LL << 20;
constexpr long long kTextBytesPerCell = 64;

// The length of UTF-8 text in UTF-16 units, as a spreadsheet counts it.
long long Utf16Length(std::string_view utf8);

// Whether a text is longer than a cell can hold (kMaxCellChars UTF-16 units).
bool ExceedsCellChars(std::string_view utf8);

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
//
// The texts lie one after another in blocks of 1 MiB and each cell holds
// where its text lies, eight bytes: a file of millions of short numbers costs
// no allocation per cell and about a third of the memory of one string each.
//
// A row holds a place for every cell up to its last non-empty one while it
// is mostly filled. A row that would reach right across more empty cells
// than it has places (a few more at its start), or that would take the
// places of all rows past the cell limit, keeps only its non-empty cells,
// each with its column. So empty cells take at most the room of kMaxCells
// places, however far right a file's mostly empty rows reach.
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
  // Room for this many rows (at most the row limit), so a table that grows
  // row by row need not be moved as it grows. Changes nothing else.
  void ReserveRows(long long rows);

  // Valid until the cell or the table changes.
  std::string_view Cell(int col, int row) const;
  // Calls visit(col, text) for the non-empty cells of a row, in column
  // order, for walks that would otherwise ask every empty cell too. A
  // pending cell reads as empty until it is resolved. The table must not
  // change meanwhile.
  template <class Visit>
  void ForEachCell(int row, Visit &&visit) const {
    if (row < 0 || row >= rows_) return;
    const auto &r = cells_[static_cast<std::size_t>(row)];
    const bool sparse = IsSparse(row);
    const std::size_t step = sparse ? 2 : 1;
    for (std::size_t i = 0; i < r.size(); i += step) {
      const int col = sparse ? static_cast<int>(r[i]) : static_cast<int>(i);
      if (col >= cols_) break;
      const std::string_view text = Resolve(r[sparse ? i + 1 : i]);
      if (!text.empty()) visit(col, text);
    }
  }
  // Where a cell's slot and its text lie in memory, for a walk down a
  // column to prefetch them: each row's cells lie apart. Never read through;
  // past a short row's end, and in a row of non-empty cells only, both are
  // null.
  const void *SlotAddress(int col, int row) const {
    const auto &r = cells_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(r.size()) && !IsSparse(row) ? r.data() + col : nullptr;
  }
  const void *TextAddress(int col, int row) const {
    const auto &r = cells_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(r.size()) && !IsSparse(row) ? Resolve(r[static_cast<std::size_t>(col)]).data()
                                                               : nullptr;
  }
  // The cell must lie inside the table. Throws FileReadError once the table
  // would hold more than kMaxCells non-empty cells, for a text longer than
  // kMaxCellChars, and once the texts, or the replaced texts that still
  // take room, would exceed the text budget.
  void SetCell(int col, int row, std::string_view text);
  // Where the next text stored goes, with room for `bytes` (at most a
  // block): a reader may write a cell's text there and pass a view of it
  // to SetCell, which then takes it in place instead of copying it. Valid
  // until the table next changes.
  char *TextRoom(std::size_t bytes) {
    if (blockUsed_ + bytes > kBlockBytes) AddBlock();
    return blocks_.back().get() + blockUsed_;
  }

  // Cells whose texts come later (a workbook's shared strings, which follow
  // its sheet) and texts that many cells show, held once. SetPendingCell
  // marks a cell as showing text number `key`, in its place among the
  // other settings of the cell; KeepText stores a text without a cell and
  // tells where it lies; ResolvePendingCells gives every marked cell
  // texts[key]. A marked cell whose text comes out empty shows what it
  // held before it was marked, as a cell set to an empty text would. A
  // kept text counts against the limits once per cell that shows it, as a
  // copy would, but is held once. True when some marked cell came out
  // empty (the table may then be larger than its texts: ShrinkToTexts).
  using TextRef = std::uint64_t;  // 0: the empty text
  TextRef KeepText(std::string_view text);
  void SetPendingCell(int col, int row, std::uint32_t key);
  bool ResolvePendingCells(const std::vector<TextRef> &texts);
  // Drops the rows and columns past the last non-empty cell.
  void ShrinkToTexts();

 private:
  // A cell: 0 when empty; a pending cell's key with kPendingBit; else its
  // text's block, offset and length, with kKeptBit for a kept text.
  using Slot = TextRef;
  static constexpr Slot kPendingBit = Slot{1} << 63;
  static constexpr Slot kKeptBit = Slot{1} << 62;
  static constexpr int kOffsetBits = 20;  // blocks of 1 MiB
  static constexpr int kLengthBits = 19;  // a cell's text takes at most 4 x 32,767 bytes
  static constexpr int kBlockBits = 62 - kOffsetBits - kLengthBits;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << kOffsetBits;
  static constexpr long long kEmptyRun = 8;  // empty places a row may add beyond its length
  std::string_view Resolve(Slot slot) const {
    if (slot == 0 || (slot & kPendingBit)) return {};
    const std::size_t length = slot & ((Slot{1} << kLengthBits) - 1);
    const std::size_t offset = (slot >> kLengthBits) & (kBlockBytes - 1);
    const std::size_t block = (slot >> (kLengthBits + kOffsetBits)) & ((Slot{1} << kBlockBits) - 1);
    return {blocks_[block].get() + offset, length};
  }
  void Forget(Slot slot);
  // Checks the limits for a cell of `bytes` of text (`filled`: not empty,
  // a pending mark included), counts it in place of the cell's old content
  // and makes room for it: where its slot is to be written; null when there
  // is none to write (the cell was empty and stays so, or a row of
  // non-empty cells only lost it).
  Slot *Admit(int col, int row, std::size_t bytes, bool filled);
  Slot Store(std::string_view text);
  void AddBlock();
  void CheckTextBudget() const;
  // A row of non-empty cells only holds them as pairs of slots: the
  // column, then the cell, in column order.
  bool IsSparse(int row) const { return anySparse_ && sparse_[static_cast<std::size_t>(row)]; }
  void MakeSparse(int row);
  // The cell's slot, 0 when it holds none.
  Slot SlotOf(int col, int row) const;
  // Gives an empty cell a slot (for a row of pairs, a new pair).
  void Fill(int col, int row, Slot slot);
  // Forgets the earlier contents of marked cells the new shape cuts off,
  // so that widening again cannot bring them back.
  void DropOverwrittenOutside(int cols, int rows);

  // A cell's slot that a pending mark replaced, kept until the marks are
  // resolved. Addressed by column and row: its row may turn into pairs
  // meanwhile.
  struct Overwritten {
    int col, row;
    Slot slot;
  };

  // The cell limit counts what the table holds a value for: the non-empty
  // cells (pending ones included) and the earlier contents that marked
  // cells keep until resolved; the places of whole rows are held to the
  // same number. So places take at most kMaxCells x 8 bytes, and pairs and
  // overwritten slots together kMaxCells x 16 bytes.
  long long Held() const { return nonEmpty_ + static_cast<long long>(overwritten_.size()); }

  int rows_ = 0;
  int cols_ = 0;
  long long stored_ = 0;     // places of the rows that keep one for every cell
  long long nonEmpty_ = 0;   // pending cells included
  long long textBytes_ = 0;  // the cells' texts, a kept one once per cell that shows it
  long long garbage_ = 0;    // bytes of replaced texts, still in their blocks
  long long maxCells_ = kMaxCells;
  int maxRows_ = kMaxRows;
  // Ragged rows: a row stores cells only up to its last one set, so a wide
  // table of mostly empty rows costs little, and widening needs no copy.
  std::vector<std::vector<Slot>> cells_;
  std::vector<bool> sparse_;  // by row, once a row keeps its non-empty cells only
  bool anySparse_ = false;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = kBlockBytes;  // of the last block
  std::deque<Overwritten> overwritten_;  // grows without moving: a hostile file may fill it
};
