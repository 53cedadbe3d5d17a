/*
 * Tests the engine's two number routines: formatting an extended value as fixed or exponent text,
 * and parsing text back into an extended value. Both routines follow the separators held in the
 * global model state. The fixture resets that state before each test, and UseSeparators switches
 * the decimal and thousands characters. The tables are written with '.', and WithSeparator swaps
 * in the chosen decimal character. Parsing is checked against shared good and bad texts under
 * several separator settings, and against strtold_l under the C locale to the bit, once with the
 * x87 precision control lowered to double.
 */
#include "engine/number_format.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <clocale>
#include <cstring>
#include <random>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/model_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace {

class NumberFormatTest : public ::testing::Test {
 protected:
  // Model is global, so without this reset the separators set by one test would carry into the
  // next.
  void SetUp() override { ResetModelState(); }

  void UseSeparators(char dec, char thou) {
    Model.Numbers.DecimalSeparator = dec;
    Model.Numbers.ThousandSeparator = thou;
  }
};

struct FormatCase {
  Extended x;
  const char *text;
};

// The table puts the fixed form's edges here: 1e-6 itself and 1e6 take the exponent form, while
// the next value above 1e-6 and 999999.5 take seven fixed decimals; zero and every negative value
// in the table also take the exponent form.
const Extended kMillionth = 1.0L / 1000000.0L;
const Extended kInf = std::numeric_limits<Extended>::infinity();

const std::vector<FormatCase> &FormatCases() {
  // Worked ties: 1/256 = 0.00390625 keeps the even 2, 3/256 = 0.01171875 rounds up to the even 8,
  // and 123456785 is 1.23456785E+08, which keeps the even 8.
  static const std::vector<FormatCase> cases = {
      {0.5L, "0.5000000"},
      {0.0L, "0.0000000E+00"},
      {-0.0L, "0.0000000E+00"},
      {-0.25L, "-2.5000000E-01"},
      {-1e-30L, "-1.0000000E-30"},
      {-5.0L, "-5.0000000E+00"},
      {kMillionth, "1.0000000E-06"},
      {std::nextafter(kMillionth, 1.0L), "0.0000010"},
      {0.0000011L, "0.0000011"},
      {1000000.0L, "1.0000000E+06"},
      {999999.5L, "999999.5000000"},
      {123.456789012L, "123.4567890"},
      {1e300L, "1.0000000E+300"},
      {2.5e-300L, "2.5000000E-300"},
      {-1e4000L, "-1.0000000E+4000"},
      {std::numeric_limits<Extended>::quiet_NaN(), "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
      // Ties at the seventh decimal go to the even neighbour.
      {1.0L / 256, "0.0039062"},
      {3.0L / 256, "0.0117188"},
      {123456785.0L, "1.2345678E+08"},
  };
  return cases;
}

// Takes the string by value and replaces every '.', so exponents and signs are left as they are.
std::string WithSeparator(std::string s, char dec) {
  for (char &c : s)
    if (c == '.') c = dec;
  return s;
}

TEST_F(NumberFormatTest, FormatStatPatterns) {
  for (const auto &c : FormatCases()) EXPECT_EQ(FormatStat(c.x), c.text) << c.text;
}

TEST_F(NumberFormatTest, FormatStatUsesDecimalSeparator) {
  UseSeparators(',', '.');
  for (const auto &c : FormatCases())
    EXPECT_EQ(FormatStat(c.x), WithSeparator(c.text, ',')) << c.text;
  // Spelled out as well so the comma is checked even apart from WithSeparator.
  EXPECT_EQ(FormatStat(0.5L), "0,5000000");
  EXPECT_EQ(FormatStat(1000000.0L), "1,0000000E+06");
}

// The GUI sets the C locale from the environment; neither direction may
// follow it.
TEST_F(NumberFormatTest, IndependentOfCLocale) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                         "pl_PL.UTF-8", "pl_PL.utf8", "de_DE", "fr_FR"};
  const char *found = nullptr;
  // Tries each spelling in turn and keeps the first one the system accepts; a failed setlocale
  // leaves the locale unchanged.
  for (const char *n : names)
    if (std::setlocale(LC_ALL, n)) {
      found = n;
      break;
    }
  // scripts/setup.sh generates de_DE.UTF-8; without it this test proves nothing.
  ASSERT_NE(found, nullptr) << "no locale with a comma decimal point installed: run scripts/setup.sh";
  // All conversions run before the locale is restored, so they see the comma locale; the checks
  // come after the restore.
  const std::string fs = FormatStat(0.5L);
  const std::string fe = FormatStat(-0.25L);
  Extended v = 0;
  const bool ok = TryTextToFloat("12.5", v);
  const bool commaOk = TryTextToFloat("12,5", v);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(fs, "0.5000000") << found;
  EXPECT_EQ(fe, "-2.5000000E-01") << found;
  EXPECT_TRUE(ok);
  EXPECT_FALSE(commaOk);  // ',' is the thousands separator here
}

struct ConvertCase {
  const char *text;  // '.' stands for the decimal separator
  Extended value;
};

const std::vector<ConvertCase> &GoodTexts() {
  static const std::vector<ConvertCase> cases = {
      {".11019", 0.11019L},  {"760.", 760.0L},   {"-2042.", -2042.0L},
      {"888.0", 888.0L},     {"1e5", 1e5L},      {"1E-3", 1e-3L},
      {"+3", 3.0L},          {" 7 ", 7.0L},      {"\t-7.25\t", -7.25L},
      {"0.1", 1.0L / 10},    {"1.5e+2", 150.0L}, {"-0", 0.0L},
      {"1e-99999", 0.0L},  // underflow converts
  };
  return cases;
}

// Refused under every setting (no separator characters involved).
const std::vector<const char *> &BadTexts() {
  static const std::vector<const char *> texts = {
      "",    "  ",   "abc",  "inf", "nan",   "-inf", "0x10", "1e",     "e5",
      "--1", "1 2",  "+-1",  "1e+", "1e5.5", "1e99999",     "-1e99999",
      "12a", "\n1",
  };
  return texts;
}

// Each good text must give its exact value through both entry points. Each bad text must make
// TryTextToFloat return false and leave its output alone, and must make TextToFloat throw.
void CheckConversions(char dec, const std::vector<const char *> &extraBad) {
  for (const auto &c : GoodTexts()) {
    const std::string text = WithSeparator(c.text, dec);
    // The -123 sentinel shows whether a call wrote to v.
    Extended v = -123;
    ASSERT_TRUE(TryTextToFloat(text, v)) << "\"" << text << "\" under '" << dec << "'";
    EXPECT_EQ(v, c.value) << "\"" << text << "\" under '" << dec << "'";
    EXPECT_EQ(TextToFloat(text), c.value);
  }
  std::vector<std::string> bad(BadTexts().begin(), BadTexts().end());
  bad.push_back(WithSeparator(".", dec));
  bad.push_back(WithSeparator("1.5.6", dec));
  bad.push_back(WithSeparator("-.e5", dec));
  // 10^9000000 written as a million-digit fraction and a large exponent.
  bad.push_back(WithSeparator("0." + std::string(999999, '0') + "1e10000000", dec));
  bad.insert(bad.end(), extraBad.begin(), extraBad.end());
  for (const auto &text : bad) {
    // Long texts are cut to their first and last 20 characters in failure messages.
    const std::string shown = text.size() > 40 ? text.substr(0, 20) + "..." + text.substr(text.size() - 20) : text;
    Extended v = -123;
    EXPECT_FALSE(TryTextToFloat(text, v)) << "\"" << shown << "\" under '" << dec << "'";
    EXPECT_EQ(v, -123) << "failed conversion must not store a value: " << shown;
    EXPECT_THROW(TextToFloat(text), NumberConversionError) << shown;
  }
}

TEST_F(NumberFormatTest, ConvertsUnderFullStop) {
  UseSeparators('.', ',');
  // Thousands separators are never accepted inside a number, so these texts fail.
  CheckConversions('.', {"1,000", "1,5"});
}

TEST_F(NumberFormatTest, ConvertsUnderComma) {
  UseSeparators(',', '.');
  CheckConversions(',', {"1.5", "1.000", "1.000,5"});
}

TEST_F(NumberFormatTest, ConvertsUnderCommaWithEqualThousands) {
  // The thousands test is skipped: the comma is only the decimal point.
  UseSeparators(',', ',');
  // With both separators equal to ',', "1,000" reads as one with a three-digit fraction.
  CheckConversions(',', {"1.5", "1,000,5"});
  EXPECT_EQ(TextToFloat("1,000"), 1.0L);
}

TEST_F(NumberFormatTest, ConversionIsCorrectlyRoundedAndKeepsTinyValues) {
  EXPECT_EQ(TextToFloat("0.1"), 1.0L / 10);
  // Shows that the parse does not go through double.
  EXPECT_NE(TextToFloat("0.1"), static_cast<Extended>(0.1));
  // 1e-4940 lies below the smallest normal extended value but above the smallest denormal, so it
  // must survive as a denormal.
  const Extended denormal = TextToFloat("1e-4940");
  EXPECT_GT(denormal, 0.0L);
  EXPECT_LT(denormal, std::numeric_limits<Extended>::min());
  EXPECT_EQ(TextToFloat("1.189731495357231765e4932"),
            std::numeric_limits<Extended>::max());
}

// Short decimals take a quick exact path; it must give strtold's value to
// the last bit, at the edges of that path too (19 and 20 digits, 10^±27 and
// 10^±28, leading and trailing zeros, both signs and both separators).
TEST_F(NumberFormatTest, EveryDecimalGivesStrtoldsValueToTheBit) {
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c, static_cast<locale_t>(0));
  // A fixed seed makes every run draw the same texts.
  std::mt19937_64 random(20261213);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int compared = 0;
  for (char dec : {'.', ','}) {
    UseSeparators(dec, dec == '.' ? ',' : '.');
    for (int i = 0; i < 100000; ++i) {
      std::string digits(static_cast<size_t>(pick(1, 21)), '0');
      for (char &d : digits) d = static_cast<char>('0' + pick(0, 9));
      if (pick(0, 3) == 0) digits.insert(0, static_cast<size_t>(pick(1, 4)), '0');
      if (pick(0, 3) == 0) digits.append(static_cast<size_t>(pick(1, 4)), '0');
      std::string text = pick(0, 1) ? "-" : (pick(0, 3) == 0 ? "+" : "");
      // -1 gives no point, 0 gives a leading point, and digits.size() gives a trailing point.
      const int point = pick(-1, static_cast<int>(digits.size()));
      for (int k = 0; k < static_cast<int>(digits.size()); ++k) {
        if (k == point) text += '.';
        text += digits[static_cast<size_t>(k)];
      }
      if (point == static_cast<int>(digits.size())) text += '.';
      if (pick(0, 1)) text += (pick(0, 1) ? "e" : "E") + std::to_string(pick(-40, 40));
      // The expected value is parsed with '.' under the C locale; only the engine sees the swapped
      // separator.
      const Extended expected = strtold_l(text.c_str(), nullptr, c);
      const std::string shown = WithSeparator(text, dec);
      Extended got = 0;
      ASSERT_TRUE(TryTextToFloat(shown, got)) << shown;
      // Only the 10 data bytes of the 80-bit format are compared, since padding may follow; a bit
      // comparison also tells -0 from +0, which == would not.
      ASSERT_EQ(std::memcmp(&got, &expected, 10), 0) << shown;  // the 80 bits, -0 included
      ++compared;
    }
  }
  freelocale(c);
  // 2 separators times 100000 texts.
  EXPECT_EQ(compared, 200000);
}

#if defined(__x86_64__) || defined(__i386__)
// The quick path's multiply or divide must not follow the x87 precision
// control: at 53 bits it rounds short decimals to doubles' precision.
TEST_F(NumberFormatTest, QuickPathGivesStrtoldsValueAtDoublePrecisionControl) {
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c, static_cast<locale_t>(0));
  const struct {
    const char *text;
    char dec;
  } cases[] = {
      {"8.6", '.'},   {",1", ','},          {"0.1", '.'},       {"-2,5e-3", ','},
      {"1.1e20", '.'}, {"123456789.123456789", '.'}, {"9999999999999999999", '.'}, {"3e-27", '.'},
  };
  std::vector<Extended> expected, got;
  for (const auto &k : cases) {
    std::string text = k.text;
    for (char &ch : text)
      if (ch == k.dec) ch = '.';
    expected.push_back(strtold_l(text.c_str(), nullptr, c));
  }
  // The expected values are computed before the control word changes, so strtold_l runs at full
  // precision.
  freelocale(c);

  fpu_control_t saved;
  _FPU_GETCW(saved);
  // Clears the precision-control bits and selects 53-bit rounding, leaving the other control bits
  // as saved.
  const fpu_control_t doublePrecision = static_cast<fpu_control_t>((saved & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(doublePrecision);
  for (const auto &k : cases) {
    UseSeparators(k.dec, k.dec == '.' ? ',' : '.');
    Extended v = -123;
    // A failed conversion is recorded as -123, which will not match any expected value here.
    got.push_back(TryTextToFloat(std::string(k.text), v) ? v : -123);
  }
  // Restored before the comparisons, so the rest of the test runs at the saved precision.
  _FPU_SETCW(saved);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(std::memcmp(&got[i], &expected[i], 10), 0) << cases[i].text;
}
#endif

TEST_F(NumberFormatTest, ErrorMessageQuotesText) {
  try {
    TextToFloat("abc");
    FAIL() << "no exception";
  } catch (const NumberConversionError &e) {
    EXPECT_STREQ(e.what(), "\"abc\" is not a valid number");
  }
}

}  // namespace
