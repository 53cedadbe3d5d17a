/*
 * Turns a spreadsheet number-format code into a token list and renders serial dates with it.
 * Parser walks the code's first section, up to the first ';', and appends literal runs, date and
 * time parts, elapsed counts, AM/PM markers and second fractions to the format's tokens_, setting
 * twelveHour_ and fractionDigits_ as it goes. Parse then lets ResolveMinutes turn month tokens
 * that sit beside hours or seconds into minutes. Render rounds the serial to the shown precision,
 * splits it into a Moment, and has RenderToken append each token's text. BuiltInDateCode maps
 * built-in format ids to codes.
 */
#include "xlsx_date_format.h"

#include <algorithm>
#include <cmath>

#include "cell_table.h"
#include "read_error.h"

namespace {

using Token = XlsxDateFormat::Token;

// Defaults of year 1900, month 1, day 0 match serial 0, which the 1900 system shows as January 0,
// 1900.
struct DateParts {
  long long year = 1900;
  int month = 1;
  int day = 0;
  int weekday = 0;  // 0 = Sunday
};

// Hinnant's days-to-civil, for days since 1970-01-01.
void CivilFromDays(long long z, DateParts &parts) {
  // Moves the epoch to 0000-03-01 so each leap day falls at the end of a computed year. Trace for
  // z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1, year 1970.
  z += 719468;
  // Floors the division for negative day counts, so days before year 0 land in the era below.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  parts.year = yoe + era * 400 + (parts.month <= 2 ? 1 : 0);
}

DateParts DateOfSerialDay(long long serialDay, bool date1904) {
  DateParts parts;
  long long unixDays;
  if (date1904) {
    // 24107 days separate 1904-01-01 from 1970-01-01: 66 years of 365 days plus 17 leap days.
    unixDays = serialDay - 24107;
  } else if (serialDay >= 61) {
    // Serial 61 gives unixDays -25508, 1 March 1900; serial 1 takes the branch below and gives
    // -25567, 1 January 1900.
    unixDays = serialDay - 25569;
  } else {
    // Day 60 is 29 February 1900, a day that never was but that the 1900
    // date system counts; the days before it are shifted by one.
    unixDays = serialDay - 25568;
  }
  // 1970-01-01 was a Thursday, hence +4; the second modulo keeps negative day counts in 0..6.
  // Serial 60 gets the same unixDays as serial 61, so it shares its weekday.
  parts.weekday = static_cast<int>(((unixDays + 4) % 7 + 7) % 7);
  // CivilFromDays would turn serial 0 into 31 December 1899, and serial 60 into 1 March, so both
  // are set by hand.
  if (!date1904 && serialDay == 0) {
    parts.year = 1900, parts.month = 1, parts.day = 0;
  } else if (!date1904 && serialDay == 60) {
    parts.year = 1900, parts.month = 2, parts.day = 29;
  } else {
    CivilFromDays(unixDays, parts);
  }
  return parts;
}

const char *const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-pads to `width`; a number with at least that many digits, or a width of 1, is appended as
// it is.
void AppendNumber(std::string &out, long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// `lower` must already be lowercase. OR-ing 0x20 folds ASCII letters and leaves '/' unchanged, so
// "AM/PM" matches "am/pm".
bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing a format code

class XlsxDateFormat::Parser {
 public:
  Parser(std::string_view code, XlsxDateFormat &format) : code_(code), f_(format) {}

  // False when the first section shows no date or time part.
  bool Run() {
    while (i_ < code_.size() && code_[i_] != ';') Step();
    // Only the first section counts: for "h:mm;@" the part after ';' is never read.
    return dateOrTime_;
  }

 private:
  // Quotes, escapes and brackets are taken before letters, so their contents never become date
  // parts. An 'a' not starting "am/pm" or "a/p" is a plain literal: "General" yields literals
  // only, so Parse returns nullopt.
  void Step() {
    const char c = code_[i_];
    const char lower = static_cast<char>(c | 0x20);
    if (c == '"') {
      Quoted();
    } else if (c == '\\') {
      // A backslash at the very end has CharBytes 0: an empty literal, and i_ still moves past the
      // backslash.
      Literal(code_.substr(i_ + 1, CharBytes(i_ + 1)));
      i_ += 1 + CharBytes(i_ + 1);
    } else if (c == '_') {  // the width of the next character: a blank
      Literal(" ");
      i_ += 1 + CharBytes(i_ + 1);
    } else if (c == '*') {  // fill with the next character: nothing here
      i_ += 1 + CharBytes(i_ + 1);
    } else if (c == '[') {
      Bracket();
    } else if (lower == 'a' && SameLetters(code_.substr(i_, 5), "am/pm")) {
      AmPm(5);
    } else if (lower == 'a' && code_.size() - i_ >= 3 && code_[i_ + 1] == '/' && (code_[i_ + 2] | 0x20) == 'p') {
      AmPm(3);
    } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
      DatePart(lower);
    } else if (c == '@') {
      // The text placeholder shows nothing in a date.
      ++i_;
    } else {
      Literal(code_.substr(i_, 1));
      ++i_;
    }
  }

  // The bytes of the UTF-8 character at `at` (0 at the end), so that an
  // escaped character beyond ASCII is taken whole.
  std::size_t CharBytes(std::size_t at) const {
    if (at >= code_.size()) return 0;
    std::size_t n = 1;
    while (at + n < code_.size() && (static_cast<unsigned char>(code_[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  }

  void Literal(std::string_view text) {
    auto &tokens = f_.tokens_;
    // Adjacent literals merge into one token, so "h:mm" becomes hour, literal ":", month;
    // ResolveMinutes relies on literals being skipped between parts.
    if (tokens.empty() || tokens.back().kind != Token::kLiteral) tokens.push_back({Token::kLiteral, 0, {}});
    tokens.back().text += text;
  }

  void Quoted() {
    // An unclosed quote takes the rest of the code; i_ then lands past the end, which ends Run's
    // loop.
    const std::size_t close = code_.find('"', i_ + 1);
    const std::size_t end = close == std::string_view::npos ? code_.size() : close;
    Literal(code_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
  }

  // [h], [mm], [ss] are elapsed time; colours, conditions and locales
  // ([Red], [>100], [$-409]) show nothing.
  void Bracket() {
    const std::size_t close = code_.find(']', i_ + 1);
    const std::size_t end = close == std::string_view::npos ? code_.size() : close;
    const std::string_view inside = code_.substr(i_ + 1, end - i_ - 1);
    i_ = end + 1;
    if (inside.empty()) return;
    const char first = static_cast<char>(inside[0] | 0x20);
    // Every letter inside must repeat the first, and that must be h, m or s: "[hh]" is elapsed
    // hours of width 2, while "[hm]" or "[Red]" show nothing.
    bool same = first == 'h' || first == 'm' || first == 's';
    for (char k : inside) same = same && (k | 0x20) == first;
    if (!same) return;
    const Token::Kind kind = first == 'h'   ? Token::kElapsedHours
                             : first == 'm' ? Token::kElapsedMinutes
                                            : Token::kElapsedSeconds;
    f_.tokens_.push_back({kind, static_cast<int>(inside.size()), {}});
    dateOrTime_ = true;
  }

  void AmPm(std::size_t length) {
    f_.tokens_.push_back({Token::kAmPm, static_cast<int>(length), std::string(code_.substr(i_, length))});
    f_.twelveHour_ = true;
    i_ += length;
  }

  void DatePart(char lower) {
    std::size_t n = 0;
    while (i_ + n < code_.size() && (code_[i_ + n] | 0x20) == lower) ++n;
    // Every 'm' run starts as a month; ResolveMinutes later decides which are minutes.
    const Token::Kind kind = lower == 'y'   ? Token::kYear
                             : lower == 'm' ? Token::kMonth
                             : lower == 'd' ? Token::kDay
                             : lower == 'h' ? Token::kHour
                                            : Token::kSecond;
    f_.tokens_.push_back({kind, static_cast<int>(n), {}});
    dateOrTime_ = true;
    i_ += n;
    if (kind == Token::kSecond) Fraction();
  }

  // "ss.000": up to three digits of the second.
  void Fraction() {
    // Needs '.' followed by '0'; "ss.0000" consumes four zeros but shows three digits, and the
    // width also sets the tick precision Render uses.
    if (!(i_ + 1 < code_.size() && code_[i_] == '.' && code_[i_ + 1] == '0')) return;
    std::size_t digits = 0;
    while (i_ + 1 + digits < code_.size() && code_[i_ + 1 + digits] == '0') ++digits;
    const int shown = static_cast<int>(std::min<std::size_t>(digits, 3));
    f_.tokens_.push_back({Token::kFraction, shown, {}});
    f_.fractionDigits_ = shown;
    i_ += 1 + digits;
  }

  std::string_view code_;
  XlsxDateFormat &f_;
  std::size_t i_ = 0;
  bool dateOrTime_ = false;
};

std::optional<XlsxDateFormat> XlsxDateFormat::Parse(std::string_view code) {
  XlsxDateFormat format;
  if (!Parser(code, format).Run()) return std::nullopt;
  format.ResolveMinutes();
  return format;
}

// "m" and "mm" are minutes right after an hour or right before a second.
void XlsxDateFormat::ResolveMinutes() {
  // Looks only at the nearest non-literal token on each side. "h:mm" and "mm:ss" give minutes,
  // "d/m/yyyy" keeps a month, and "mmm" or wider always stays a month.
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    Token &token = tokens_[i];
    if (token.kind != Token::kMonth || token.width > 2) continue;
    bool minute = false;
    for (std::size_t k = i; k-- > 0;) {
      if (tokens_[k].kind == Token::kLiteral) continue;
      minute = tokens_[k].kind == Token::kHour || tokens_[k].kind == Token::kElapsedHours;
      break;
    }
    for (std::size_t k = i + 1; !minute && k < tokens_.size(); ++k) {
      if (tokens_[k].kind == Token::kLiteral) continue;
      minute = tokens_[k].kind == Token::kSecond || tokens_[k].kind == Token::kElapsedSeconds;
      break;
    }
    if (minute) token.kind = Token::kMinute;
  }
}

// ---------------------------------------------------------------------------
// Rendering a serial date

// A serial date taken apart, to the precision the format shows.
struct XlsxDateFormat::Moment {
  DateParts date;
  // 10 to the power fractionDigits_, so that seconds keep as many decimals as the format shows.
  long long unit;          // ticks per second
  long long dayTicks;      // ticks since midnight
  long long totalSeconds;  // seconds since day 0
  long long hour, minute, second;
};

std::optional<std::string> XlsxDateFormat::Render(double serial, bool date1904) const {
  constexpr double kLastSerial = 2958466;  // 10000-01-01
  // NaN, infinities, negative serials and serials from 2958466 on give nullopt.
  if (!std::isfinite(serial) || serial < 0 || serial >= kLastSerial) return std::nullopt;
  Moment m;
  m.unit = 1;
  for (int k = 0; k < fractionDigits_; ++k) m.unit *= 10;
  const long long dayUnits = 86400 * m.unit;
  // The serial is rounded once, to whole ticks, before it is split, so 0.9999999 becomes the next
  // midnight rather than 24:00. Serial 1.5 with no fraction: total 129600, day 1, dayTicks 43200,
  // hour 12.
  const long long total = std::llround(serial * static_cast<double>(dayUnits));
  m.dayTicks = total % dayUnits;
  m.date = DateOfSerialDay(total / dayUnits, date1904);
  // Counted from serial 0, not from midnight: serial 1.5 gives 129600 seconds, so "[h]" shows 36.
  m.totalSeconds = total / m.unit;
  const long long secondOfDay = m.dayTicks / m.unit;
  m.hour = secondOfDay / 3600;
  m.minute = secondOfDay / 60 % 60;
  m.second = secondOfDay % 60;

  std::string out;
  for (const Token &token : tokens_) {
    RenderToken(token, m, out);
    // A format whose literals alone overflow a cell is refused at its first
    // use, before the text grows further.
    if (ExceedsCellChars(out))
      throw FileReadError("A date of the workbook shows more text than a cell can hold");
  }
  return out;
}

void XlsxDateFormat::RenderToken(const Token &token, const Moment &m, std::string &out) const {
  const DateParts &date = m.date;
  switch (token.kind) {
    case Token::kLiteral:
      out += token.text;
      break;
    case Token::kYear:
      // Two letters or fewer print the year modulo 100 padded to two digits; three or more print
      // four or more digits.
      if (token.width <= 2) AppendNumber(out, date.year % 100, 2);
      else AppendNumber(out, date.year, 4);
      break;
    case Token::kMonth:
      // Width 1 is unpadded, 3 the short name, 4 the full name, 5 and above the first letter only.
      if (token.width <= 2) AppendNumber(out, date.month, token.width);
      else if (token.width == 3) out += std::string_view(kMonthNames[date.month - 1]).substr(0, 3);
      else if (token.width == 4) out += kMonthNames[date.month - 1];
      else out += kMonthNames[date.month - 1][0];
      break;
    case Token::kDay:
      if (token.width <= 2) AppendNumber(out, date.day, token.width);
      else if (token.width == 3) out += std::string_view(kDayNames[date.weekday]).substr(0, 3);
      else out += kDayNames[date.weekday];
      break;
    case Token::kHour: {
      long long h = m.hour;
      // Maps hours 0 and 12 to 12 and 13 to 23 to 1 to 11 when any AM/PM token was parsed.
      if (twelveHour_) h = h % 12 == 0 ? 12 : h % 12;
      AppendNumber(out, h, std::min(token.width, 2));
      break;
    }
    case Token::kMinute:
      AppendNumber(out, m.minute, std::min(token.width, 2));
      break;
    case Token::kSecond:
      AppendNumber(out, m.second, std::min(token.width, 2));
      break;
    case Token::kFraction:
      out += '.';
      // dayTicks modulo unit is the part of the second, zero-padded to the token width: 0.25 s
      // with ".00" gives ".25".
      AppendNumber(out, m.dayTicks % m.unit, token.width);
      break;
    case Token::kElapsedHours:
      AppendNumber(out, m.totalSeconds / 3600, token.width);
      break;
    case Token::kElapsedMinutes:
      AppendNumber(out, m.totalSeconds / 60, token.width);
      break;
    case Token::kElapsedSeconds:
      AppendNumber(out, m.totalSeconds, token.width);
      break;
    case Token::kAmPm: {
      const bool pm = m.hour >= 12;
      // Only the first letter sets case: "am/pm" prints "am" or "pm", "Am/Pm" prints "AM" or "PM".
      const bool lowerCase = token.text[0] == 'a';
      std::string text = token.width == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
      if (lowerCase)
        for (char &k : text) k = static_cast<char>(k | 0x20);
      out += text;
      break;
    }
  }
}

// Returns the code for a built-in id that shows a date or time and nullptr for any other id, so a
// caller can tell date formats apart without a stored code.
const char *BuiltInDateCode(long long id) {
  switch (id) {
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 32: return "h:mm";
    case 33: return "h:mm:ss";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    default:
      // East Asian built-in dates.
      if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return "yyyy/m/d";
      return nullptr;
  }
}
