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
