#pragma once

#include <cstddef>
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
// FileReadError as soon as it is seen. Cells come out as the file's bytes;
// Utf8() tells afterwards whether they are UTF-8 or, failing that, the
// Windows-1252 text of a Western European spreadsheet program (the length
// limit counts characters the way the file turns out to be written).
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
  const std::string &Text() const { return cell_; }
  // The greatest number of cells in one line so far.
  int MaxColCount() const { return maxCols_; }
  // True when the current cell is the whole of a line without any character.
  bool LineEmpty() const { return lineEmpty_; }
  // True when the current cell opened a quote that the text never closed
  // (the cell then holds the rest of the text).
  bool Unterminated() const { return unterminated_; }
  // True while every cell so far is well-formed UTF-8.
  bool Utf8() const { return utf8_; }
  // True when the text began with a UTF-8 byte-order mark.
  bool HadByteOrderMark() const { return bom_; }

 private:
  bool Fill();
  int Peek();
  void ScanBare();
  void ScanQuoted();
  void Append(const char *data, size_t n);
  void CheckLength() const;
  void FinishCell();

  Source source_;
  std::string buffer_;  // the piece in hand
  std::string piece_;   // the next piece, read before the one in hand is let go
  std::string_view text_;  // the part of the input in hand
  bool sourceDone_ = false;
  char delimiter_;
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
  long long cellUnits_ = 0;    // UTF-16 units of the cell read as UTF-8
  size_t longestCell_ = 0;     // in bytes, of every cell so far
  std::string cell_;
};
