#include "csv_tokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cell_table.h"
#include "read_error.h"
#include "text_encoding.h"

namespace {
constexpr size_t kPieceSize = 64 * 1024;
}

CsvTokenizer::CsvTokenizer(Source source, char delimiter) : source_(std::move(source)), delimiter_(delimiter) {}

CsvTokenizer::CsvTokenizer(std::string_view text, char delimiter)
    : text_(text), sourceDone_(true), delimiter_(delimiter) {}

// The next piece of the input, once the one in hand is used up. At the end
// of the input the piece in hand stays: the byte-order mark check steps back
// over the bytes it looked at.
bool CsvTokenizer::Fill() {
  if (sourceDone_) return false;
  piece_.resize(kPieceSize);
  const size_t got = source_(piece_.data(), piece_.size());
  if (got == 0) {
    sourceDone_ = true;
    return false;
  }
  piece_.resize(got);
  buffer_.swap(piece_);
  text_ = buffer_;
  pos_ = 0;
  return true;
}

// The next byte without taking it; -1 at the end of the input.
int CsvTokenizer::Peek() {
  if (pos_ >= text_.size() && !Fill()) return -1;
  return static_cast<unsigned char>(text_[pos_]);
}

void CsvTokenizer::CheckLength() const {
  // Read as UTF-8 the cell has cellUnits_ units, read as Windows-1252 one per
  // byte, never fewer: past the limit in the first reading it is past it in
  // both. Once the file is known not to be UTF-8, bytes count.
  const long long units = utf8_ ? cellUnits_ : static_cast<long long>(cell_.size());
  if (units > kMaxCellChars) throw FileReadError("A field of the file holds more than 32,767 characters");
}

void CsvTokenizer::Append(const char *data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    cellUnits_ += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  cell_.append(data, n);
  CheckLength();
}

// The field's text runs up to the next delimiter or line break outside quotes.
// Characters after a closing quote are kept, so a malformed field loses nothing.
void CsvTokenizer::ScanBare() {
  for (;;) {
    const size_t n = text_.size();
    size_t p = pos_;
    while (p < n) {
      const char c = text_[p];
      if (c == delimiter_ || c == '\n' || c == '\r') break;
      ++p;
    }
    Append(text_.data() + pos_, p - pos_);
    pos_ = p;
    if (p < n || !Fill()) return;
  }
}

void CsvTokenizer::ScanQuoted() {
  ++pos_;  // the opening quote
  for (;;) {
    const size_t n = text_.size();
    const void *q = pos_ < n ? std::memchr(text_.data() + pos_, '"', n - pos_) : nullptr;
    if (!q) {
      Append(text_.data() + pos_, n - pos_);
      pos_ = n;
      if (Fill()) continue;
      unterminated_ = true;  // the rest of the text is the field
      return;
    }
    const size_t qp = static_cast<const char *>(q) - text_.data();
    Append(text_.data() + pos_, qp - pos_);
    pos_ = qp + 1;
    if (Peek() == '"') {
      Append("\"", 1);
      ++pos_;
      continue;
    }
    ScanBare();
    return;
  }
}

// Whether the file is UTF-8 shows cell by cell (no character of another
// cell can complete a sequence): once one is not, every cell counts bytes.
void CsvTokenizer::FinishCell() {
  if (utf8_ && !IsValidUtf8(cell_)) {
    utf8_ = false;
    if (std::max(longestCell_, cell_.size()) > static_cast<size_t>(kMaxCellChars))
      throw FileReadError("A field of the file holds more than 32,767 characters");
  }
  longestCell_ = std::max(longestCell_, cell_.size());
}

bool CsvTokenizer::Next() {
  if (!started_) {
    started_ = true;
    // A byte-order mark may arrive split over pieces; three bytes are enough.
    std::string head;
    bool refilled = false;
    while (head.size() < 3) {
      if (pos_ >= text_.size()) {
        if (!Fill()) break;
        refilled = !head.empty();
      }
      head += text_[pos_++];
    }
    if (head == "\xEF\xBB\xBF") {
      bom_ = true;
    } else if (!refilled) {
      pos_ -= head.size();
    } else {
      // Put the bytes back in front of what is in hand.
      buffer_ = head + std::string(text_.substr(pos_));
      text_ = buffer_;
      pos_ = 0;
    }
  }
  if (Peek() < 0 && !cellPending_) return false;
  cellPending_ = false;
  row_ = nextRow_;
  col_ = nextCol_;
  cell_.clear();
  cellUnits_ = 0;
  unterminated_ = false;
  bool empty = true;  // nothing read for this cell

  const int first = Peek();
  if (first == '"') {
    empty = false;
    ScanQuoted();
  } else if (first >= 0 && first != delimiter_ && first != '\n' && first != '\r') {
    empty = false;
    ScanBare();
  }
  FinishCell();

  lineEmpty_ = false;
  const int end = Peek();
  if (end >= 0 && end == static_cast<unsigned char>(delimiter_)) {
    ++pos_;
    nextCol_ = col_ < INT_MAX - 1 ? col_ + 1 : col_;  // saturate on absurd input
    cellPending_ = true;
  } else {
    // A line break or the end of the text ends the line.
    lineEmpty_ = col_ == 0 && empty;
    if (end >= 0) {
      ++pos_;
      if (end == '\r' && Peek() == '\n') ++pos_;
    }
    nextRow_ = row_ < INT_MAX - 1 ? row_ + 1 : row_;
    nextCol_ = 0;
  }
  maxCols_ = std::max(maxCols_, col_ + 1);
  return true;
}
