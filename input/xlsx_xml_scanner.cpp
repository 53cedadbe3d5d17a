/*
 * Pulls XML tokens (start tags, end tags and character data) out of one part of an xlsx archive,
 * reading the entry through libzip in 64 KiB pieces into one buffer and checking well-formedness
 * as it goes. Start picks the encoding. Append and AppendDecoded let in only valid UTF-8 of
 * characters XML allows. Refill moves unread bytes to the front before reading more. Next drives
 * Prolog, the tag, text and markup scanners and a stack of scopes indexed by depth; each scope
 * keeps an open element's qualified name and the size the prefix stack had before its own
 * declarations. Names, attribute values and texts handed out are views into the buffer, a scope or
 * a scratch string, and last only until the next call to Next. Skip, ReadText and ReadRichText
 * consume the rest of the element just started.
 */
#include "xlsx_xml_scanner.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cell_table.h"
#include "read_error.h"
#include "read_pump.h"
#include "text_encoding.h"

namespace {

// Size of one read from the archive entry; the buffer starts with room for the longest allowed
// construct plus two such pieces.
constexpr zip_uint64_t kChunkSize = 64 * 1024;
// Cap on elements and markup constructs per part, shared by every scanner;
// SetXlsxItemLimitForTests at the end of the file lowers it, and a non-positive value there
// restores kMaxItems.
long long itemLimit = XlsxXmlScanner::kMaxItems;
long long ItemLimit() { return itemLimit; }
// Most unread bytes Refill lets stand before it reads more: a tag, text or piece of markup still
// incomplete past this size is refused.
constexpr std::size_t kMaxConstruct = static_cast<std::size_t>(XlsxPartReader::kMaxConstructBytes);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte is to the scanner, looked up once per byte: a sheet holds
// hundreds of millions of them.
enum ByteKind : unsigned char {
  kNameByte = 1,     // may be part of a name (CheckName applies the rules)
  kTextSpecial = 2,  // a text holding it needs a closer look: '&', '\r', ']'
  kTextEnd = 4,      // '<'
};

// Built at compile time. Every byte from 0x80 up counts as a name byte, so multi-byte UTF-8 names
// are scanned whole and judged later by CheckName.
constexpr std::array<unsigned char, 256> ByteKinds() {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
        c == '-' || c == '.' || c >= 0x80)
      kinds[static_cast<std::size_t>(c)] |= kNameByte;
    if (c == '&' || c == '\r' || c == ']') kinds[static_cast<std::size_t>(c)] |= kTextSpecial;
    if (c == '<') kinds[static_cast<std::size_t>(c)] |= kTextEnd;
  }
  return kinds;
}

constexpr std::array<unsigned char, 256> kByteKinds = ByteKinds();

bool IsNameChar(unsigned char c) { return kByteKinds[c] & kNameByte; }

// Names are a few bytes: compared in place rather than through memcmp.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// XML 1.0's NameStartChar and NameChar (fifth edition), ':' apart. U+FFFD,
// which they allow, stands only for bytes lost in a conversion: refused, as
// the general parser refuses it.
bool IsNameStartCode(unsigned long c) {
  // ASCII start characters are only letters and '_'; IsNameCode adds digits, '-', '.', the middle
  // dot and the combining ranges.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFC) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCode(unsigned long c) {
  return IsNameStartCode(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// The character at `at` of checked UTF-8 and its length in bytes.
unsigned long CodeAt(std::string_view text, std::size_t at, std::size_t &length) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  // Relies on bytes that passed ValidPrefix, so the lead byte alone gives the length: C3 A9 has
  // length 2, code 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, 'é'. The bound on at + k
  // keeps a sequence cut by the end of the view from reading past it.
  length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  unsigned long code = b & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return code;
}

// Characters an XML document may hold.
bool IsXmlChar(unsigned long code) {
  // Leaves out the C0 controls other than tab, LF and CR, the surrogates D800 to DFFF, and FFFE
  // and FFFF.
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

std::string_view LocalPart(std::string_view name) {
  // Splits at the first colon: 'x:row' gives 'row', and a name without one comes back whole.
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Only the ASCII letters of text are folded, so lower must already be lower case; 'UTF-8' then
// matches 'utf-8'.
bool SameAscii(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != lower[i]) return false;
  }
  return true;
}

}  // namespace

XlsxXmlScanner::XlsxXmlScanner(const XlsxArchive &archive, zip_int64_t index, std::string name)
    : partName_(std::move(name)) {
  file_ = zip_fopen_index(archive.Handle(), static_cast<zip_uint64_t>(index), 0);
  if (!file_) Fail("Cannot read " + partName_ + ": " + zip_error_strerror(zip_get_error(archive.Handle())));
  // With at most kMaxConstruct unread bytes plus two pieces, a 64 KiB piece of UTF-16, 32768 units
  // that grow to at most 98304 bytes of UTF-8, fits without Append having to grow the buffer.
  buffer_.resize(kMaxConstruct + 2 * kChunkSize);
}

XlsxXmlScanner::~XlsxXmlScanner() { zip_fclose(file_); }

// Each malformation message names the part. FailXlsx, called directly elsewhere, carries read
// errors and over-long texts instead.
void XlsxXmlScanner::Fail(const std::string &why) const { FailXlsx("Malformed " + partName_ + ": " + why); }

// ---------------------------------------------------------------------------
// Bytes in

bool XlsxXmlScanner::Refill() {
  if (eof_) return false;
  // Consumed bytes are dropped by moving the rest to the front. Absolute offsets into the buffer
  // taken before this call, such as attribute positions, no longer hold afterwards.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // After compaction end_ is the size of the construct still being scanned: for example, a text
  // longer than kMaxConstruct with no '<' yet in sight ends here.
  if (end_ > kMaxConstruct) Fail("a text or tag longer than any workbook needs");
  char chunk[kChunkSize];
  for (;;) {
    // A token has reached bytes that were refused as they came in.
    if (bad_) Fail(bad_);
    PumpWhileReading();
    const zip_int64_t got = zip_fread(file_, chunk, kChunkSize);
    if (got < 0) FailXlsx("Cannot read " + partName_ + ": " + zip_error_strerror(zip_file_get_error(file_)));
    if (got == 0) {
      eof_ = true;
      // A UTF-8 sequence or a UTF-16 high surrogate still waiting at the end of the entry means
      // the last character was cut short.
      if (pendingBytes_ != 0 || highSurrogate_ != 0) Fail("a character cut short");
      if (transcode_ && decoder_->hasError()) Fail("bytes that are not text in its encoding");
      return false;
    }
    const std::size_t before = end_;
    if (transcode_) AppendDecoded(chunk, static_cast<std::size_t>(got));
    else Append(chunk, static_cast<std::size_t>(got));
    // A piece may add nothing: its bytes may only extend a pending sequence, become the waiting
    // surrogate, or come after a refused byte. The next piece is then read, and a refusal is
    // reported at the top of the loop.
    if (end_ > before) return true;
  }
}

void XlsxXmlScanner::AppendDecoded(const char *data, std::size_t n) {
  QString text = decoder_->decode(QByteArrayView(data, static_cast<qsizetype>(n)));
  // A high surrogate held back from the previous piece goes first, so that it can meet its low
  // half.
  if (highSurrogate_ != 0) text.prepend(QChar(highSurrogate_));
  highSurrogate_ = 0;
  qsizetype valid = text.size();
  const char *why = nullptr;
  if (decoder_->hasError()) {
    // The decoder does not say where it failed, only that it put a
    // replacement character there: nothing from the first one on is taken.
    const qsizetype replaced = text.indexOf(QChar::ReplacementCharacter);
    // If the decoder reports an error but no replacement character is found, nothing of the piece
    // is taken.
    valid = replaced < 0 ? 0 : replaced;
    why = "bytes that are not text in its encoding";
  }
  // The decoder hands over the halves of a pair that the end of a piece
  // cuts apart one at a time: the first waits for the next piece. A lone
  // half is no text (and would become '?').
  for (qsizetype i = 0; i < valid; ++i) {
    if (!text[i].isSurrogate()) continue;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    // Example: a piece ending in D83D is cut before it, and D83D waits in highSurrogate_. A D83D
    // followed by anything but a low half, or a lone low half, sets the reason and cuts the text
    // there; valid becoming i also ends the loop.
    if (text[i].isHighSurrogate() && i + 1 == text.size()) {
      highSurrogate_ = text[i].unicode();
    } else {
      why = "bytes that are not text in its encoding";
    }
    valid = i;
  }
  // Append still checks the UTF-8 for characters XML refuses, such as controls that the decoder
  // passes through.
  const QByteArray utf8 = QStringView(text).first(valid).toUtf8();
  Append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // The reason is recorded only after Append has taken the good part, so the bytes before the
  // failure can still be read. A reason set earlier keeps precedence.
  if (why && !bad_) bad_ = why;
}

// Bytes are checked once, as they come in, but refused only when a token
// reaches them: what follows the root element is never read, so a stray byte
// there must not decide, by where a piece happens to end, whether the part
// reads. The buffer holds only checked bytes; a sequence cut by the end of a
// piece waits for the rest.
void XlsxXmlScanner::Append(const char *data, std::size_t n) {
  // After a refusal nothing more enters the buffer, so tokens can read up to the bad byte but not
  // past it.
  if (bad_) return;
  if (pendingBytes_ != 0) {
    const unsigned char lead = static_cast<unsigned char>(pending_[0]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Completes a sequence cut by the previous piece. '€' is E2 82 AC: a piece ending E2 82 leaves
    // pendingBytes_ at 2, the next piece gives one byte, and the three bytes are appended as one
    // by a recursive call that checks them.
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(length - pendingBytes_));
    std::memcpy(pending_ + pendingBytes_, data, take);
    pendingBytes_ += static_cast<int>(take);
    data += take;
    n -= take;
    // This piece was too short to complete the sequence too; the bytes stay pending.
    if (pendingBytes_ < length) return;
    char whole[4];
    std::memcpy(whole, pending_, static_cast<std::size_t>(length));
    pendingBytes_ = 0;
    Append(whole, static_cast<std::size_t>(length));
    if (bad_) return;
  }
  const std::size_t valid = ValidPrefix(data, n);
  // Grows the buffer only when a piece does not fit the room set aside in the constructor.
  if (end_ + valid > buffer_.size()) buffer_.resize(end_ + valid);
  std::memcpy(buffer_.data() + end_, data, valid);
  end_ += valid;
}

// How many bytes from the start are well-formed UTF-8 of characters XML
// allows. It stops at a bad byte (then bad_ says why) or at a sequence cut
// by the end, which is kept in pending_.
std::size_t XlsxXmlScanner::ValidPrefix(const char *data, std::size_t n) {
  const auto *begin = reinterpret_cast<const unsigned char *>(data);
  const auto *p = begin;
  const auto *end = p + n;
  const auto stop = [&](const char *why) {
    bad_ = why;
    return static_cast<std::size_t>(p - begin);
  };
  constexpr unsigned long long kHigh = 0x8080808080808080ULL;
  constexpr unsigned long long kSpaces = 0x2020202020202020ULL;
  while (p < end) {
    // The first test finds any byte of 0x80 or more. Once all bytes are below 0x80, the second
    // sets a high bit where a byte is below 0x20: 0x1F - 0x20 borrows to 0xFF, while 0x41 - 0x20
    // is 0x21. A borrow only adds flags next to a real hit, so no low byte is missed and a
    // spurious hit just sends the word down the byte path.
    if (end - p >= 8) {
      unsigned long long word;
      std::memcpy(&word, p, 8);
      // Eight bytes from 0x20 to 0x7F at once.
      if ((word & kHigh) == 0 && ((word - kSpaces) & ~word & kHigh) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      // Tab, LF and CR are the only controls allowed; they fall out of the fast path and are
      // accepted here.
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return stop("a character XML does not allow");
      ++p;
      continue;
    }
    // A continuation byte (80 to BF) used as a lead gives length 0. Leads above F4 would start a
    // code point past 10FFFF.
    const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || b > 0xF4) return stop("bytes that are not UTF-8");
    // A sequence cut by the end of the data: the bytes present must be continuation bytes. They
    // then wait in pending_, and only the prefix before them is counted.
    if (end - p < length) {
      for (const unsigned char *k = p + 1; k < end; ++k)
        if ((*k & 0xC0) != 0x80) return stop("bytes that are not UTF-8");
      pendingBytes_ = static_cast<int>(end - p);
      std::memcpy(pending_, p, static_cast<std::size_t>(pendingBytes_));
      return static_cast<std::size_t>(p - begin);
    }
    unsigned long code = b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return stop("bytes that are not UTF-8");
      code = (code << 6) | (p[k] & 0x3F);
    }
    // Overlong forms and surrogates are refused here: C0 80 decodes to 0, below 0x80, and ED A0 80
    // decodes to D800, which IsXmlChar rejects.
    const unsigned long least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || !IsXmlChar(code)) return stop("bytes that are not UTF-8 text XML allows");
    p += length;
  }
  return n;
}

// True once n unread bytes are in the buffer, false only if the entry ends first. Refill may move
// the contents, so positions kept relative to pos_ survive it but absolute ones do not.
bool XlsxXmlScanner::Ensure(std::size_t n) {
  while (end_ - pos_ < n)
    if (!Refill()) return false;
  return true;
}

// The encoding: UTF-8 unless a byte order mark, the first bytes or the
// declaration say otherwise.
void XlsxXmlScanner::Start() {
  // Set first, so that Next runs Prolog only once.
  started_ = true;
  char first[kChunkSize];
  zip_int64_t got = 0;
  // zip_fread may return fewer bytes than asked. At least four are gathered, if the entry has
  // them, to look for a byte order mark or the start of '<?'.
  while (got < 4) {
    const zip_int64_t more = zip_fread(file_, first + got, kChunkSize - static_cast<zip_uint64_t>(got));
    if (more < 0) FailXlsx("Cannot read " + partName_ + ": " + zip_error_strerror(zip_file_get_error(file_)));
    if (more == 0) break;
    got += more;
  }
  std::string_view head(first, static_cast<std::size_t>(got));
  const char *encoding = nullptr;
  std::string declared;
  // UTF-16 is recognised by its byte order mark, or by '<?' with a zero byte beside each
  // character.
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 4) == std::string_view("<\0?\0", 4)) {
    encoding = "UTF-16LE";
  } else if (head.substr(0, 2) == "\xFE\xFF" || head.substr(0, 4) == std::string_view("\0<\0?", 4)) {
    encoding = "UTF-16BE";
  } else {
    // A UTF-8 byte order mark is dropped here, so it never reaches the buffer.
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    if (head.substr(0, 5) == "<?xml" && head.size() > 5 && IsBlank(head[5])) {
      // Only a declaration lying within the first piece read is looked at. If '?>' is absent, find
      // gives npos and the view runs to the end of the piece. 'utf-8' or 'utf8' in any letter case
      // keeps the direct path.
      const std::string_view declaration = head.substr(0, head.find("?>"));
      const auto at = declaration.find("encoding");
      if (at != std::string_view::npos) {
        std::size_t k = at + 8;
        while (k < declaration.size() && (IsBlank(declaration[k]) || declaration[k] == '=')) ++k;
        if (k < declaration.size() && (declaration[k] == '"' || declaration[k] == '\'')) {
          const auto close = declaration.find(declaration[k], k + 1);
          // An unclosed quote gives an empty value.
          const std::string_view value = declaration.substr(k + 1, close == std::string_view::npos ? 0 : close - k - 1);
          if (!SameAscii(value, "utf-8") && !SameAscii(value, "utf8")) {
            // Kept in declared because encoding points at its characters until the decoder is
            // made.
            declared.assign(value);
            encoding = declared.c_str();
          }
        }
      }
    }
  }
  if (encoding) {
    // Made in place: a converter of the system's library reports its
    // errors to the object it was made in, which a moved one no longer is.
    decoder_.emplace(encoding);
    if (!decoder_->isValid()) Fail(std::string("an encoding that cannot be read: ") + encoding);
    transcode_ = true;
    // The whole first piece, including any byte order mark, goes through the decoder.
    AppendDecoded(first, static_cast<std::size_t>(got));
  } else {
    Append(head.data(), head.size());
  }
  // An empty entry is at its end at once; Prolog then finds no root element.
  if (got == 0) eof_ = true;
}

// ---------------------------------------------------------------------------
// Tokens

void XlsxXmlScanner::Prolog() {
  Start();
  bool first = true;
  for (;;) {
    // Any blank ends the chance of a declaration, which must be the very first thing in the part.
    while (Ensure(1) && IsBlank(buffer_[pos_])) {
      ++pos_;
      first = false;
    }
    if (!Ensure(2)) Fail("no root element");
    // Before the root only blanks, comments and processing instructions may stand.
    if (buffer_[pos_] != '<') Fail("text before the root element");
    const char next = buffer_[pos_ + 1];
    if (next == '?') {
      // The result is not needed here: target is cut to what the buffer holds, and too few bytes
      // simply mean no declaration.
      Ensure(6);
      const std::string_view target(buffer_.data() + pos_ + 2, std::min<std::size_t>(4, end_ - pos_ - 2));
      // The blank test keeps '<?xml-stylesheet' an ordinary processing instruction.
      const bool declaration = target.size() == 4 && SameAscii(target.substr(0, 3), "xml") && IsBlank(target[3]);
      if (declaration && !first) Fail("a declaration that is not at the start");
      // A declaration counts only before anything was consumed, and Refill moves bytes only once
      // some are consumed, so start still marks its '<' after ScanMarkup reads on.
      const std::size_t start = pos_;
      ScanMarkup();
      if (declaration) CheckDeclaration(std::string_view(buffer_.data() + start, pos_ - start));
    } else if (next == '!') {
      Ensure(4);
      // Only a comment may follow '<!' here; '<!DOCTYPE' and any other form are refused.
      if (std::string_view(buffer_.data() + pos_, std::min<std::size_t>(4, end_ - pos_)) != "<!--")
        Fail("a document type declaration, which workbooks do not have");
      ScanMarkup();
    } else {
      // A start tag: Next scans the root element from here.
      return;
    }
    first = false;
  }
}

// <?xml version="1.x" encoding="..." standalone="yes|no"?>, in that order.
void XlsxXmlScanner::CheckDeclaration(std::string_view text) const {
  // Drops '<?xml' and '?>': the 21 bytes of '<?xml version="1.0"?>' leave the 14 bytes '
  // version="1.0"'.
  text = text.substr(5, text.size() - 7);
  bool any = false;
  // Stage 0 is before version, 1 after it, 2 after encoding and 3 after standalone. Each key is
  // accepted only at the stages tested below, so order and repeats are checked together.
  int stage = 0;
  while (!text.empty()) {
    const std::size_t blanks = text.find_first_not_of(" \t\r\n");
    if (blanks == std::string_view::npos) break;
    // Pseudo-attributes after the first need blanks between them; Prolog already required one
    // before the first.
    if (blanks == 0 && any) Fail("a bad declaration");
    text.remove_prefix(blanks);
    const std::size_t eq = text.find_first_of("= \t\r\n");
    if (eq == std::string_view::npos) Fail("a bad declaration");
    const std::string_view key = text.substr(0, eq);
    text.remove_prefix(eq);
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (text.empty() || text[0] != '=') Fail("a bad declaration");
    text.remove_prefix(1);
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (text.empty() || (text[0] != '"' && text[0] != '\'')) Fail("a bad declaration");
    const std::size_t close = text.find(text[0], 1);
    if (close == std::string_view::npos) Fail("a bad declaration");
    const std::string_view value = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    any = true;
    if (key == "version" && stage == 0) {
      // '1.' and at least one digit: '1.0' and '1.10' pass, while '1.' and '2.0' do not.
      if (value.size() < 3 || value.substr(0, 2) != "1." ||
          value.find_first_not_of("0123456789", 2) != std::string_view::npos)
        Fail("a bad version in the declaration");
      stage = 1;
    } else if (key == "encoding" && stage == 1) {
      // A letter, then only letters, digits, '.', '_' or '-'.
      if (value.empty() || !((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z') ||
          value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
              std::string_view::npos)
        Fail("a bad encoding name in the declaration");
      stage = 2;
    } else if (key == "standalone" && stage >= 1 && stage <= 2) {
      if (value != "yes" && value != "no") Fail("a bad standalone value in the declaration");
      stage = 3;
    } else {
      Fail("a bad declaration");
    }
  }
  if (stage == 0) Fail("a declaration without a version");
}

XlsxXmlScanner::Token XlsxXmlScanner::Next() {
  // Once the root element closes nothing more is read, and any bytes after it stay unchecked.
  if (done_) return kEndDocument;
  // A tag such as <a/> yields its start first and its end on the following call.
  if (selfClosing_) {
    selfClosing_ = false;
    return EndElement();
  }
  // On the first call the prolog comes first, then the root start tag. ScanStartTag rescans that
  // tag from the same place after each Refill until it is whole.
  if (!started_) {
    Prolog();
    std::size_t consumed = 0;
    while (!ScanStartTag(consumed))
      if (!Refill()) Fail("the root element is cut short");
    pos_ += consumed;
    return StartElement();
  }
  for (;;) {
    if (!Ensure(1)) Fail("the document ends before its root element does");
    // Inside the root, anything not starting with '<' is character data.
    if (buffer_[pos_] != '<') {
      ScanText();
      return kCharacters;
    }
    if (!Ensure(2)) Fail("the document ends inside a tag");
    const char next = buffer_[pos_ + 1];
    std::size_t consumed = 0;
    if (next == '/') {
      while (!ScanEndTag(consumed))
        if (!Refill()) Fail("an end tag cut short");
      pos_ += consumed;
      return EndElement();
    }
    // Comments and processing instructions are skipped; only a CDATA section comes back, as
    // characters.
    if (next == '!' || next == '?') {
      if (ScanMarkup()) return kCharacters;
      continue;
    }
    while (!ScanStartTag(consumed))
      if (!Refill()) Fail("a start tag cut short");
    pos_ += consumed;
    return StartElement();
  }
}

XlsxXmlScanner::Token XlsxXmlScanner::StartElement() {
  if (depth_ >= XlsxPartReader::kMaxDepth) Fail("elements nested deeper than any workbook's");
  if (++items_ > ItemLimit()) Fail("more elements than any workbook part holds");
  // The scope at index depth_ was filled by ScanStartTag for this very tag.
  const Scope &scope = scopes_[static_cast<std::size_t>(depth_)];
  ++depth_;
  // The local name, prefix dropped: 'x:row' reports 'row'.
  nameView_ = std::string_view(scope.qualified).substr(scope.localStart);
  return kStartElement;
}

XlsxXmlScanner::Token XlsxXmlScanner::EndElement() {
  const Scope &scope = scopes_[static_cast<std::size_t>(depth_ - 1)];
  nameView_ = std::string_view(scope.qualified).substr(scope.localStart);
  // Prefixes declared on this element go out of scope with it.
  prefixes_.resize(scope.prefixes);
  if (--depth_ == 0) done_ = true;
  return kEndElement;
}

// Returns false, having changed only attrs_, when the buffer ends before the tag does; the caller
// then refills and calls again. The scope and prefix stacks are touched only once the whole tag is
// in.
bool XlsxXmlScanner::ScanStartTag(std::size_t &consumed) {
  const char *base = buffer_.data();
  std::size_t p = pos_ + 1;
  while (p < end_ && IsNameChar(static_cast<unsigned char>(base[p]))) ++p;
  if (p >= end_) return false;
  const std::string_view qualified(base + pos_ + 1, p - pos_ - 1);
  attrs_.clear();
  for (;;) {
    const std::size_t blankStart = p;
    while (p < end_ && IsBlank(base[p])) ++p;
    if (p >= end_) return false;
    if (base[p] == '>') {
      ++p;
      break;
    }
    if (base[p] == '/') {
      if (p + 1 >= end_) return false;
      if (base[p + 1] != '>') Fail("a stray '/' in a tag");
      selfClosing_ = true;
      p += 2;
      break;
    }
    // Each attribute must follow a blank, the first one after the element name included.
    if (p == blankStart) Fail("attributes not separated by blanks");
    const std::size_t nameStart = p;
    while (p < end_ && IsNameChar(static_cast<unsigned char>(base[p]))) ++p;
    const std::size_t nameEnd = p;
    while (p < end_ && IsBlank(base[p])) ++p;
    if (p >= end_) return false;
    if (base[p] != '=' || nameEnd == nameStart) Fail("an attribute without a value");
    ++p;
    while (p < end_ && IsBlank(base[p])) ++p;
    if (p >= end_) return false;
    const char quote = base[p];
    if (quote != '"' && quote != '\'') Fail("an attribute value without quotes");
    // Values are short: one pass finds the quote and what needs decoding.
    const std::size_t valueStart = p + 1;
    std::size_t valueEnd = valueStart;
    bool plain = true;
    for (;; ++valueEnd) {
      if (valueEnd >= end_) return false;
      const char c = base[valueEnd];
      if (c == quote) break;
      if (c == '<') Fail("a '<' in an attribute value");
      // A reference, or a tab, LF or CR, needs DecodeInto; any other value can be handed out as it
      // stands in the buffer.
      if (c == '&' || c == '\t' || c == '\n' || c == '\r') plain = false;
    }
    // Absolute offsets into buffer_, good until the next Refill moves its contents.
    attrs_.push_back({nameStart, nameEnd - nameStart, valueStart, valueEnd - valueStart, plain});
    p = valueEnd + 1;
  }
  consumed = p - pos_;

  // The whole tag is in: check it and open its scope. Sibling elements
  // mostly share their name, which then needs no second check.
  if (static_cast<std::size_t>(depth_) >= scopes_.size()) scopes_.emplace_back();
  Scope &scope = scopes_[static_cast<std::size_t>(depth_)];
  // scope.qualified starts out empty, so an empty name would match it and skip the check; the
  // extra test sends it to CheckName.
  if (!SameName(scope.qualified, qualified) || qualified.empty()) {
    CheckName(qualified);
    scope.qualified.assign(qualified);
    // The offset of the local part: 2 for 'x:row', 0 without a prefix.
    scope.localStart = qualified.size() - LocalPart(qualified).size();
  }
  // The prefix stack size before this tag's own declarations; EndElement cuts the stack back to
  // it.
  scope.prefixes = prefixes_.size();
  for (const Attr &a : attrs_) CheckName(std::string_view(base + a.name, a.nameLength));
  const std::size_t count = attrs_.size();
  // Names are compared as written, prefixes included. Up to eight are compared in pairs; more are
  // sorted first.
  if (count > 1 && count <= 8) {
    for (std::size_t i = 1; i < count; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (std::string_view(base + attrs_[i].name, attrs_[i].nameLength) ==
            std::string_view(base + attrs_[j].name, attrs_[j].nameLength))
          Fail("an attribute given twice");
  } else if (count > 8) {
    std::vector<std::string_view> names;
    names.reserve(count);
    for (const Attr &a : attrs_) names.emplace_back(base + a.name, a.nameLength);
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) Fail("an attribute given twice");
  }
  std::string value;
  for (const Attr &a : attrs_) {
    const std::string_view attrName(base + a.name, a.nameLength);
    const bool declaration = attrName.substr(0, 6) == "xmlns:";
    if (a.plain && !declaration) continue;
    // Every reference must be sound, whether the value is asked for or not.
    value.clear();
    DecodeInto(std::string_view(base + a.value, a.valueLength), value, true);
    if (!declaration) continue;
    // A declaration such as xmlns:p="" is refused.
    if (value.empty()) Fail("a namespace prefix bound to nothing");
    prefixes_.emplace_back(attrName.substr(6));
  }
  // Declarations on this same tag count, as they were pushed just above; 'xml' needs none.
  if (scope.localStart != 0 && !PrefixDeclared(qualified.substr(0, scope.localStart - 1)))
    Fail("an undeclared namespace prefix");
  for (const Attr &a : attrs_) {
    const std::string_view attrName(base + a.name, a.nameLength);
    const auto colon = attrName.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view prefix = attrName.substr(0, colon);
    // 'xmlns' is itself reserved and needs no declaration.
    if (prefix != "xmlns" && !PrefixDeclared(prefix)) Fail("an undeclared namespace prefix");
  }
  return true;
}

// Searches the stack of prefixes declared on the open elements and the current tag; 'xml' is bound
// without a declaration.
bool XlsxXmlScanner::PrefixDeclared(std::string_view prefix) const {
  if (prefix == "xml") return true;
  for (const std::string &declared : prefixes_)
    if (declared == prefix) return true;
  return false;
}

// A name, or a prefix and a local name joined by one ':'.
void XlsxXmlScanner::CheckName(std::string_view name) const {
  if (name.empty() || name[0] == ':') Fail("a bad element or attribute name");
  bool start = true;  // the next character starts the name or its local part
  bool colon = false;
  // Walks the name as UTF-8 characters. 'a:b' passes; 'a:b:c' fails at the second colon, 'a:1'
  // because a digit cannot start the local part, and 'a:' at the end.
  for (std::size_t at = 0, length = 0; at < name.size(); at += length) {
    const unsigned long code = CodeAt(name, at, length);
    if (code == ':') {
      if (colon) Fail("a bad qualified name");
      colon = start = true;
    } else {
      if (!(start ? IsNameStartCode(code) : IsNameCode(code)))
        Fail(start && colon ? "a bad qualified name" : "a bad element or attribute name");
      start = false;
    }
  }
  // Only a name that ends in ':' leaves start set here.
  if (start) Fail("a bad qualified name");
}

// Returns false when the buffer ends before '>'. Blanks may stand between the name and '>'.
bool XlsxXmlScanner::ScanEndTag(std::size_t &consumed) {
  const char *base = buffer_.data();
  std::size_t p = pos_ + 2;
  while (p < end_ && IsNameChar(static_cast<unsigned char>(base[p]))) ++p;
  const std::string_view name(base + pos_ + 2, p - pos_ - 2);
  while (p < end_ && IsBlank(base[p])) ++p;
  if (p >= end_) return false;
  if (base[p] != '>') Fail("a bad end tag");
  // The end tag must repeat the start tag's qualified name byte for byte, prefix included.
  if (depth_ == 0 || !SameName(name, scopes_[static_cast<std::size_t>(depth_ - 1)].qualified))
    Fail("an end tag that does not match its start tag");
  consumed = p + 1 - pos_;
  return true;
}

// Looks only at what is already in the buffer, and false tells the caller to Refill and look
// again. after is the index just past the terminator.
bool XlsxXmlScanner::FindTerminator(std::size_t from, std::string_view terminator, std::size_t &after) const {
  const std::string_view rest(buffer_.data() + from, end_ - from);
  const auto at = rest.find(terminator);
  if (at == std::string_view::npos) return false;
  after = from + at + terminator.size();
  return true;
}

// Returns true only for a CDATA section, with text_ set; false for a skipped comment or processing
// instruction. Until the terminator is in, it refills and starts over from pos_, which Refill
// resets to the front.
bool XlsxXmlScanner::ScanMarkup() {
  // Comments, processing instructions and CDATA sections count toward the item limit just as
  // elements do.
  if (++items_ > ItemLimit()) Fail("more elements than any workbook part holds");
  for (;;) {
    const std::string_view head(buffer_.data() + pos_, std::min<std::size_t>(9, end_ - pos_));
    std::size_t after = 0;
    if (head.substr(0, 2) == "<?") {
      if (head.size() >= 3 && FindTerminator(pos_ + 2, "?>", after)) {
        // target runs from after '<?' to before '?>'.
        const std::string_view target(buffer_.data() + pos_ + 2, after - pos_ - 4);
        std::size_t k = 0;
        while (k < target.size() && !IsBlank(target[k])) ++k;
        CheckName(target.substr(0, k));
        if (target.substr(0, k).find(':') != std::string_view::npos) Fail("a ':' in a processing instruction");
        // 'xml' in any letter case is a reserved target, refused inside the root.
        if (depth_ > 0 && SameAscii(target.substr(0, k), "xml")) Fail("a declaration inside the document");
        pos_ = after;
        return false;
      }
    } else if (head.substr(0, 4) == "<!--") {
      if (FindTerminator(pos_ + 4, "-->", after)) {
        // body lies between '<!--' and '-->': '<!---->' gives an empty body.
        const std::string_view body(buffer_.data() + pos_ + 4, after - pos_ - 7);
        // So '<!-- a - b -->' passes, while '<!-- a -- b -->' and '<!-- a --->' do not.
        if (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-'))
          Fail("'--' inside a comment");
        pos_ = after;
        return false;
      }
    } else if (head.size() >= 9 || eof_) {
      if (head != "<![CDATA[" || depth_ == 0) Fail("markup that workbooks do not have");
      if (FindTerminator(pos_ + 9, "]]>", after)) {
        const std::string_view raw(buffer_.data() + pos_ + 9, after - pos_ - 12);
        decoded_.clear();
        // Line ends in a CDATA section are normalised as in text: CR and CR LF each become LF.
        bool plain = raw.find('\r') == std::string_view::npos;
        if (plain) {
          text_ = raw;
        } else {
          for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] != '\r') {
              decoded_ += raw[k];
            } else {
              decoded_ += '\n';
              if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
            }
          }
          text_ = decoded_;
        }
        pos_ = after;
        return true;
      }
    }
    if (!Refill()) Fail("markup cut short");
  }
}

// Takes the text up to the next '<', kept as a view into the buffer unless references or carriage
// returns must be decoded into decoded_.
void XlsxXmlScanner::ScanText() {
  // Most texts are a few bytes long: looked at byte by byte first.
  std::size_t searched = pos_;
  const char *lt = nullptr;
  bool special = false;  // a reference, a carriage return or a ']'
  for (const std::size_t stop = std::min(end_, pos_ + 32); searched < stop; ++searched) {
    const unsigned char kind = kByteKinds[static_cast<unsigned char>(buffer_[searched])];
    if (kind & kTextEnd) {
      lt = buffer_.data() + searched;
      break;
    }
    if (kind & kTextSpecial) special = true;
  }
  // Past the first 32 bytes, memchr does not classify the bytes it passes, so the text is treated
  // as special and checked in full below.
  if (!lt) special = true;
  for (; !lt;) {
    lt = static_cast<const char *>(std::memchr(buffer_.data() + searched, '<', end_ - searched));
    if (lt) break;
    // Kept as a distance from pos_ because Refill moves the unread bytes to the front.
    const std::size_t offset = searched - pos_;
    if (!Refill()) Fail("the document ends inside a text");
    searched = pos_ + offset;
  }
  const std::string_view raw(buffer_.data() + pos_, static_cast<std::size_t>(lt - buffer_.data()) - pos_);
  pos_ += raw.size();
  text_ = raw;
  if (!special) return;
  // A ']' matters only for this test: ']]>' may not appear in text.
  if (raw.find("]]>") != std::string_view::npos) Fail("']]>' in a text");
  // With neither a reference nor a carriage return, the raw view stands.
  if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) return;
  decoded_.clear();
  DecodeInto(raw, decoded_, false);
  text_ = decoded_;
}

// Expands the five predefined entities and character references. Any other entity is refused,
// since a document type that could declare one is refused by Prolog.
void XlsxXmlScanner::DecodeInto(std::string_view raw, std::string &out, bool attribute) const {
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const char c = raw[k];
    if (c == '\r') {
      // In attribute values CR, CR LF, tab and LF each become one space; in text CR and CR LF
      // become LF.
      out += attribute ? ' ' : '\n';
      if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
    } else if (attribute && (c == '\t' || c == '\n')) {
      out += ' ';
    } else if (c != '&') {
      out += c;
    } else {
      // The reference runs to the next ';'. '&#x41;' and '&#65;' both give 0x41, 'A'; '&#X41;'
      // fails, as only a lower-case x marks hex.
      const auto semicolon = raw.find(';', k + 1);
      if (semicolon == std::string_view::npos) Fail("a '&' that starts no reference");
      const std::string_view entity = raw.substr(k + 1, semicolon - k - 1);
      k = semicolon;
      if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "amp") out += '&';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else if (entity.size() >= 2 && entity[0] == '#') {
        const bool hex = entity[1] == 'x';
        std::size_t i = hex ? 2 : 1;
        if (i >= entity.size()) Fail("an empty character reference");
        unsigned long code = 0;
        for (; i < entity.size(); ++i) {
          const char d = entity[i];
          int digit;
          if (d >= '0' && d <= '9') digit = d - '0';
          else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
          else Fail("a bad character reference");
          code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
          // Checked after each digit, so the value cannot overflow however many digits follow.
          if (code > 0x10FFFF) Fail("a character reference beyond Unicode");
        }
        // '&#0;' and references to surrogates are refused here.
        if (!IsXmlChar(code)) Fail("a character reference to a character XML does not allow");
        AppendUtf8(out, static_cast<uint32_t>(code));
      } else {
        Fail("an entity that is not declared");
      }
    }
  }
}

// Matches the name as written, prefix included, and decodes into value; a false return leaves
// value untouched.
bool XlsxXmlScanner::Attribute(std::string_view qualifiedName, std::string &value) const {
  for (const Attr &a : attrs_) {
    if (std::string_view(buffer_.data() + a.name, a.nameLength) != qualifiedName) continue;
    value.clear();
    DecodeInto(std::string_view(buffer_.data() + a.value, a.valueLength), value, true);
    return true;
  }
  return false;
}

// A plain value comes back as a view into the buffer, any other is decoded into scratch. An absent
// attribute gives an empty view, which looks the same as an empty value.
std::string_view XlsxXmlScanner::AttributeView(std::string_view qualifiedName, std::string &scratch) const {
  for (const Attr &a : attrs_) {
    if (std::string_view(buffer_.data() + a.name, a.nameLength) != qualifiedName) continue;
    const std::string_view raw(buffer_.data() + a.value, a.valueLength);
    if (a.plain) return raw;
    scratch.clear();
    DecodeInto(raw, scratch, true);
    return scratch;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Element contents

void XlsxXmlScanner::Expect(Token type) const {
  // Next returns kEndDocument only after the root has closed. A loop that still wants tokens, such
  // as Skip called at depth 0, fails here instead of spinning.
  if (type == kEndDocument) Fail("the document ends too early");
}

void XlsxXmlScanner::AppendChecked(std::string &out, std::string_view text, long long limit) const {
  // The short copy runs only when the capacity is already there, so it never reallocates.
  if (text.size() <= 32 && out.capacity() - out.size() >= text.size()) {
    // Most values are a few bytes: copied in place.
    const std::size_t at = out.size();
    out.resize(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[at + i] = text[i];
  } else {
    out.append(text);
  }
  // A UTF-16 unit takes at least one byte, so only a long text needs counting.
  if (static_cast<long long>(out.size()) > limit && Utf16Length(out) > limit)
    FailXlsx("A text in " + partName_ + " is longer than a cell can hold");
}

void XlsxXmlScanner::Skip() {
  // Called just after a start tag, depth_ is that element's depth. Tokens are read until its end
  // tag takes depth_ below that depth, whether the tag closed itself or not.
  const int depth = depth_;
  while (depth_ >= depth) Expect(Next());
}

void XlsxXmlScanner::ReadText(std::string &out, long long limit) {
  // Joins all character data up to the element's end, nested elements' text included; the limit
  // applies to the whole.
  const int depth = depth_;
  while (depth_ >= depth) {
    const Token type = Next();
    Expect(type);
    if (type == kCharacters) AppendChecked(out, text_, limit);
  }
}

void XlsxXmlScanner::ReadRichText(std::string &out, long long limit) {
  const int depth = depth_;
  // Text is taken only inside 't' and never inside 'rPh', matched by local name. A depth of 0
  // means not inside; otherwise it is the depth of the element that opened the region.
  int textDepth = 0;
  int phoneticDepth = 0;
  while (depth_ >= depth) {
    const Token type = Next();
    Expect(type);
    if (type == kStartElement) {
      // Only the outermost 'rPh' and 't' are remembered, so a nested one cannot clear the depth
      // early.
      if (nameView_ == "rPh" && phoneticDepth == 0) phoneticDepth = depth_;
      else if (nameView_ == "t" && textDepth == 0) textDepth = depth_;
    } else if (type == kEndElement) {
      // After an end tag, depth_ is one below the element that closed. Called at depth 3, <r> at 4
      // and <t> at 5 set textDepth to 5, and '</t>' leaves depth_ at 4, so 4 + 1 clears it.
      if (depth_ + 1 == textDepth) textDepth = 0;
      if (depth_ + 1 == phoneticDepth) phoneticDepth = 0;
    } else if (type == kCharacters && textDepth != 0 && phoneticDepth == 0) {
      AppendChecked(out, text_, limit);
    }
  }
}

// Read through ItemLimit at each count, so it affects scanners already running as well as new
// ones.
void SetXlsxItemLimitForTests(long long limit) { itemLimit = limit > 0 ? limit : XlsxXmlScanner::kMaxItems; }
