#include "xls_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace xls_test {

namespace {

constexpr size_t kMaxRecordData = 8224;
constexpr size_t kSector = 512;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSector = 0xFFFFFFFD;

void Put16(std::string &b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

void Put32(std::string &b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

std::string Bof(uint16_t kind) {
  std::string d;
  Put16(d, 0x0600);
  Put16(d, kind);
  d.append(12, '\0');
  return Record(0x0809, d);
}

const std::string kEof = Record(0x000A, "");

// Characters of a text: 8-bit when every one fits, UTF-16 otherwise.
bool Wide(const std::u16string &text) {
  for (char16_t c : text)
    if (c > 0xFF) return true;
  return false;
}

void PutChar(std::string &b, char16_t c, bool wide) {
  if (wide)
    Put16(b, c);
  else
    b += static_cast<char>(c);
}

// The shared string table: SST, then CONTINUE records wherever a record
// would pass its 8,224 bytes. A text cut there goes on after an option byte.
std::string SharedStringRecords(const std::vector<std::u16string> &strings) {
  std::vector<std::string> records(1);
  Put32(records[0], static_cast<uint32_t>(strings.size()));
  Put32(records[0], static_cast<uint32_t>(strings.size()));
  for (const std::u16string &text : strings) {
    const bool wide = Wide(text);
    const size_t unit = wide ? 2 : 1;
    if (records.back().size() + 3 + unit > kMaxRecordData) records.emplace_back();
    Put16(records.back(), static_cast<uint16_t>(text.size()));
    records.back() += static_cast<char>(wide ? 1 : 0);
    for (char16_t c : text) {
      if (records.back().size() + unit > kMaxRecordData) {
        records.emplace_back();
        records.back() += static_cast<char>(wide ? 1 : 0);
      }
      PutChar(records.back(), c, wide);
    }
  }
  std::string out = Record(0x00FC, records[0]);
  for (size_t i = 1; i < records.size(); ++i) out += Record(0x003C, records[i]);
  return out;
}

std::string Xf(uint16_t format) {
  std::string d;
  Put16(d, 0);  // font
  Put16(d, format);
  Put16(d, 0x0001);  // locked cell style
  d.append(14, '\0');
  return Record(0x00E0, d);
}

}  // namespace

std::string Record(uint16_t type, const std::string &data) {
  std::string r;
  Put16(r, type);
  Put16(r, static_cast<uint16_t>(data.size()));
  return r + data;
}

std::string NumberCell(uint16_t row, uint16_t col, double value, uint16_t xf) {
  std::string d;
  Put16(d, row);
  Put16(d, col);
  Put16(d, xf);
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  d.append(bytes, 8);
  return Record(0x0203, d);
}

std::string SharedStringCell(uint16_t row, uint16_t col, uint32_t index) {
  std::string d;
  Put16(d, row);
  Put16(d, col);
  Put16(d, 0);
  Put32(d, index);
  return Record(0x00FD, d);
}

std::string MulRkCells(uint16_t row, uint16_t firstCol, const std::vector<int32_t> &values) {
  std::string d;
  Put16(d, row);
  Put16(d, firstCol);
  for (int32_t v : values) {
    Put16(d, 0);
    Put32(d, static_cast<uint32_t>(v) << 2 | 0x02);  // an integer RK
  }
  Put16(d, static_cast<uint16_t>(firstCol + values.size() - 1));
  return Record(0x00BD, d);
}

std::string TextFormulaCell(uint16_t row, uint16_t col, const std::u16string &result) {
  std::string d;
  Put16(d, row);
  Put16(d, col);
  Put16(d, 0);
  d.append(6, '\0');  // a text result: kind 0 ...
  Put16(d, 0xFFFF);   // ... marked in bytes 12-13
  Put16(d, 0);        // options
  Put32(d, 0);
  d += std::string("\x03\x00\x17\x00\x00", 5);  // formula: length 3, the empty text ""
  std::string s;
  Put16(s, static_cast<uint16_t>(result.size()));
  const bool wide = Wide(result);
  s += static_cast<char>(wide ? 1 : 0);
  for (char16_t c : result) PutChar(s, c, wide);
  return Record(0x0006, d) + Record(0x0207, s);
}

std::string WorkbookStream(const Book &book) {
  std::string globals = Bof(0x0005);
  for (uint16_t format : book.xfFormats) globals += Xf(format);
  if (!book.sharedStrings.empty()) globals += SharedStringRecords(book.sharedStrings);
  const std::string name = "Sheet1";
  const size_t boundSheetSize = 4 + 8 + name.size();
  std::string boundSheet;
  Put32(boundSheet, static_cast<uint32_t>(globals.size() + boundSheetSize + kEof.size()));
  boundSheet += std::string("\0\0", 2);  // visible worksheet
  boundSheet += static_cast<char>(name.size());
  boundSheet += '\0';  // 8-bit characters
  boundSheet += name;
  globals += Record(0x0085, boundSheet) + kEof;

  std::string dimensions;
  Put32(dimensions, 0);
  Put32(dimensions, book.rows);
  Put16(dimensions, 0);
  Put16(dimensions, book.cols);
  Put16(dimensions, 0);
  return globals + Bof(0x0010) + Record(0x0200, dimensions) + book.cells + kEof;
}

std::string CompoundFile(std::string stream) {
  if (stream.size() <= 4096) stream.resize(4608, '\0');
  const uint32_t streamSectors = static_cast<uint32_t>((stream.size() + kSector - 1) / kSector);
  stream.resize(streamSectors * kSector, '\0');
  // Sectors: the stream, the directory, then the FAT.
  const uint32_t dirSector = streamSectors;
  uint32_t fatSectors = 1;
  while (fatSectors * (kSector / 4) < streamSectors + 1 + fatSectors) ++fatSectors;
  if (fatSectors > 109) throw std::runtime_error("workbook too large for this writer");

  std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.append(16, '\0');
  Put16(header, 0x3E);
  Put16(header, 3);
  Put16(header, 0xFFFE);
  Put16(header, 9);
  Put16(header, 6);
  header.append(6, '\0');
  Put32(header, 0);  // directory sectors (version 3: 0)
  Put32(header, fatSectors);
  Put32(header, dirSector);
  Put32(header, 0);
  Put32(header, 4096);
  Put32(header, kEndOfChain);  // no mini FAT
  Put32(header, 0);
  Put32(header, kEndOfChain);  // no DIFAT
  Put32(header, 0);
  for (uint32_t i = 0; i < 109; ++i) Put32(header, i < fatSectors ? dirSector + 1 + i : kFree);

  const auto entry = [](const std::u16string &name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    for (char16_t c : name) Put16(e, c);
    e.resize(64, '\0');
    Put16(e, static_cast<uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
    e += static_cast<char>(type);
    e += '\1';  // black
    Put32(e, kFree);
    Put32(e, kFree);
    Put32(e, child);
    e.append(36, '\0');
    Put32(e, start);
    Put32(e, size);
    Put32(e, 0);
    return e;
  };
  std::string directory = entry(u"Root Entry", 5, 1, kEndOfChain, 0) +
                          entry(u"Workbook", 2, kFree, 0, static_cast<uint32_t>(stream.size()));
  while (directory.size() < kSector) directory += entry(u"", 0, kFree, kFree, 0);

  std::string fat;
  for (uint32_t s = 0; s < streamSectors; ++s) Put32(fat, s + 1 < streamSectors ? s + 1 : kEndOfChain);
  Put32(fat, kEndOfChain);  // the directory
  for (uint32_t i = 0; i < fatSectors; ++i) Put32(fat, kFatSector);
  while (fat.size() < fatSectors * kSector) Put32(fat, kFree);
  return header + std::string(kSector - header.size(), '\0') + stream + directory + fat;
}

std::string WithLoopingDifat(std::string file) {
  const uint32_t loop = static_cast<uint32_t>(file.size() / kSector) - 1;  // the sector appended
  std::string sector;
  for (int i = 0; i < 127; ++i) Put32(sector, 0);
  Put32(sector, loop);
  file += sector;
  std::string difat;
  Put32(difat, loop);
  Put32(difat, 0xFFFFFFFF);  // DIFAT sectors: "all of them"
  file.replace(0x44, 8, difat);
  return file;
}

void WriteBook(const std::string &fileName, const Book &book) {
  std::ofstream out(fileName, std::ios::binary);
  out << CompoundFile(WorkbookStream(book));
  if (!out) throw std::runtime_error("cannot write " + fileName);
}

}  // namespace xls_test
