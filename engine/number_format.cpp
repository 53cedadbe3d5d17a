#include "number_format.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "model_state.h"

namespace {

// to_chars is correctly rounded (ties to even on the exact binary value) and
// ignores the C locale, which the GUI changes at start-up.
std::string ToChars(Extended x, std::chars_format fmt) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, fmt, 7);
  std::string s(buf, res.ptr);
  for (char &c : s) {
    if (c == '.') c = Model.Numbers.DecimalSeparator;
    else if (c == 'e') c = 'E';
  }
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A sign, digits with an optional fraction (at least one digit in all) and an
// optional exponent; '.' is the decimal point here.
bool IsDecimalNumber(const std::string &s) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == n;
}

locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::string FormatStat(Extended x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  if (x == 0) return ToChars(0.0L, std::chars_format::scientific);  // no "-0"
  const Extended lower = 1.0L / 1000000.0L;
  if (x > lower && x < 1000000.0L) return ToChars(x, std::chars_format::fixed);
  return ToChars(x, std::chars_format::scientific);
}

bool TryTextToFloat(const std::string &text, Extended &value) {
  const char dec = Model.Numbers.DecimalSeparator;
  const char thou = Model.Numbers.ThousandSeparator;
  if (thou != dec && text.find(thou) != std::string::npos) return false;
  if (dec != '.' && text.find('.') != std::string::npos) return false;

  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string s = text.substr(first, last - first);
  const size_t sep = s.find(dec);
  if (sep != std::string::npos) s[sep] = '.';
  if (!IsDecimalNumber(s)) return false;

  // strtold_l under the "C" locale: correctly rounded to long double and
  // blind to the process's C locale. The shape check above has already
  // excluded everything but plain decimal numbers.
  locale_t loc = CLocale();
  if (loc == static_cast<locale_t>(0)) return false;
  errno = 0;
  char *end = nullptr;
  const Extended v = strtold_l(s.c_str(), &end, loc);
  if (end != s.c_str() + s.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;  // overflow; underflow converts
  value = v;
  return true;
}

Extended TextToFloat(const std::string &text) {
  Extended v = 0;
  if (!TryTextToFloat(text, v))
    throw NumberConversionError("\"" + text + "\" is not a valid number");
  return v;
}
