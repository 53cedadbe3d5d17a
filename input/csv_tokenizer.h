#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Splits CSV text into cells (RFC 4180): fields may be quoted; inside quotes a
// doubled quote is one quote and delimiters and line breaks are text. Lines
// end with CR, LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
// An empty line gives one empty cell; the line end after the last line gives
// no further row.
//
// The text is pulled piece by piece, so a file is never held whole, and a
// field longer than a cell can hold (kMaxCellChars) ends the reading with a
// FileReadError as soon as it is seen, after at most a few times that many
// bytes whatever the bytes are. Cells come out as the file's bytes; Utf8()
// tells afterwards whether they are UTF-8 or, failing that, the Windows-1252
// text of a Western European spreadsheet program. The length limit counts
// characters in the encoding the file is finally read in: UTF-16 units of
// UTF-8, one per byte of Windows-1252, one per broken byte after a UTF-8
// byte-order mark.
class CsvTokenizer {
 public:
  // Fills the buffer with up to `size` more bytes; 0 at the end.
  using Source = std::function<size_t(char *buffer, size_t size)>;

  CsvTokenizer(Source source, char delimiter);
  // The whole text at once; `text` must outlive the tokenizer.
  CsvTokenizer(std::string_view text, char delimiter);

  // Moves to the next cell; false when there are no more.
  bool Next();
  int Row() const { return row_; }      // from 0
  int Col() const { return col_; }      // from 0
  // The cell's bytes; valid until the next call of Next().
  std::string_view Text() const { return owned_ ? std::string_view(cell_) : view_; }
  // Passes over cells that follow the current one in its line, for a reader
  // that drops them anyway (beyond its last column): runs of empty cells and
  // short ones, as far as the line's last cell or one that would end the
  // file's reading as UTF-8, which Next() then gives. Columns, lengths and
  // the encoding count as if Next() had given every cell.
  void SkipCells();
  // After an empty line: passes over the empty lines that follow it, for a
  // reader that drops them anyway. Their rows count as if Next() had given
  // them.
  void SkipEmptyLines();
  // The bytes of the input taken so far.
  size_t Consumed() const { return consumedBefore_ + pos_; }
  // The greatest number of cells in one line so far.
  int MaxColCount() const { return maxCols_; }
  // True when the current cell is the whole of a line without any character.
  bool LineEmpty() const { return lineEmpty_; }
  // True when the current cell opened a quote that the text never closed
  // (the cell then holds the rest of the text).
  bool Unterminated() const { return unterminated_; }
  // True while every cell so far is well-formed UTF-8.
  bool Utf8() const { return utf8_; }
  // True when the current cell is well-formed UTF-8.
  bool CellUtf8() const { return !cellBroken_; }
  // True when the text began with a UTF-8 byte-order mark.
  bool HadByteOrderMark() const { return bom_; }

 private:
  bool Fill();
  int Peek();
  void SkipByteOrderMark();
  size_t FindStop(const char *data, size_t from, size_t limit, bool &ascii) const;
  void ScanBare();
  void ScanQuoted();
  void Take(const char *data, size_t n);
  void CountUtf8(const char *data, size_t n);
  void BrokenSequence(int bytes);
  void CheckLength() const;
  void FinishCell();
  void EndCell(bool empty);

  Source source_;
  std::string buffer_;  // the piece in hand
  std::string piece_;   // storage for the next piece
  std::string_view text_;  // the part of the input in hand
  bool sourceDone_ = false;
  size_t consumedBefore_ = 0;  // the bytes of the pieces before the one in hand
  char delimiter_;
  bool stops_[256] = {};  // the bytes that end a bare field
  size_t pos_ = 0;
  bool started_ = false;
  int row_ = 0, col_ = -1;
  int nextRow_ = 0, nextCol_ = 0;
  int maxCols_ = 0;
  bool cellPending_ = false;  // a delimiter was read: one more cell follows
  bool lineEmpty_ = false;
  bool unterminated_ = false;
  bool utf8_ = true;
  bool bom_ = false;

  // The cell: a view of the input while it lies in one piece, else a copy.
  std::string_view view_;
  bool owned_ = false;
  std::string cell_;

  // The cell's length as it grows: its bytes (Windows-1252 characters) and
  // its UTF-16 units read as UTF-8, each byte of a broken sequence one unit
  // (as it is replaced after a byte-order mark). A UTF-8 sequence in
  // progress: the bytes still due, the range of the next one, its length so
  // far and the units it will count.
  bool cellBroken_ = false;
  size_t cellBytes_ = 0;
  long long cellUnits_ = 0;
  int seqDue_ = 0;
  uint8_t seqLow_ = 0x80, seqHigh_ = 0xBF;
  int seqBytes_ = 0, seqUnits_ = 0;
  size_t longestCell_ = 0;  // in bytes, of every cell so far
};
