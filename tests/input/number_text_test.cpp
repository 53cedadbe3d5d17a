#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "input/number_text.h"

namespace {

// Workbook numbers read as a CSV file of the same data would hold them.
TEST(NumberCellTextTest, ShortestPlainTextWithAtMost16Digits) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {8.8, "8.8"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {100000, "100000"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-06"},
      {1e15, "1000000000000000"},
      {1e16, "1e+16"},
      {1e20, "1e+20"},
      {0.1 + 0.2, "0.3"},  // needs 17 digits: 16 are shown
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345678.0, "1.234567890123457e+17"},
      {-1234.5, "-1234.5"},
      {5e-324, "5e-324"},
      {0, "0"},
  };
  for (const Case &c : cases) {
    const std::string text = NumberCellText(c.value, '.');
    EXPECT_EQ(text, c.text) << c.value;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    const bool roundTrips = std::string(c.text) != "0.3" && std::string(c.text).find("e+17") == std::string::npos;
    if (roundTrips) {
      EXPECT_EQ(back, c.value) << text << " reads back as the same double";
    }
  }
  EXPECT_EQ(NumberCellText(-1234.5, ','), "-1234,5");
  // 17 digits that end in 5 are rounded by the value, not by the digits.
  EXPECT_EQ(NumberCellText(431.91032696958325, '.'), "431.9103269695833");
  EXPECT_EQ(NumberCellText(437.05218656381095, '.'), "437.0521865638109");
}

}  // namespace
