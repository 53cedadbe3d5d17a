#include "number_format.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// A decimal number read from its text: a sign, digits with an optional
// fraction after `point` (at least one digit in all) and an optional
// exponent. Up to 19 significant digits are gathered into `digits`, enough
// for the fast conversion below; `exact` says whether they are all of them.
struct DecimalText {
  bool negative = false;
  std::uint64_t digits = 0;
  int significant = 0;
  long long exponent = 0;  // of ten, applied to `digits`
  bool exact = true;
};

bool ReadDecimal(const char *p, const char *end, char point, DecimalText &d) {
  if (p < end && (*p == '+' || *p == '-')) d.negative = *p++ == '-';
  long long digitCount = 0;
  long long fractionDigits = 0;
  bool inFraction = false;
  for (; p < end; ++p) {
    if (IsDigit(*p)) {
      ++digitCount;
      if (inFraction) ++fractionDigits;
      if (d.significant == 0 && *p == '0') continue;  // leading zeros
      if (d.significant < 19) {
        d.digits = d.digits * 10 + static_cast<std::uint64_t>(*p - '0');
        ++d.significant;
      } else {
        d.exact = false;
      }
    } else if (*p == point && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (digitCount == 0) return false;
  // The written exponent saturates far beyond any text's length, so that the
  // digits of the fraction (one each) can never offset a written exponent
  // that was cut short: the result stays past every long double's range.
  constexpr long long kExponentCap = 1000000000000000000LL;
  long long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    long long exponentDigits = 0;
    for (; p < end && IsDigit(*p); ++p, ++exponentDigits)
      exponent = exponent < kExponentCap / 10 ? exponent * 10 + (*p - '0') : kExponentCap;
    if (exponentDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  d.exponent = exponent - fractionDigits;
  return p == end;
}

// Whether x87 arithmetic rounds to the full 64-bit significand. A library
// or a plug-in may leave the precision control at 53 (or 24) bits, and
// strtold's value does not follow it.
bool FullX87Precision() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned short control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  return (control & 0x300) == 0x300;
#else
  return true;  // no x87: long double arithmetic has no precision control
#endif
}

// Every power of ten up to 10^27 is exact in the 64-bit significand
// (5^27 < 2^64), and so is every integer of up to 19 digits: one multiply
// or divide of the two is then correctly rounded, the same value strtold
// gives, without its cost (the column check converts every cell of a file).
// Only at full precision: otherwise strtold converts.
bool FastDecimalValue(const DecimalText &d, Extended &value) {
  static constexpr Extended kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                         1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                         1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                         1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  constexpr long long kMaxPower = 27;
  if (!d.exact || !FullX87Precision()) return false;
  Extended v;
  if (d.digits == 0) {
    v = 0;
  } else if (d.exponent >= 0 && d.exponent <= kMaxPower) {
    v = static_cast<Extended>(d.digits) * kPowers[d.exponent];
  } else if (d.exponent < 0 && d.exponent >= -kMaxPower) {
    v = static_cast<Extended>(d.digits) / kPowers[-d.exponent];
  } else {
    return false;
  }
  value = d.negative ? -v : v;
  return true;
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

bool TryTextToFloat(std::string_view text, Extended &value) {
  const char dec = Model.Numbers.DecimalSeparator;
  const char thou = Model.Numbers.ThousandSeparator;
  // The shape check below refuses every character but digits, signs, the
  // decimal separator and e/E between the blanks it trims, so a separator
  // needs a search of its own only when it is one of those (a search per
  // cell is a sizeable part of a large file's column check). '.' beside a
  // decimal comma never is.
  const bool shapeRefuses = !IsDigit(thou) && !IsBlank(thou) && thou != '+' && thou != '-' && thou != 'e' && thou != 'E';
  if (thou != dec && !shapeRefuses && text.find(thou) != std::string_view::npos) return false;

  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  DecimalText decimal;
  if (!ReadDecimal(text.data() + first, text.data() + last, dec, decimal)) return false;
  if (FastDecimalValue(decimal, value)) return true;

  // strtold_l under the "C" locale: correctly rounded to long double and
  // blind to the process's C locale. The shape check above has already
  // excluded everything but plain decimal numbers.
  std::string s(text.substr(first, last - first));
  const size_t sep = s.find(dec);
  if (sep != std::string::npos) s[sep] = '.';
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

Extended TextToFloat(std::string_view text) {
  Extended v = 0;
  if (!TryTextToFloat(text, v))
    throw NumberConversionError("\"" + std::string(text) + "\" is not a valid number");
  return v;
}
