/*
 * Reads an Excel 97 or Excel 5 workbook held in memory. CompoundFile checks the container's header
 * and loads its sector tables, and only then can it find a stream among the root's direct children
 * and copy it out. ParseXlsWorkbookGlobals reads that stream's globals for the sheet tabs and the
 * active tab. Each tab's streamOffset is where ForEachXlsFormulaResult starts, to pass each
 * formula's stored result to a callback. HasXlsFilePass and HasXlsTextFreeXlMisreads scan the same
 * stream for an encryption record and for a shared string whose characters cross two record
 * boundaries.
 */
#include "xls_window_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "number_text.h"
#include "text_encoding.h"

namespace {

// kEndOfChain ends a FAT or mini FAT chain; kNoStream marks an absent left, right or child link in
// the directory tree.
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;
// Open refuses a file whose header gives another cutoff, so streams under 4096 bytes are always
// read from the root's mini stream in 64-byte pieces.
constexpr size_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;  // smaller streams live in the mini stream

uint16_t Le16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) |
                               static_cast<unsigned char>(d[at + 1]) << 8);
}

uint32_t Le32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(Le16(d, at)) | static_cast<uint32_t>(Le16(d, at + 2)) << 16;
}

uint64_t Le64(std::string_view d, size_t at) {
  return static_cast<uint64_t>(Le32(d, at)) | static_cast<uint64_t>(Le32(d, at + 4)) << 32;
}

// UTF-16LE code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes) {
  // An odd trailing byte is dropped, since only whole code units are counted. A pair such as D83D
  // DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::string out;
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = Le16(bytes, 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t lo = Le16(bytes, 2 * (i + 1));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(out, u);
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  // Each byte is taken as the code point of the same value, so 0xE9 becomes two UTF-8 bytes.
  std::string out;
  for (unsigned char c : bytes) AppendUtf8(out, c);
  return out;
}

// Folds only a to z, for the case-blind name match below; other code units compare as they are.
char AsciiUpper(uint16_t u) {
  return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : static_cast<char>(u);
}

// The code takes type 5 as the root storage and type 2 as a stream; left and right link the
// siblings of a tree, and child links to a storage's first child.
struct DirEntry {
  std::string_view raw;  // the 128 bytes
  uint8_t type() const { return static_cast<uint8_t>(raw[0x42]); }
  uint32_t left() const { return Le32(raw, 0x44); }
  uint32_t right() const { return Le32(raw, 0x48); }
  uint32_t child() const { return Le32(raw, 0x4C); }
  uint32_t start() const { return Le32(raw, 0x74); }
  bool NameIs(std::string_view ascii) const {
    // The length at 0x40 counts bytes with the closing null, so "Workbook" needs 18: 18 / 2 - 1 =
    // 8 characters. More than 64 would run past the name field.
    const uint16_t bytes = Le16(raw, 0x40);
    if (bytes < 2 || bytes > 64 || bytes % 2 != 0) return false;
    const size_t chars = bytes / 2 - 1;
    if (chars != ascii.size()) return false;
    for (size_t i = 0; i < chars; ++i) {
      const uint16_t u = Le16(raw, 2 * i);
      if (u >= 0x80 || AsciiUpper(u) != AsciiUpper(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return true;
  }
};

class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {}

  // Checks the signature, the byte order mark 0xFFFE, a sector shift of 9 or 12 (512 or 4096
  // bytes), a mini sector shift of 6 and the 4096 cutoff. A false return leaves the object
  // unusable for Stream.
  bool Open() {
    if (file_.size() < kHeaderSize) return false;
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (size_t i = 0; i < 8; ++i)
      if (static_cast<unsigned char>(file_[i]) != kSignature[i]) return false;
    major_ = Le16(file_, 0x1A);
    if (Le16(file_, 0x1C) != 0xFFFE) return false;
    const uint16_t shift = Le16(file_, 0x1E);
    if (shift != 9 && shift != 12) return false;
    if (Le16(file_, 0x20) != 6) return false;
    sectorSize_ = size_t{1} << shift;
    if (file_.size() < sectorSize_) return false;
    // Sectors after the header sector, counting a short last one. With 4096-byte sectors a
    // 10000-byte file gives (10000 - 4096 + 4095) / 4096 = 2.
    sectorCount_ = (file_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
    if (Le32(file_, 0x38) != kMiniCutoff) return false;

    if (!LoadFat()) return false;
    if (!LoadChain(Le32(file_, 0x30), directory_)) return false;
    if (directory_.empty()) return false;
    const DirEntry root = Entry(0);
    if (root.type() != 5) return false;
    const uint32_t miniFatStart = Le32(file_, 0x3C);
    // With no mini FAT, miniFat_ stays empty and every stream under the cutoff then fails in
    // ReadStream.
    if (Le32(file_, 0x40) != 0 && miniFatStart != kEndOfChain) {
      std::vector<uint32_t> chain;
      if (!LoadChain(miniFatStart, chain)) return false;
      miniFat_.reserve(chain.size() * (sectorSize_ / 4));
      for (uint32_t id : chain) {
        const std::string_view s = Sector(id);
        if (s.size() != sectorSize_) return false;
        for (size_t i = 0; i < sectorSize_; i += 4) miniFat_.push_back(Le32(s, i));
      }
    }
    return true;
  }

  // Walks the root's child tree with a stack, not recursion. A link out of range, or an entry
  // reached twice, gives nullopt rather than a loop. The first stream whose name matches ignoring
  // ASCII case wins.
  std::optional<std::string> Stream(std::string_view name) const {
    const DirEntry root = Entry(0);
    // Only the root's own children: a nested storage (an embedded object)
    // may hold a "Workbook" of its own.
    std::vector<bool> seen(EntryCount(), false);
    std::vector<uint32_t> pending{root.child()};
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoStream) continue;
      if (id >= EntryCount() || seen[id]) return std::nullopt;  // bad link or a loop
      seen[id] = true;
      const DirEntry e = Entry(id);
      if (e.type() == 2 && e.NameIs(name)) return ReadStream(e);
      pending.push_back(e.left());
      pending.push_back(e.right());
    }
    return std::nullopt;
  }

 private:
  std::string_view Sector(uint32_t id) const {
    // Sector ids count from the sector after the header: with 512-byte sectors id 3 starts at byte
    // 2048. Ids past the file give an empty view.
    const size_t at = (static_cast<size_t>(id) + 1) * sectorSize_;
    if (id >= sectorCount_ || at >= file_.size()) return {};
    return file_.substr(at, sectorSize_);  // the last one may be short
  }

  bool LoadFat() {
    // The header holds the first 109 FAT sector ids at 0x4C; any more come from the DIFAT chain
    // that starts at 0x44.
    const uint32_t fatCount = Le32(file_, 0x2C);
    if (fatCount == 0 || fatCount > sectorCount_) return false;
    std::vector<uint32_t> fatSectors;
    for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(Le32(file_, 0x4C + 4 * i));
    // Each DIFAT sector adds at least one entry, so this ends after at most
    // fatCount sectors even when the DIFAT chain loops.
    uint32_t next = Le32(file_, 0x44);
    // A DIFAT sector holds sectorSize_ / 4 - 1 ids, 127 for 512 bytes, and its last slot names the
    // next DIFAT sector.
    const size_t perDifat = sectorSize_ / 4 - 1;
    while (fatSectors.size() < fatCount) {
      const std::string_view s = Sector(next);
      if (s.size() != sectorSize_) return false;
      for (size_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Le32(s, 4 * i));
      next = Le32(s, 4 * perDifat);
    }
    fat_.reserve(static_cast<size_t>(fatCount) * (sectorSize_ / 4));
    for (uint32_t id : fatSectors) {
      const std::string_view s = Sector(id);
      if (s.size() != sectorSize_) return false;
      for (size_t i = 0; i < sectorSize_; i += 4) fat_.push_back(Le32(s, i));
    }
    return true;
  }

  // Follows a chain to its end. A chain cannot hold more sectors than the
  // file has, so a longer walk means a loop.
  bool LoadChain(uint32_t start, std::vector<uint32_t> &out, size_t stopAfter = SIZE_MAX) const {
    // stopAfter lets ReadRegular take just the sectors a stream's size needs, ignoring the rest of
    // its chain. A free or other special id fails the id >= sectorCount_ check.
    out.clear();
    uint32_t id = start;
    while (id != kEndOfChain && out.size() < stopAfter) {
      if (id >= sectorCount_ || id >= fat_.size() || out.size() >= sectorCount_) return false;
      out.push_back(id);
      id = fat_[id];
    }
    return true;
  }

  // Four entries fit in a 512-byte sector, 32 in a 4096-byte one.
  size_t EntryCount() const { return directory_.size() * (sectorSize_ / kDirEntrySize); }

  DirEntry Entry(size_t index) const {
    const size_t perSector = sectorSize_ / kDirEntrySize;
    const std::string_view s = Sector(directory_[index / perSector]);
    const size_t at = (index % perSector) * kDirEntrySize;
    // An entry cut off by a short last sector reads as zero bytes: type 0, which never matches as
    // a stream or the root.
    if (s.size() < at + kDirEntrySize) return DirEntry{std::string_view(kEmptyEntry, kDirEntrySize)};
    return DirEntry{s.substr(at, kDirEntrySize)};
  }

  uint64_t StreamSize(const DirEntry &e) const {
    // Version 3 files may leave junk in the high half.
    return major_ == 3 ? Le32(e.raw, 0x78) : Le64(e.raw, 0x78);
  }

  // needed is size rounded up to whole sectors: 5000 bytes in 512-byte sectors takes 10, the last
  // giving 5000 - 4608 = 392 bytes. A chain shorter than that fails.
  std::optional<std::string> ReadRegular(uint32_t start, uint64_t size) const {
    if (size > file_.size()) return std::nullopt;
    const size_t needed = static_cast<size_t>((size + sectorSize_ - 1) / sectorSize_);
    std::vector<uint32_t> chain;
    if (!LoadChain(start, chain, needed) || chain.size() < needed) return std::nullopt;
    std::string out;
    out.reserve(static_cast<size_t>(size));
    for (uint32_t id : chain) {
      const size_t want = std::min<size_t>(sectorSize_, static_cast<size_t>(size) - out.size());
      const std::string_view s = Sector(id);
      if (s.size() < want) return std::nullopt;
      out.append(s.substr(0, want));
    }
    return out;
  }

  std::optional<std::string> ReadStream(const DirEntry &e) const {
    const uint64_t size = StreamSize(e);
    if (size == 0) return std::string();
    // Streams at or above the cutoff live in regular sectors; smaller ones are cut from the root's
    // stream, the mini stream container.
    if (size >= kMiniCutoff) return ReadRegular(e.start(), size);

    const DirEntry root = Entry(0);
    const std::optional<std::string> container = ReadRegular(root.start(), StreamSize(root));
    if (!container || size > container->size()) return std::nullopt;
    // A 100-byte stream takes 2 mini sectors, 64 then 36 bytes; mini sector n sits at byte n * 64
    // of the container.
    const size_t needed = static_cast<size_t>((size + kMiniSectorSize - 1) / kMiniSectorSize);
    std::string out;
    out.reserve(static_cast<size_t>(size));
    uint32_t id = e.start();
    for (size_t n = 0; n < needed; ++n) {
      if (id >= miniFat_.size()) return std::nullopt;
      const size_t at = static_cast<size_t>(id) * kMiniSectorSize;
      const size_t want = std::min<size_t>(kMiniSectorSize, static_cast<size_t>(size) - out.size());
      if (at + want > container->size()) return std::nullopt;
      out.append(*container, at, want);
      id = miniFat_[id];
    }
    return out;
  }

  static constexpr char kEmptyEntry[kDirEntrySize] = {};

  std::string_view file_;
  uint16_t major_ = 3;
  size_t sectorSize_ = 512;
  size_t sectorCount_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> directory_;
  std::vector<uint32_t> miniFat_;
};

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;

bool ParseBoundSheet(std::string_view d, bool biff8, XlsSheetTab &tab) {
  // BOUNDSHEET: the sheet's BOF offset in the stream at byte 0, the sheet type at byte 5 (0 is a
  // worksheet), the name's character count at byte 6.
  if (d.size() < 8) return false;
  tab.streamOffset = Le32(d, 0);
  tab.isWorksheet = static_cast<unsigned char>(d[5]) == 0;
  const size_t chars = static_cast<unsigned char>(d[6]);
  if (!biff8) {
    if (d.size() < 7 + chars) return false;
    tab.name = Latin1ToUtf8(d.substr(7, chars));
    return true;
  }
  // BIFF8 adds an option byte at 7 whose bit 0 means 16-bit characters; BIFF5 names are 8-bit from
  // byte 7.
  const bool wide = (static_cast<unsigned char>(d[7]) & 0x01) != 0;
  const size_t bytes = wide ? 2 * chars : chars;
  if (d.size() < 8 + bytes) return false;
  tab.name = wide ? Utf16ToUtf8(d.substr(8, bytes)) : Latin1ToUtf8(d.substr(8, bytes));
  return true;
}

}  // namespace

std::optional<std::string> ReadCompoundFileStream(std::string_view file, std::string_view name) {
  CompoundFile cf(file);
  if (!cf.Open()) return std::nullopt;
  return cf.Stream(name);
}

std::optional<XlsWorkbookWindow> ParseXlsWorkbookGlobals(std::string_view stream) {
  XlsWorkbookWindow window;
  bool biff8 = false;
  bool haveWindow = false;
  size_t pos = 0;
  // The first record must be a BOF of version 0x0600 (BIFF8) or 0x0500 (BIFF5) for the globals.
  // Tabs are kept in BOUNDSHEET order, and activeTab comes from the first WINDOW1 alone; it is not
  // checked against the tab count. A stream that ends before EOF gives nullopt.
  for (bool first = true;; first = false) {
    if (pos + 4 > stream.size()) return std::nullopt;  // no EOF record
    const uint16_t type = Le16(stream, pos);
    const size_t length = Le16(stream, pos + 2);
    if (pos + 4 + length > stream.size()) return std::nullopt;
    const std::string_view data = stream.substr(pos + 4, length);
    pos += 4 + length;

    if (first) {
      if (type != kBof || length < 4) return std::nullopt;
      const uint16_t version = Le16(data, 0);
      if (version != 0x0600 && version != 0x0500) return std::nullopt;
      if (Le16(data, 2) != 0x0005) return std::nullopt;  // not the globals
      biff8 = version == 0x0600;
      continue;
    }
    switch (type) {
      case kEof:
        return window;
      case kFilePass:
        return std::nullopt;  // what follows is encrypted
      case kWindow1:
        if (!haveWindow && length >= 12) {
          window.activeTab = Le16(data, 10);
          haveWindow = true;
        }
        break;
      case kBoundSheet: {
        XlsSheetTab tab;
        if (!ParseBoundSheet(data, biff8, tab)) return std::nullopt;
        window.tabs.push_back(std::move(tab));
        break;
      }
      default:
        break;
    }
  }
}

bool HasXlsFilePass(std::string_view stream) {
  // Scans only up to the first EOF, so only the globals are searched. A length running past the
  // end moves pos beyond the stream and ends the loop.
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const uint16_t type = Le16(stream, pos);
    if (type == kFilePass) return true;
    if (type == kEof) return false;
    pos += 4 + Le16(stream, pos + 2);
  }
  return false;
}

// Walks each shared string header: a 16-bit character count, an option byte, then a rich-text run
// count (4 bytes a run) when bit 0x08 is set and a phonetic size when 0x04 is. Returns true as
// soon as one string's characters cross a second record boundary; false on a malformed table or
// when none does.
bool HasXlsTextFreeXlMisreads(std::string_view stream) {
  // The SST record's data and the CONTINUE records after it, in order.
  std::vector<std::string_view> parts;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const uint16_t type = Le16(stream, pos);
    const size_t length = Le16(stream, pos + 2);
    if (pos + 4 + length > stream.size() || type == kEof) break;
    if (type == kSst || (type == kContinue && !parts.empty()))
      parts.push_back(stream.substr(pos + 4, length));
    else if (!parts.empty())
      break;
    pos += 4 + length;
  }
  if (parts.empty() || parts[0].size() < 8) return false;
  // Byte 8 is past the SST's two counts; the loop runs over the count at offset 4.
  size_t part = 0, at = 8;
  // Moves on to the next record once this one is used up; false past the last.
  const auto next = [&](bool optionByte) {
    while (at >= parts[part].size()) {
      if (++part >= parts.size()) return false;
      at = 0;
      if (optionByte && !parts[part].empty()) return true;
    }
    return true;
  };
  const uint32_t count = Le32(parts[0], 4);
  for (uint32_t i = 0; i < count; ++i) {
    if (!next(false) || parts[part].size() - at < 3) return false;  // a header is never cut
    const std::string_view d = parts[part];
    size_t chars = Le16(d, at);
    const unsigned char flags = static_cast<unsigned char>(d[at + 2]);
    at += 3;
    size_t extra = 0;
    if (flags & 0x08) {
      if (d.size() - at < 2) return false;
      extra += 4 * size_t{Le16(d, at)};
      at += 2;
    }
    if (flags & 0x04) {
      if (d.size() - at < 4) return false;
      extra += Le32(d, at);
      at += 4;
    }
    bool wide = (flags & 0x01) != 0;
    int cuts = 0;
    while (chars > 0) {
      if (at >= parts[part].size()) {
        if (!next(true)) return false;
        // A long 8-bit string starting near the end of the SST record that fills the next CONTINUE
        // and goes on into a third record reaches this on its second cut.
        if (++cuts == 2) return true;
        // Each CONTINUE that carries on the characters opens with its own option byte, so the
        // width may change at each cut.
        wide = (static_cast<unsigned char>(parts[part][at]) & 0x01) != 0;
        ++at;
      }
      // With 5 bytes left and 16-bit characters, fit is 2 and one byte stays. The next round then
      // finds at below the size, fit 0, and returns false.
      const size_t fit = std::min(chars, (parts[part].size() - at) / (wide ? 2 : 1));
      if (fit == 0) return false;  // half a character before the cut
      chars -= fit;
      at += fit * (wide ? 2 : 1);
    }
    while (extra > 0) {  // formatting runs and phonetic text, cut without an option byte
      if (!next(false)) return false;
      const size_t skip = std::min(extra, parts[part].size() - at);
      extra -= skip;
      at += skip;
    }
  }
  return false;
}

std::optional<std::string> ReadXlsWorkbookStream(std::string_view file) {
  CompoundFile cf(file);
  if (!cf.Open()) return std::nullopt;
  // Tries the stream named Workbook first, then Book.
  std::optional<std::string> stream = cf.Stream("Workbook");
  if (!stream) stream = cf.Stream("Book");
  return stream;
}

std::optional<XlsWorkbookWindow> ReadXlsWorkbookWindow(std::string_view file) {
  const std::optional<std::string> stream = ReadXlsWorkbookStream(file);
  if (!stream) return std::nullopt;
  return ParseXlsWorkbookGlobals(*stream);
}

namespace {

constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kWorksheetKind = 0x0010;

const char *ErrorText(unsigned char code) {
  // Codes not listed read as #N/A too.
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
  }
}

// A string result: its STRING record and any CONTINUE records after it.
// BIFF8 characters are 8-bit (Latin-1) or UTF-16LE by an option byte that
// each CONTINUE repeats; BIFF5 characters are 8-bit.
class StringResult {
 public:
  // False when the record is malformed.
  bool Start(std::string_view d, bool biff8) {
    if (d.size() < (biff8 ? 3u : 2u)) return false;
    // left_ counts characters still owed. Start takes it from the first two bytes, and Add reads
    // the pieces after it.
    left_ = Le16(d, 0);
    biff8_ = biff8;
    text_.clear();
    return Add(d.substr(2));
  }
  bool Continue(std::string_view d) { return Add(d); }
  bool Complete() const { return left_ == 0; }
  const std::string &Text() const { return text_; }

 private:
  bool Add(std::string_view d) {
    if (left_ == 0) return true;
    bool wide = false;
    if (biff8_) {
      if (d.empty()) return false;
      wide = (static_cast<unsigned char>(d[0]) & 0x01) != 0;
      d.remove_prefix(1);
    }
    // A piece may hold fewer characters than owed: with left_ 10 and 12 bytes of 16-bit text, 6
    // are taken and 4 stay for the CONTINUE records.
    const size_t chars = std::min<size_t>(left_, wide ? d.size() / 2 : d.size());
    text_ += wide ? Utf16ToUtf8(d.substr(0, 2 * chars)) : Latin1ToUtf8(d.substr(0, chars));
    left_ -= chars;
    return true;
  }

  size_t left_ = 0;
  bool biff8_ = true;
  std::string text_;
};

}  // namespace

std::vector<XlsFormulaResult> ReadXlsFormulaResults(std::string_view stream, uint32_t sheetOffset,
                                                    char decimalSeparator) {
  std::vector<XlsFormulaResult> results;
  // The callback never stops the walk, so every result is gathered.
  ForEachXlsFormulaResult(stream, sheetOffset, decimalSeparator, [&](XlsFormulaResult &&result) {
    results.push_back(std::move(result));
    return true;
  });
  return results;
}

void ForEachXlsFormulaResult(std::string_view stream, uint32_t sheetOffset, char decimalSeparator,
                             const std::function<bool(XlsFormulaResult &&)> &take) {
  // sheetOffset is a tab's streamOffset. The walk needs a worksheet BOF (0x0010) there and ends at
  // that sheet's own EOF, when take returns false, or at a malformed FORMULA or STRING.
  size_t pos = sheetOffset;
  int depth = 0;  // BOF..EOF blocks inside the sheet (embedded charts)
  bool biff8 = true;
  std::optional<XlsFormulaResult> pending;  // a text result awaiting its STRING record
  StringResult string;
  bool inString = false;
  // A text result once its STRING record and its CONTINUE records are read.
  const auto takeString = [&] {
    XlsFormulaResult result{pending->row, pending->col, string.Text()};
    pending.reset();
    // An incomplete or empty string is dropped without ending the walk; otherwise take's answer
    // decides.
    return !string.Complete() || result.text.empty() || take(std::move(result));
  };
  for (bool first = true; pos + 4 <= stream.size(); first = false) {
    const uint16_t type = Le16(stream, pos);
    const size_t length = Le16(stream, pos + 2);
    if (pos + 4 + length > stream.size()) break;
    const std::string_view d = stream.substr(pos + 4, length);
    pos += 4 + length;

    if (first) {
      if (type != kBof || length < 4 || Le16(d, 2) != kWorksheetKind) break;
      biff8 = Le16(d, 0) == 0x0600;
      continue;
    }
    // A finished string must be passed on before the record that ends it is handled, so that a
    // FORMULA right after it does not reset pending first.
    if (inString && type != kContinue) {
      inString = false;
      if (!takeString()) return;
    }
    if (inString) {  // a CONTINUE of the string
      if (!string.Continue(d)) {
        inString = false;
        pending.reset();
      }
      continue;
    }
    if (type == kBof) {
      ++depth;
      continue;
    }
    if (type == kEof) {
      // Only an EOF at depth 0, the sheet's own, ends the walk; others close embedded blocks such
      // as charts.
      if (depth-- == 0) break;
      continue;
    }
    if (depth > 0) continue;
    switch (type) {
      case kFormula: {
        pending.reset();
        if (length < 14) return;
        XlsFormulaResult result{Le16(d, 0), Le16(d, 2), {}};
        // The result's 8 bytes start at 6. When bytes 12-13 are 0xFFFF, byte 6 gives the kind: 0 a
        // string in the STRING record to come, 1 a boolean and 2 an error code, both at byte 8.
        // Any other kind leaves the text empty and is not passed on.
        if (Le16(d, 12) != 0xFFFF) {
          const uint64_t bits = Le64(d, 6);
          double value;
          std::memcpy(&value, &bits, sizeof value);
          result.text = NumberCellText(value, decimalSeparator);
        } else if (d[6] == 0) {
          pending = result;
          continue;
        } else if (d[6] == 1) {
          result.text = d[8] != 0 ? "TRUE" : "FALSE";
        } else if (d[6] == 2) {
          result.text = ErrorText(static_cast<unsigned char>(d[8]));
        }
        if (!result.text.empty() && !take(std::move(result))) return;
        break;
      }
      case kString:
        // A STRING with no formula waiting for it is skipped.
        if (pending) {
          if (!string.Start(d, biff8)) return;
          inString = true;
        }
        break;
      // These records leave a waiting text result in place.
      case kSharedFormula:
      case kArray:
      case kTable:
        break;  // may stand between a formula and its STRING record
      default:
        // Any other record drops a waiting text result, so a later STRING is not matched to the
        // wrong formula.
        pending.reset();
        break;
    }
  }
  // A stream that ends inside a string still passes a complete one on; take's answer no longer
  // matters here.
  if (inString) takeString();
}
