#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The most cells a table holds: a data file beyond this (some 10 million
// numbers) is refused instead of exhausting the memory.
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
long long Utf16Length(const std::string &utf8);

// Whether a text is longer than a cell can hold (kMaxCellChars UTF-16 units).
bool ExceedsCellChars(const std::string &utf8);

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

  const std::string &Cell(int col, int row) const;
  // Where a cell's slot and its text lie in memory, for a walk down a
  // column to prefetch them: each row's cells lie apart, and a long text
  // apart again. Never read through; the slot of a cell past a short row's
  // end is no slot (a prefetch does not fault), its text is null.
  const void *SlotAddress(int col, int row) const { return cells_[static_cast<std::size_t>(row)].data() + col; }
  const void *TextAddress(int col, int row) const {
    const auto &r = cells_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(col)].data() : nullptr;
  }
  // The cell must lie inside the table. Throws FileReadError once the table
  // would hold more than kMaxCells non-empty cells, for a text longer than
  // kMaxCellChars, and once the texts would exceed the text budget.
  void SetCell(int col, int row, std::string text);

  // A text that many cells show (a workbook's shared string) is held once:
  // AddSharedText keeps it and gives its number, SetSharedCell makes a cell
  // show it. Such a cell counts against the limits as a copy would, but
  // costs no more memory than an empty one.
  int AddSharedText(std::string text);
  void SetSharedCell(int col, int row, int id);

 private:
  void Forget(const std::string &text) {
    if (text.empty()) return;
    textBytes_ -= static_cast<long long>(text.size());
    --nonEmpty_;
  }
  // A stored slot: its own text, or in a row that holds shared texts a
  // reference, written as kReferenceMark and the text's number (a byte that
  // UTF-8 never has, so no text of a file starts with it).
  static constexpr char kReferenceMark = '\xFF';
  static constexpr std::size_t kReferenceSize = 5;
  const std::string &Resolve(int row, const std::string &slot) const {
    if (slot.size() != kReferenceSize || slot[0] != kReferenceMark || !sharedRows_[row]) return slot;
    std::uint32_t id;
    std::memcpy(&id, slot.data() + 1, sizeof id);
    return shared_[id];
  }
  // Checks the limits for `text` in the cell and counts it; false when the
  // cell was empty and stays so.
  bool Admit(int col, int row, const std::string &text);
  void Place(int col, int row, std::string slot);

  int rows_ = 0;
  int cols_ = 0;
  long long stored_ = 0;
  long long nonEmpty_ = 0;
  long long textBytes_ = 0;
  long long maxCells_ = kMaxCells;
  int maxRows_ = kMaxRows;  // cells with storage, an upper bound of the non-empty ones
  // Ragged rows: a row stores cells only up to its last one set, so a wide
  // table of mostly empty rows costs little, and widening needs no copy.
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> shared_;
  std::vector<bool> sharedRows_;  // per row: whether its slots may be references
};

