#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text of data files that may not be UTF-8: spreadsheet programs in Western
// Europe still write CSV files in Windows-1252.

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined
// become the C1 control characters of the same value, as Windows maps them.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 with every byte that is not part of a well-formed sequence replaced
// by U+FFFD.
std::string RepairUtf8(std::string_view bytes);

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string &out, uint32_t cp);

// A UTF-8 lead byte: how many continuation bytes follow it and the range the
// first of them must lie in, so that no overlong form, surrogate or code
// point beyond U+10FFFF is taken. False for a byte that starts no sequence
// of two or more bytes (ASCII included).
struct Utf8Lead {
  int continuation;
  unsigned char low, high;
};
constexpr bool ReadUtf8Lead(unsigned char b, Utf8Lead &lead) {
  lead = {0, 0x80, 0xBF};
  if (b >= 0xC2 && b <= 0xDF) {
    lead.continuation = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.continuation = 2;
    if (b == 0xE0) lead.low = 0xA0;   // overlong
    if (b == 0xED) lead.high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.continuation = 3;
    if (b == 0xF0) lead.low = 0x90;   // overlong
    if (b == 0xF4) lead.high = 0x8F;  // beyond U+10FFFF
  } else {
    return false;
  }
  return true;
}
