#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Splits CSV text into cells (RFC 4180): fields may be quoted; inside quotes a
// doubled quote is one quote and delimiters and line breaks are text. Lines
// end with CR, LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
// An empty line gives one empty cell; the line end after the last line gives
// no further row.
class CsvTokenizer {
 public:
  // `text` must outlive the tokenizer.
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

 private:
  std::string_view text_;
  char delimiter_;
  size_t pos_ = 0;
  int row_ = 0, col_ = -1;
  int nextRow_ = 0, nextCol_ = 0;
  int maxCols_ = 0;
  bool cellPending_ = false;  // a delimiter was read: one more cell follows
  bool lineEmpty_ = false;
  bool unterminated_ = false;
  std::string cell_;
};
