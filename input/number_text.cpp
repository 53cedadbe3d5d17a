#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The significant digits and the decimal exponent of to_chars' scientific
// text "-d.ddde+XX", trailing zeros of the digits dropped. Read by its
// fixed layout: a workbook of millions of numbers passes through here.
struct Scientific {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

void SplitScientific(const char *begin, const char *end, Scientific &out) {
  const char *p = begin + (*begin == '-' ? 1 : 0);
  out.digits[0] = *p++;
  int count = 1;
  if (*p == '.')
    for (++p; p < end && *p != 'e' && count < static_cast<int>(sizeof out.digits); ++p) out.digits[count++] = *p;
  while (p < end && *p != 'e') ++p;
  int exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  out.exponent = exponent;
  while (count > 1 && out.digits[count - 1] == '0') --count;
  out.count = count;
}

// 17 significant digits rounded to 16 (never from a 5: that may be a tie),
// trailing zeros dropped.
void RoundTo16Digits(Scientific &s) {
  int count = 16;
  if (s.digits[16] > '5') {
    int i = 15;
    while (i >= 0 && s.digits[i] == '9') s.digits[i--] = '0';
    if (i >= 0) {
      ++s.digits[i];
    } else {
      s.digits[0] = '1';  // 9.99...9 became 10
      ++s.exponent;
    }
  }
  while (count > 1 && s.digits[count - 1] == '0') --count;
  s.count = count;
}

}  // namespace

std::size_t WriteNumberCellText(double value, char decimalSeparator, char *text) {
  const auto written = [text](std::string_view fixed) {
    std::memcpy(text, fixed.data(), fixed.size());
    return fixed.size();
  };
  if (std::isnan(value)) return written("NaN");
  if (std::isinf(value)) return written(value > 0 ? "+Inf" : "-Inf");
  if (value == 0) return written("0");
  char buf[64];
  // The shortest digits that read back as the same double; a value that
  // needs 17 is shown with 16 (the nearest 16-digit decimal), as spreadsheets
  // show it.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Scientific s;
  SplitScientific(buf, res.ptr, s);
  if (s.count > 16 && s.digits[16] != '5') {
    // The 17 digits are the nearest to the value, and no 16-digit rounding
    // boundary lies between them and it unless the last is a 5: rounded
    // themselves, they give the nearest 16-digit decimal.
    RoundTo16Digits(s);
  } else if (s.count > 16) {
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 15);
    SplitScientific(buf, res.ptr, s);
  }

  int k = 0;
  auto put = [&](char c) { text[k++] = c; };
  auto putDigits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(s.digits[i]);
  };
  if (value < 0) put('-');
  const int n = s.count;
  const int exponent = s.exponent;
  if (exponent >= -5 && exponent < 16) {
    // Plain decimal notation, as a spreadsheet's general format writes a CSV
    // file: 100000, 0.0001, 8.8.
    if (exponent < 0) {
      put('0');
      put(decimalSeparator);
      for (int i = 0; i < -exponent - 1; ++i) put('0');
      putDigits(0, n);
    } else if (n <= exponent + 1) {
      putDigits(0, n);
      for (int i = 0; i < exponent + 1 - n; ++i) put('0');
    } else {
      putDigits(0, exponent + 1);
      put(decimalSeparator);
      putDigits(exponent + 1, n);
    }
  } else {
    put(s.digits[0]);
    if (n > 1) {
      put(decimalSeparator);
      putDigits(1, n);
    }
    put('e');
    put(exponent < 0 ? '-' : '+');
    const int e = std::abs(exponent);
    if (e < 10) put('0');
    const auto end = std::to_chars(text + k, text + kNumberCellTextBytes, e);
    k = static_cast<int>(end.ptr - text);
  }
  return static_cast<std::size_t>(k);
}

std::string NumberCellText(double value, char decimalSeparator) {
  char text[kNumberCellTextBytes];
  return std::string(text, WriteNumberCellText(value, decimalSeparator, text));
}
