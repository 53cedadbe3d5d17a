#include "csv_tokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

CsvTokenizer::CsvTokenizer(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
  if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool CsvTokenizer::Next() {
  const size_t n = text_.size();
  if (pos_ >= n && !cellPending_) return false;
  cellPending_ = false;
  row_ = nextRow_;
  col_ = nextCol_;
  cell_.clear();
  unterminated_ = false;
  const char *const data = text_.data();
  const size_t start = pos_;

  // The field's text runs up to the next delimiter or line break outside quotes.
  // Characters after a closing quote are kept, so a malformed field loses nothing.
  auto scanBare = [&] {
    size_t p = pos_;
    while (p < n) {
      const char c = data[p];
      if (c == delimiter_ || c == '\n' || c == '\r') break;
      ++p;
    }
    cell_.append(data + pos_, p - pos_);
    pos_ = p;
  };

  if (pos_ < n && data[pos_] == '"') {
    ++pos_;
    for (;;) {
      const void *q = std::memchr(data + pos_, '"', n - pos_);
      if (!q) {  // unterminated: the rest of the text is the field
        cell_.append(data + pos_, n - pos_);
        pos_ = n;
        unterminated_ = true;
        break;
      }
      const size_t qp = static_cast<const char *>(q) - data;
      cell_.append(data + pos_, qp - pos_);
      pos_ = qp + 1;
      if (pos_ < n && data[pos_] == '"') {
        cell_.push_back('"');
        ++pos_;
        continue;
      }
      scanBare();
      break;
    }
  } else {
    scanBare();
  }

  lineEmpty_ = false;
  if (pos_ < n && data[pos_] == delimiter_) {
    ++pos_;
    nextCol_ = col_ < INT_MAX - 1 ? col_ + 1 : col_;  // saturate on absurd input
    cellPending_ = true;
  } else {
    // A line break or the end of the text ends the line.
    lineEmpty_ = col_ == 0 && pos_ == start;
    if (pos_ < n) {
      if (data[pos_] == '\r' && pos_ + 1 < n && data[pos_ + 1] == '\n') ++pos_;
      ++pos_;
    }
    nextRow_ = row_ < INT_MAX - 1 ? row_ + 1 : row_;
    nextCol_ = 0;
  }
  maxCols_ = std::max(maxCols_, col_ + 1);
  return true;
}
