#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The significant digits and the decimal exponent of a scientific text
// "-d.ddde+XX", trailing zeros of the digits dropped.
void SplitScientific(const char *begin, const char *end, std::string &digits, int &exponent) {
  digits.clear();
  const char *p = begin;
  if (*p == '-') ++p;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  exponent = 0;
  if (p < end) {
    ++p;
    if (p < end && *p == '+') ++p;  // from_chars takes a minus only
    std::from_chars(p, end, exponent);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string NumberCellText(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return "0";
  char buf[64];
  // The shortest digits that read back as the same double; a value that
  // needs 17 is shown with 16 (the nearest 16-digit decimal), as spreadsheets
  // show it.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string digits;
  int exponent = 0;
  SplitScientific(buf, res.ptr, digits, exponent);
  if (digits.size() > 16) {
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 15);
    SplitScientific(buf, res.ptr, digits, exponent);
  }

  std::string text = value < 0 ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent < 16) {
    // Plain decimal notation, as a spreadsheet's general format writes a CSV
    // file: 100000, 0.0001, 8.8.
    if (exponent < 0) {
      text += "0.";
      text.append(-exponent - 1, '0');
      text += digits;
    } else if (n <= exponent + 1) {
      text += digits;
      text.append(exponent + 1 - n, '0');
    } else {
      text += digits.substr(0, exponent + 1);
      text += '.';
      text += digits.substr(exponent + 1);
    }
  } else {
    text += digits.substr(0, 1);
    if (n > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    const int e = std::abs(exponent);
    if (e < 10) text += '0';
    text += std::to_string(e);
  }
  for (char &c : text)
    if (c == '.') c = decimalSeparator;
  return text;
}
