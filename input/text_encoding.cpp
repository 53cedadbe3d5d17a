/*
 * Checks, repairs and converts text as UTF-8. SequenceLength measures one well-formed sequence
 * from ReadUtf8Lead's continuation count and first-continuation range; IsValidUtf8 stops at the
 * first byte it rejects, RepairUtf8 replaces each such byte. Windows1252ToUtf8 maps every byte to
 * a code point and encodes it through AppendUtf8.
 */
#include "text_encoding.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t SequenceLength(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return 1;
  Utf8Lead lead{};
  if (!ReadUtf8Lead(b0, lead)) return 0;
  const size_t n = static_cast<size_t>(lead.continuation) + 1;
  // A sequence cut off by the end is malformed: a last byte 0xC3 needs one continuation, so n is 2
  // with one byte left, giving 0.
  if (s.size() - at < n) return 0;
  // Only the first continuation byte has a narrowed range; that alone refuses overlong forms,
  // surrogates and code points above U+10FFFF.
  if (byte(at + 1) < lead.low || byte(at + 1) > lead.high) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return n;
}

// 0x80..0x9F of Windows-1252; the rest of the upper half is Latin-1.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = SequenceLength(bytes, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else AppendUtf8(out, b < 0xA0 ? kHighControls[b - 0x80] : b);
  }
  return out;
}

std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = SequenceLength(bytes, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping a single byte keeps what follows: 0xC3 then 'A' gives U+FFFD then 'A'.
      ++at;
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

// One to four bytes by range; 0xE9 gives C3 A9.
void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
