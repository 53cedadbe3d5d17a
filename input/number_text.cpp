#include "number_text.h"

#include <charconv>
#include <cmath>

std::string NumberCellText(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return "0";
  char buf[64];
  // The shortest text that reads back as the same double; a value that needs
  // 17 digits is shown with 16 (the nearest 16-digit decimal), as
  // spreadsheets show it.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  int digits = 0;
  bool leading = true;
  for (const char *p = buf; p < res.ptr && *p != 'e'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p != '0') leading = false;
    if (!leading) ++digits;
  }
  if (digits > 16) res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
  std::string text(buf, res.ptr);
  for (char &c : text)
    if (c == '.') c = decimalSeparator;
  return text;
}
