#include "csv_tokenizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "cell_table.h"
#include "read_error.h"
#include "text_encoding.h"

namespace {

constexpr size_t kPieceSize = 64 * 1024;
// A field is measured at least this often as it grows, also in a text held
// whole.
constexpr size_t kScanStep = 16 * 1024;

[[noreturn]] void RefuseLongField() { throw FileReadError("A field of the file holds more than 32,767 characters"); }

bool AllAscii(const char *data, size_t n) {
  unsigned char bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(data[i]);
  return bits < 0x80;
}

}  // namespace

// The first delimiter or line break in [from, limit), or limit; `ascii`
// tells whether every byte before it is below 0x80. Eight bytes at a time
// where the machine allows: a byte equal to t is a zero byte of w ^ t, and
// the lowest flag of the zero-byte test is always a true one.
size_t CsvTokenizer::FindStop(const char *data, size_t from, size_t limit, bool &ascii) const {
  size_t p = from;
  uint64_t high = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto zeroBytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t delimiters = kOnes * static_cast<unsigned char>(delimiter_);
  for (; p + 8 <= limit; p += 8) {
    uint64_t w;
    std::memcpy(&w, data + p, 8);
    const uint64_t hits = zeroBytes(w ^ delimiters) | zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
    if (hits) {
      const int before = __builtin_ctzll(hits) >> 3;  // bytes ahead of the first stop
      if (before > 0) high |= w & (~uint64_t{0} >> (64 - 8 * before));
      ascii = (high & kHighs) == 0;
      return p + static_cast<size_t>(before);
    }
    high |= w;
  }
  high &= kHighs;
#endif
  for (; p < limit && !stops_[static_cast<unsigned char>(data[p])]; ++p) high |= static_cast<unsigned char>(data[p]) & 0x80;
  ascii = high == 0;
  return p;
}

CsvTokenizer::CsvTokenizer(Source source, char delimiter) : source_(std::move(source)), delimiter_(delimiter) {
  stops_[static_cast<unsigned char>(delimiter)] = stops_['\n'] = stops_['\r'] = true;
}

CsvTokenizer::CsvTokenizer(std::string_view text, char delimiter)
    : text_(text), sourceDone_(true), delimiter_(delimiter) {
  stops_[static_cast<unsigned char>(delimiter)] = stops_['\n'] = stops_['\r'] = true;
}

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
  // A cell begun in the piece in hand keeps its bytes before that piece goes.
  if (!owned_ && !view_.empty()) {
    cell_.assign(view_.data(), view_.size());
    owned_ = true;
  }
  consumedBefore_ += text_.size();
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

void CsvTokenizer::SkipByteOrderMark() {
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
    consumedBefore_ -= head.size() - pos_;
    buffer_ = head + std::string(text_.substr(pos_));
    text_ = buffer_;
    pos_ = 0;
  }
}

void CsvTokenizer::CheckLength() const {
  const size_t cap = static_cast<size_t>(kMaxCellChars);
  // However the bytes are read, no character takes more than four of them.
  if (cellBytes_ > 4 * cap) RefuseLongField();
  // While the file still reads as UTF-8 it may yet turn out Windows-1252, in
  // which it has more characters, never fewer: past the limit as UTF-8 is
  // past it either way. A file known not to be UTF-8 counts bytes, unless
  // its byte-order mark says UTF-8 with broken bytes.
  const long long chars = utf8_ || bom_ ? cellUnits_ : static_cast<long long>(cellBytes_);
  if (chars > kMaxCellChars) RefuseLongField();
}

// A sequence that is not UTF-8: each of its bytes stands for one character
// (a replacement character, or a Windows-1252 one). From now on the file
// does not read as UTF-8: without a byte-order mark it is Windows-1252, in
// which the cells before count their bytes.
void CsvTokenizer::BrokenSequence(int bytes) {
  cellUnits_ += bytes;
  cellBroken_ = true;
  seqDue_ = 0;
  if (!utf8_) return;
  utf8_ = false;
  if (!bom_ && longestCell_ > static_cast<size_t>(kMaxCellChars)) RefuseLongField();
}

// Counts UTF-16 units and checks the UTF-8 forms byte by byte, carrying a
// sequence over from one part of the cell to the next.
void CsvTokenizer::CountUtf8(const char *data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    if (seqDue_ > 0) {
      if (b >= seqLow_ && b <= seqHigh_) {
        ++seqBytes_;
        seqLow_ = 0x80;
        seqHigh_ = 0xBF;
        if (--seqDue_ == 0) cellUnits_ += seqUnits_;
        continue;
      }
      BrokenSequence(seqBytes_);  // and this byte starts afresh
    }
    if (b < 0x80) {
      ++cellUnits_;
      continue;
    }
    Utf8Lead lead{};
    if (!ReadUtf8Lead(b, lead)) {
      BrokenSequence(1);
      continue;
    }
    seqDue_ = lead.continuation;
    seqLow_ = lead.low;
    seqHigh_ = lead.high;
    seqBytes_ = 1;
    seqUnits_ = seqDue_ == 3 ? 2 : 1;  // beyond the BMP: a surrogate pair
  }
}

// Adds bytes to the cell, measuring it as it grows. Bytes that follow the
// cell's earlier ones in the input only widen the view.
void CsvTokenizer::Take(const char *data, size_t n) {
  if (n == 0) return;
  cellBytes_ += n;
  if (seqDue_ == 0 && AllAscii(data, n))
    cellUnits_ += static_cast<long long>(n);
  else
    CountUtf8(data, n);
  CheckLength();
  if (!owned_) {
    if (view_.empty()) {
      view_ = std::string_view(data, n);
      return;
    }
    if (view_.data() + view_.size() == data) {
      view_ = std::string_view(view_.data(), view_.size() + n);
      return;
    }
    cell_.assign(view_.data(), view_.size());
    owned_ = true;
  }
  cell_.append(data, n);
}

// The field's text runs up to the next delimiter or line break outside quotes.
// Characters after a closing quote are kept, so a malformed field loses nothing.
void CsvTokenizer::ScanBare() {
  for (;;) {
    const char *const data = text_.data();
    const size_t n = text_.size();
    const size_t end = std::min(n, pos_ + kScanStep);
    size_t p = pos_;
    while (p < end && !stops_[static_cast<unsigned char>(data[p])]) ++p;
    Take(data + pos_, p - pos_);
    pos_ = p;
    if (p < end) return;  // at a delimiter or line break
    if (p < n) continue;
    if (!Fill()) return;
  }
}

void CsvTokenizer::ScanQuoted() {
  ++pos_;  // the opening quote
  for (;;) {
    const char *const data = text_.data();
    const size_t n = text_.size();
    const size_t end = std::min(n, pos_ + kScanStep);
    const void *q = pos_ < end ? std::memchr(data + pos_, '"', end - pos_) : nullptr;
    if (!q) {
      Take(data + pos_, end - pos_);
      pos_ = end;
      if (end < n || Fill()) continue;
      unterminated_ = true;  // the rest of the text is the field
      return;
    }
    const size_t qp = static_cast<size_t>(static_cast<const char *>(q) - data);
    Take(data + pos_, qp - pos_);
    pos_ = qp + 1;
    if (Peek() == '"') {  // a doubled quote: the second one is text
      Take(text_.data() + pos_, 1);
      ++pos_;
      continue;
    }
    ScanBare();
    return;
  }
}

void CsvTokenizer::FinishCell() {
  if (seqDue_ > 0) BrokenSequence(seqBytes_);  // cut short by the cell's end
  CheckLength();
  longestCell_ = std::max(longestCell_, cellBytes_);
}

bool CsvTokenizer::Next() {
  // The last cell is let go first, so no piece read from here on copies it.
  view_ = std::string_view();
  owned_ = false;
  cell_.clear();
  if (!started_) {
    started_ = true;
    SkipByteOrderMark();
  }
  if (Peek() < 0 && !cellPending_) return false;
  cellPending_ = false;
  row_ = nextRow_;
  col_ = nextCol_;
  unterminated_ = false;
  cellBroken_ = false;

  // Most cells are short plain ASCII within the piece in hand: they need no
  // counting, since no reading of them has more characters than bytes.
  const char *const data = text_.data();
  const size_t n = text_.size();
  const size_t limit = std::min(n, pos_ + static_cast<size_t>(kMaxCellChars));
  if (pos_ < n && stops_[static_cast<unsigned char>(data[pos_])]) {
    EndCell(true);
    return true;
  }
  if (pos_ < n && data[pos_] != '"') {
    bool ascii = true;
    const size_t p = FindStop(data, pos_, limit, ascii);
    if (p < limit && ascii) {
      view_ = std::string_view(data + pos_, p - pos_);
      longestCell_ = std::max(longestCell_, view_.size());
      pos_ = p;
      EndCell(false);
      return true;
    }
  } else if (pos_ + 1 < limit) {
    // A quoted one without doubled quotes, its closing quote right before a
    // delimiter or line break.
    const char *q = static_cast<const char *>(std::memchr(data + pos_ + 1, '"', limit - pos_ - 1));
    const size_t after = q ? static_cast<size_t>(q - data) + 1 : n;
    if (after < n && stops_[static_cast<unsigned char>(data[after])] && AllAscii(data + pos_ + 1, after - pos_ - 2)) {
      view_ = std::string_view(data + pos_ + 1, after - pos_ - 2);
      longestCell_ = std::max(longestCell_, view_.size());
      pos_ = after;
      EndCell(false);
      return true;
    }
  }

  cellBytes_ = 0;
  cellUnits_ = 0;
  seqDue_ = 0;
  bool empty = true;  // nothing read for this cell
  const int first = Peek();
  if (first == '"') {
    empty = false;
    ScanQuoted();
  } else if (first >= 0 && !stops_[first]) {
    empty = false;
    ScanBare();
  }
  FinishCell();
  EndCell(empty);
  return true;
}

void CsvTokenizer::SkipCells() {
  while (cellPending_) {
    const char *const data = text_.data();
    const size_t n = text_.size();
    // A run of delimiters: each one ends an empty cell.
    size_t p = pos_;
    while (p < n && data[p] == delimiter_) ++p;
    if (p > pos_) {
      const long long last = std::min<long long>(nextCol_ + static_cast<long long>(p - pos_) - 1, INT_MAX - 1);
      nextCol_ = static_cast<int>(std::min<long long>(last + 1, INT_MAX - 1));
      maxCols_ = std::max(maxCols_, static_cast<int>(last) + 1);
      pos_ = p;
    }
    if (pos_ >= n) {
      if (!Fill()) return;
      continue;
    }
    // One short cell, bare or quoted, ended by a delimiter in the piece in
    // hand; anything else (the line's last cell included) is left to Next().
    const size_t limit = std::min(n, pos_ + static_cast<size_t>(kMaxCellChars));
    const bool quoted = data[pos_] == '"';
    size_t end = pos_ + (quoted ? 1 : 0), doubled = 0;
    unsigned char high = 0;
    if (quoted) {
      for (;;) {
        while (end < limit && data[end] != '"') high |= static_cast<unsigned char>(data[end++]);
        if (end + 1 >= limit || data[end + 1] != '"') break;
        end += 2;  // a doubled quote is one quote of the text
        ++doubled;
      }
      ++end;  // past the closing quote
    } else {
      while (end < limit && !stops_[static_cast<unsigned char>(data[end])]) high |= static_cast<unsigned char>(data[end++]);
    }
    if (end >= limit || data[end] != delimiter_) return;
    const size_t length = end - pos_ - (quoted ? 2 + doubled : 0);
    // Beyond ASCII a cell matters only while the file still reads as UTF-8:
    // one that is not ends that, which Next() sees to.
    if (high >= 0x80 && utf8_ && !IsValidUtf8(std::string_view(data + pos_, end - pos_))) return;
    longestCell_ = std::max(longestCell_, length);
    maxCols_ = std::max(maxCols_, nextCol_ + 1);
    nextCol_ = nextCol_ < INT_MAX - 1 ? nextCol_ + 1 : nextCol_;
    pos_ = end + 1;
  }
}

void CsvTokenizer::SkipEmptyLines() {
  if (!started_ || cellPending_) return;
  for (;;) {
    const size_t n = text_.size();
    size_t p = pos_;
    long long lines = 0;
    while (p < n) {
      if (text_[p] == '\n') {
        ++p;
      } else if (text_[p] == '\r' && p + 1 < n) {  // the next byte tells CR from CR LF
        p += text_[p + 1] == '\n' ? 2 : 1;
      } else {
        break;
      }
      ++lines;
    }
    if (lines > 0) {
      nextRow_ = static_cast<int>(std::min<long long>(nextRow_ + lines, INT_MAX - 1));
      maxCols_ = std::max(maxCols_, 1);
      pos_ = p;
    }
    if (p < n || !Fill()) return;
  }
}

// Past the cell: a delimiter means one more cell in the line; a line break
// or the end of the text ends the line.
void CsvTokenizer::EndCell(bool empty) {
  lineEmpty_ = false;
  const int end = Peek();
  if (end >= 0 && end == static_cast<unsigned char>(delimiter_)) {
    ++pos_;
    nextCol_ = col_ < INT_MAX - 1 ? col_ + 1 : col_;  // saturate on absurd input
    cellPending_ = true;
  } else {
    lineEmpty_ = col_ == 0 && empty;
    if (end >= 0) {
      ++pos_;
      if (end == '\r' && Peek() == '\n') ++pos_;
    }
    nextRow_ = row_ < INT_MAX - 1 ? row_ + 1 : row_;
    nextCol_ = 0;
  }
  maxCols_ = std::max(maxCols_, col_ + 1);
}
