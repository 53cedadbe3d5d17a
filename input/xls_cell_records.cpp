#include "xls_cell_records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

uint16_t Le16(const unsigned char *d) { return static_cast<uint16_t>(d[0] | d[1] << 8); }

// Value records and the BIFF2 forms (row and column in their first four
// bytes); blanks and formulas are left out: FreeXL reads them as empty.
bool IsValueRecord(uint16_t type) {
  switch (type) {
    case 0x0002:  // INTEGER (BIFF2)
    case 0x0003:  // NUMBER (BIFF2)
    case 0x0004:  // LABEL (BIFF2)
    case 0x0005:  // BOOLERR (BIFF2)
    case 0x0203:  // NUMBER
    case 0x0204:  // LABEL
    case 0x0205:  // BOOLERR
    case 0x027E:  // RK
    case 0x00FD:  // LABELSST
    case 0x00D6:  // RSTRING
      return true;
    default:
      return false;
  }
}

constexpr uint16_t kMulRk = 0x00BD;

}  // namespace

XlsCellSet::XlsCellSet(uint32_t rows, uint32_t cols)
    : rows_(rows), cols_(cols), bits_(static_cast<size_t>((End() + 63) / 64), 0) {}

void XlsCellSet::Add(uint32_t row, uint32_t col) {
  if (row >= rows_ || col >= cols_) return;
  const uint64_t at = static_cast<uint64_t>(row) * cols_ + col;
  bits_[static_cast<size_t>(at / 64)] |= uint64_t{1} << (at % 64);
}

void XlsCellSet::AddAll() {
  std::fill(bits_.begin(), bits_.end(), ~uint64_t{0});
  if (End() % 64 != 0) bits_.back() = (uint64_t{1} << (End() % 64)) - 1;
}

uint64_t XlsCellSet::Next(uint64_t from) const {
  if (from >= End()) return End();
  size_t word = static_cast<size_t>(from / 64);
  uint64_t bits = bits_[word] & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word == bits_.size()) return End();
    bits = bits_[word];
  }
  return std::min<uint64_t>(End(), uint64_t{word} * 64 + static_cast<uint64_t>(__builtin_ctzll(bits)));
}

void AddCellsOfXlsRecords(std::string_view stream, XlsCellSet &cells) {
  // FreeXL reads every record into one buffer and takes the row and column
  // from it whatever the record's length: a record too short for them gets
  // the bytes an earlier one left. So are they taken here.
  std::array<unsigned char, 0x10000> record{};
  const auto *bytes = reinterpret_cast<const unsigned char *>(stream.data());
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const uint16_t type = Le16(bytes + pos);
    const size_t length = Le16(bytes + pos + 2);
    if (pos + 4 + length > stream.size()) break;
    std::memcpy(record.data(), bytes + pos + 4, length);
    pos += 4 + length;
    if (type != kMulRk && !IsValueRecord(type)) continue;
    const uint16_t row = Le16(record.data());
    const uint16_t col = Le16(record.data() + 2);
    if (type != kMulRk) {
      cells.Add(row, col);
      continue;
    }
    // Six bytes a cell after the first four, as long as the record holds
    // more than six bytes beyond them; the column counts on in 16 bits.
    for (size_t off = 4, c = col; off + 6 < length; off += 6, ++c) cells.Add(row, static_cast<uint16_t>(c));
  }
}

bool IsLegacyBiffFile(std::string_view file) {
  if (file.size() < 4) return false;
  const uint16_t type = Le16(reinterpret_cast<const unsigned char *>(file.data()));
  return type == 0x0009 || type == 0x0209 || type == 0x0409;  // BOF of BIFF2, BIFF3, BIFF4
}
