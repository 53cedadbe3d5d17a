#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The date and time number formats of a workbook: a cell whose style shows
// a date reads as the text the format gives its serial number. Formats that
// show plain numbers are not kept (those cells read by their stored value).
class XlsxDateFormat {
 public:
  // The format's first section as a date/time format, or nothing when it
  // shows no date or time part.
  static std::optional<XlsxDateFormat> Parse(std::string_view code);

  // The text of a serial date, or nothing for a value no date can show.
  // Throws FileReadError when the text would be longer than a cell holds.
  std::optional<std::string> Render(double serial, bool date1904) const;

  struct Token {
    enum Kind {
      kLiteral,
      kYear,
      kMonth,  // month, or minute once resolved
      kMinute,
      kDay,
      kHour,
      kSecond,
      kFraction,  // digits of a second
      kElapsedHours,
      kElapsedMinutes,
      kElapsedSeconds,
      kAmPm,
    };
    Kind kind;
    int width = 0;     // letters in the token
    std::string text;  // literal text; AM/PM as written
  };

 private:
  class Parser;
  struct Moment;

  void ResolveMinutes();
  void RenderToken(const Token &token, const Moment &moment, std::string &out) const;

  std::vector<Token> tokens_;
  int fractionDigits_ = 0;
  bool twelveHour_ = false;
};

// The code of a built-in number format that shows a date or time, or null
// (the others show numbers).
const char *BuiltInDateCode(long long id);
