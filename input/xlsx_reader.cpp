#include "xlsx_reader.h"

#include <algorithm>

#include <zip.h>

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "number_text.h"
#include "read_error.h"

namespace {

// Sheet limits of the file format; a reference beyond them is not a cell of
// a valid workbook.
constexpr int kSheetRowLimit = 1048576;
constexpr int kSheetColumnLimit = 16384;
// Parts are parsed while they are decompressed, this much at a time, so a
// huge sheet is never held in memory whole.
constexpr zip_uint64_t kChunkSize = 64 * 1024;

[[noreturn]] void Fail(const std::string &why) { throw FileReadError(why); }

// ---------------------------------------------------------------------------
// Zip access

class Archive {
 public:
  explicit Archive(const std::string &fileName) {
    int code = 0;
    zip_ = zip_open(fileName.c_str(), ZIP_RDONLY, &code);
    if (!zip_) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string message = zip_error_strerror(&error);
      zip_error_fini(&error);
      Fail("Cannot open the workbook: " + message);
    }
  }
  ~Archive() { zip_discard(zip_); }
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  zip_t *Handle() const { return zip_; }

  // Index of a part, or -1; part names are matched without regard to case
  // when the exact name is absent, as Office does.
  zip_int64_t Find(const std::string &name) const {
    zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    return index;
  }

 private:
  zip_t *zip_ = nullptr;
};

// Pulls the XML tokens of one part, feeding the parser chunk by chunk.
class PartReader {
 public:
  PartReader(const Archive &archive, zip_int64_t index, std::string name) : name_(std::move(name)) {
    file_ = zip_fopen_index(archive.Handle(), static_cast<zip_uint64_t>(index), 0);
    if (!file_) Fail("Cannot read " + name_ + ": " + zip_error_strerror(zip_get_error(archive.Handle())));
  }
  ~PartReader() { zip_fclose(file_); }
  PartReader(const PartReader &) = delete;
  PartReader &operator=(const PartReader &) = delete;

  // The next token. Once the root element has closed this is EndDocument: the
  // parser cannot tell the end of fed data from the end of the part.
  QXmlStreamReader::TokenType Next() {
    if (done_) return QXmlStreamReader::EndDocument;
    for (;;) {
      const QXmlStreamReader::TokenType type = xml_.readNext();
      switch (type) {
        case QXmlStreamReader::StartElement:
          ++depth_;
          return type;
        case QXmlStreamReader::EndElement:
          if (--depth_ == 0) done_ = true;
          return type;
        case QXmlStreamReader::EndDocument:
          done_ = true;
          return type;
        case QXmlStreamReader::Invalid:
          if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
            Feed();
            continue;
          }
          Fail("Malformed " + name_ + ": " + xml_.errorString().toStdString());
        default:
          return type;
      }
    }
  }

  // Depth of the current element: 1 for the root while inside it.
  int Depth() const { return depth_; }
  QStringView Name() const { return xml_.name(); }
  QStringView Text() const { return xml_.text(); }
  QXmlStreamAttributes Attributes() const { return xml_.attributes(); }

  // After a StartElement: skips to its end.
  void Skip() {
    const int depth = depth_;
    while (depth_ >= depth) Expect(Next());
  }

  // After a StartElement: all its character data, appended to `out`.
  void ReadText(QString &out) {
    const int depth = depth_;
    while (depth_ >= depth) {
      const auto type = Next();
      Expect(type);
      if (type == QXmlStreamReader::Characters) out.append(Text());
    }
  }

  // After a StartElement of a rich text (<si>, <is>): the texts of its <t>
  // elements, runs included, phonetic guides (<rPh>) left out.
  void ReadRichText(QString &out) {
    const int depth = depth_;
    int textDepth = 0;
    int phoneticDepth = 0;
    while (depth_ >= depth) {
      const auto type = Next();
      Expect(type);
      if (type == QXmlStreamReader::StartElement) {
        if (Name() == u"rPh" && phoneticDepth == 0) phoneticDepth = depth_;
        else if (Name() == u"t" && textDepth == 0) textDepth = depth_;
      } else if (type == QXmlStreamReader::EndElement) {
        if (depth_ + 1 == textDepth) textDepth = 0;
        if (depth_ + 1 == phoneticDepth) phoneticDepth = 0;
      } else if (type == QXmlStreamReader::Characters && textDepth != 0 && phoneticDepth == 0) {
        out.append(Text());
      }
    }
  }

 private:
  void Expect(QXmlStreamReader::TokenType type) const {
    if (type == QXmlStreamReader::EndDocument) Fail("Malformed " + name_);
  }

  void Feed() {
    buffer_.resize(kChunkSize);
    const zip_int64_t got = zip_fread(file_, buffer_.data(), kChunkSize);
    if (got < 0) Fail("Cannot read " + name_ + ": " + zip_error_strerror(zip_file_get_error(file_)));
    if (got == 0) {
      eof_ = true;
      return;
    }
    xml_.addData(QByteArray(buffer_.data(), static_cast<qsizetype>(got)));
  }

  std::string name_;
  zip_file_t *file_ = nullptr;
  QXmlStreamReader xml_;
  std::vector<char> buffer_;
  int depth_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

// ---------------------------------------------------------------------------
// Small text helpers

bool ParseInt(QStringView text, long long limit, long long &value) {
  text = text.trimmed();
  if (text.isEmpty()) return false;
  value = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < '0' || u > '9') return false;
    value = value * 10 + (u - '0');
    if (value > limit) return false;
  }
  return true;
}

// A stored number: plain decimal text with optional sign, fraction and
// exponent (never "inf" or "nan", which from_chars would also take).
bool ParseNumber(QStringView text, double &value) {
  text = text.trimmed();
  constexpr qsizetype kMaxLength = 400;
  if (text.isEmpty() || text.size() > kMaxLength) return false;
  char buf[kMaxLength];
  qsizetype n = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E')) return false;
    buf[n++] = static_cast<char>(u);
  }
  const char *begin = buf;
  const char *end = buf + n;
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin == '-' || *begin == '+') return false;
  }
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end;
}

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Workbook strings carry characters XML cannot hold as _xHHHH_ (a literal
// "_x" is itself written _x005F_x).
QString DecodeEscapes(const QString &text) {
  if (!text.contains(u"_x")) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
      int code = 0;
      bool hex = true;
      for (int k = 2; k < 6 && hex; ++k) {
        const int d = HexDigit(text[i + k].unicode());
        hex = d >= 0;
        code = code * 16 + d;
      }
      if (hex) {
        out.append(QChar(static_cast<char16_t>(code)));
        i += 6;
        continue;
      }
    }
    out.append(text[i]);
  }
  return out;
}

// A part name from a relationship target: relative to the source part's
// folder, or absolute from the package root; "." and ".." resolved.
std::string ResolveTarget(const std::string &folder, const QString &target) {
  const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
  std::string path = decoded.startsWith(u'/') ? decoded.mid(1).toStdString() : folder + decoded.toStdString();
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const auto &part : parts) {
    if (!result.empty()) result += '/';
    result += part;
  }
  return result;
}

std::string FolderOf(const std::string &partName) {
  const auto slash = partName.rfind('/');
  return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string RelsNameOf(const std::string &partName) {
  const auto slash = partName.rfind('/');
  const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
  return FolderOf(partName) + "_rels/" + file + ".rels";
}

struct Relationship {
  QString type;
  std::string part;
};

// The relationships of a part by Id; empty when it has none.
std::map<QString, Relationship> ReadRelationships(const Archive &archive, const std::string &partName) {
  std::map<QString, Relationship> rels;
  const std::string relsName = RelsNameOf(partName);
  const zip_int64_t index = archive.Find(relsName);
  if (index < 0) return rels;
  const std::string folder = FolderOf(partName);
  PartReader reader(archive, index, relsName);
  for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
    if (type != QXmlStreamReader::StartElement || reader.Name() != u"Relationship") continue;
    const auto attributes = reader.Attributes();
    if (attributes.value(QLatin1String("TargetMode")) == u"External") continue;
    rels[attributes.value(QLatin1String("Id")).toString()] = {attributes.value(QLatin1String("Type")).toString(),
                                                ResolveTarget(folder, attributes.value(QLatin1String("Target")).toString())};
  }
  return rels;
}

// The part of the first relationship whose type ends with `typeTail`.
std::optional<std::string> PartOfType(const std::map<QString, Relationship> &rels, QStringView typeTail) {
  for (const auto &entry : rels)
    if (entry.second.type.endsWith(typeTail)) return entry.second.part;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Date and time formats

struct DateToken {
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

struct DateParts {
  long long year = 1900;
  int month = 1;
  int day = 0;
  int weekday = 0;  // 0 = Sunday
};

// Hinnant's days-to-civil, for days since 1970-01-01.
void CivilFromDays(long long z, DateParts &parts) {
  z += 719468;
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
    unixDays = serialDay - 24107;
  } else if (serialDay >= 61) {
    unixDays = serialDay - 25569;
  } else {
    // Day 60 is 29 February 1900, a day that never was but that the 1900
    // date system counts; the days before it are shifted by one.
    unixDays = serialDay - 25568;
  }
  parts.weekday = static_cast<int>(((unixDays + 4) % 7 + 7) % 7);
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

void AppendNumber(std::string &out, long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

class DateFormat {
 public:
  // The format's first section as a date/time format, or nothing when it
  // shows no date or time part.
  static std::optional<DateFormat> Parse(std::string_view code) {
    DateFormat format;
    bool dateOrTime = false;
    auto literal = [&format](std::string_view text) {
      if (format.tokens_.empty() || format.tokens_.back().kind != DateToken::kLiteral)
        format.tokens_.push_back({DateToken::kLiteral, 0, {}});
      format.tokens_.back().text += text;
    };
    auto run = [&code](std::size_t i, char lower) {
      std::size_t n = 0;
      while (i + n < code.size() && (code[i + n] | 0x20) == lower) ++n;
      return n;
    };
    std::size_t i = 0;
    while (i < code.size()) {
      const char c = code[i];
      const char lower = static_cast<char>(c | 0x20);
      if (c == ';') break;
      if (c == '"') {
        const std::size_t close = code.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? code.size() : close;
        literal(code.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (c == '\\') {
        if (i + 1 < code.size()) literal(code.substr(i + 1, 1));
        i += 2;
      } else if (c == '_') {
        literal(" ");
        i += 2;
      } else if (c == '*') {
        i += 2;
      } else if (c == '[') {
        const std::size_t close = code.find(']', i + 1);
        const std::size_t end = close == std::string_view::npos ? code.size() : close;
        const std::string_view inside = code.substr(i + 1, end - i - 1);
        // [h], [mm], [ss] are elapsed time; colours, conditions and locales
        // ([Red], [>100], [$-409]) show nothing.
        if (!inside.empty()) {
          const char first = static_cast<char>(inside[0] | 0x20);
          bool same = first == 'h' || first == 'm' || first == 's';
          for (char k : inside) same = same && (k | 0x20) == first;
          if (same) {
            const int width = static_cast<int>(inside.size());
            format.tokens_.push_back({first == 'h'   ? DateToken::kElapsedHours
                                      : first == 'm' ? DateToken::kElapsedMinutes
                                                     : DateToken::kElapsedSeconds,
                                      width,
                                      {}});
            dateOrTime = true;
          }
        }
        i = end + 1;
      } else if (lower == 'a' && SameLetters(code.substr(i, 5), "am/pm")) {
        format.tokens_.push_back({DateToken::kAmPm, 5, std::string(code.substr(i, 5))});
        format.twelveHour_ = true;
        i += 5;
      } else if (lower == 'a' && code.size() - i >= 3 && (code[i + 1] == '/') && (code[i + 2] | 0x20) == 'p') {
        format.tokens_.push_back({DateToken::kAmPm, 3, std::string(code.substr(i, 3))});
        format.twelveHour_ = true;
        i += 3;
      } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
        const std::size_t n = run(i, lower);
        const DateToken::Kind kind = lower == 'y'   ? DateToken::kYear
                                     : lower == 'm' ? DateToken::kMonth
                                     : lower == 'd' ? DateToken::kDay
                                     : lower == 'h' ? DateToken::kHour
                                                    : DateToken::kSecond;
        format.tokens_.push_back({kind, static_cast<int>(n), {}});
        dateOrTime = true;
        i += n;
        if (kind == DateToken::kSecond && i + 1 < code.size() && code[i] == '.' && code[i + 1] == '0') {
          std::size_t digits = 0;
          while (i + 1 + digits < code.size() && code[i + 1 + digits] == '0') ++digits;
          format.tokens_.push_back({DateToken::kFraction, static_cast<int>(std::min<std::size_t>(digits, 3)), {}});
          format.fractionDigits_ = static_cast<int>(std::min<std::size_t>(digits, 3));
          i += 1 + digits;
        }
      } else if (c == '@') {
        ++i;
      } else {
        literal(code.substr(i, 1));
        ++i;
      }
    }
    if (!dateOrTime) return std::nullopt;
    format.ResolveMinutes();
    return format;
  }

  // The text of a serial date, or nothing for a value no date can show.
  std::optional<std::string> Render(double serial, bool date1904) const {
    constexpr double kLastSerial = 2958466;  // 10000-01-01
    if (!std::isfinite(serial) || serial < 0 || serial >= kLastSerial) return std::nullopt;
    long long unit = 1;
    for (int k = 0; k < fractionDigits_; ++k) unit *= 10;
    const long long dayUnits = 86400 * unit;
    const long long total = std::llround(serial * static_cast<double>(dayUnits));
    const long long dayTicks = total % dayUnits;
    const DateParts date = DateOfSerialDay(total / dayUnits, date1904);
    const long long totalSeconds = total / unit;
    const long long secondOfDay = dayTicks / unit;
    const long long hour = secondOfDay / 3600;
    const long long minute = secondOfDay / 60 % 60;
    const long long second = secondOfDay % 60;

    std::string out;
    for (const DateToken &token : tokens_) {
      switch (token.kind) {
        case DateToken::kLiteral:
          out += token.text;
          break;
        case DateToken::kYear:
          if (token.width <= 2) AppendNumber(out, date.year % 100, 2);
          else AppendNumber(out, date.year, 4);
          break;
        case DateToken::kMonth:
          if (token.width <= 2) AppendNumber(out, date.month, token.width);
          else if (token.width == 3) out += std::string_view(kMonthNames[date.month - 1]).substr(0, 3);
          else if (token.width == 4) out += kMonthNames[date.month - 1];
          else out += kMonthNames[date.month - 1][0];
          break;
        case DateToken::kDay:
          if (token.width <= 2) AppendNumber(out, date.day, token.width);
          else if (token.width == 3) out += std::string_view(kDayNames[date.weekday]).substr(0, 3);
          else out += kDayNames[date.weekday];
          break;
        case DateToken::kHour: {
          long long h = hour;
          if (twelveHour_) h = h % 12 == 0 ? 12 : h % 12;
          AppendNumber(out, h, std::min(token.width, 2));
          break;
        }
        case DateToken::kMinute:
          AppendNumber(out, minute, std::min(token.width, 2));
          break;
        case DateToken::kSecond:
          AppendNumber(out, second, std::min(token.width, 2));
          break;
        case DateToken::kFraction:
          out += '.';
          AppendNumber(out, dayTicks % unit, token.width);
          break;
        case DateToken::kElapsedHours:
          AppendNumber(out, totalSeconds / 3600, token.width);
          break;
        case DateToken::kElapsedMinutes:
          AppendNumber(out, totalSeconds / 60, token.width);
          break;
        case DateToken::kElapsedSeconds:
          AppendNumber(out, totalSeconds, token.width);
          break;
        case DateToken::kAmPm: {
          const bool pm = hour >= 12;
          const bool lowerCase = token.text[0] == 'a';
          std::string text = token.width == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
          if (lowerCase)
            for (char &k : text) k = static_cast<char>(k | 0x20);
          out += text;
          break;
        }
      }
    }
    return out;
  }

 private:
  // "m" and "mm" are minutes right after an hour or right before a second.
  void ResolveMinutes() {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      DateToken &token = tokens_[i];
      if (token.kind != DateToken::kMonth || token.width > 2) continue;
      bool minute = false;
      for (std::size_t k = i; k-- > 0;) {
        if (tokens_[k].kind == DateToken::kLiteral) continue;
        minute = tokens_[k].kind == DateToken::kHour || tokens_[k].kind == DateToken::kElapsedHours;
        break;
      }
      for (std::size_t k = i + 1; !minute && k < tokens_.size(); ++k) {
        if (tokens_[k].kind == DateToken::kLiteral) continue;
        minute = tokens_[k].kind == DateToken::kSecond || tokens_[k].kind == DateToken::kElapsedSeconds;
        break;
      }
      if (minute) token.kind = DateToken::kMinute;
    }
  }

  std::vector<DateToken> tokens_;
  int fractionDigits_ = 0;
  bool twelveHour_ = false;
};

// The built-in number formats that show dates or times (the others show
// numbers, which are read by their stored value anyway).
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

// ---------------------------------------------------------------------------
// Workbook parts

struct Workbook {
  std::string sheetPart;
  bool date1904 = false;
  std::vector<std::string> sharedStrings;
  // Per style index: the date format it shows, or -1.
  std::vector<int> styleDateFormat;
  std::vector<DateFormat> dateFormats;
};

std::string MainPartName(const Archive &archive) {
  const auto rels = ReadRelationships(archive, "");
  if (auto part = PartOfType(rels, u"/officeDocument")) return *part;
  return "xl/workbook.xml";
}

void ReadWorkbookPart(const Archive &archive, Workbook &book, std::string &sharedStringsPart,
                      std::string &stylesPart) {
  const std::string workbookPart = MainPartName(archive);
  const zip_int64_t index = archive.Find(workbookPart);
  if (index < 0) Fail("Not an xlsx workbook: " + workbookPart + " is missing");

  std::vector<QString> sheetIds;
  long long activeTab = 0;
  bool viewSeen = false;
  {
    PartReader reader(archive, index, workbookPart);
    for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
      if (type != QXmlStreamReader::StartElement) continue;
      const QStringView name = reader.Name();
      if (name == u"sheet") {
        QString id;
        for (const auto &attribute : reader.Attributes())
          if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty()) id = attribute.value().toString();
        sheetIds.push_back(id);
      } else if (name == u"workbookView" && !viewSeen) {
        viewSeen = true;
        if (!ParseInt(reader.Attributes().value(QLatin1String("activeTab")), 1 << 30, activeTab)) activeTab = 0;
      } else if (name == u"workbookPr") {
        const QStringView value = reader.Attributes().value(QLatin1String("date1904"));
        book.date1904 = value == u"1" || value == u"true";
      }
    }
  }
  if (sheetIds.empty()) Fail("The workbook has no sheets");
  if (activeTab >= static_cast<long long>(sheetIds.size())) activeTab = 0;

  const auto rels = ReadRelationships(archive, workbookPart);
  auto sheet = rels.find(sheetIds[activeTab]);
  if (sheet != rels.end() && !sheet->second.type.endsWith(u"/worksheet")) {
    // A chart sheet holds no data: the first worksheet instead.
    sheet = rels.end();
    for (const QString &id : sheetIds) {
      const auto candidate = rels.find(id);
      if (candidate != rels.end() && candidate->second.type.endsWith(u"/worksheet")) {
        sheet = candidate;
        break;
      }
    }
    if (sheet == rels.end()) Fail("The workbook has no worksheet");
  }
  if (sheet != rels.end()) {
    book.sheetPart = sheet->second.part;
  } else if (rels.empty()) {
    // Without relationships, the conventional name of the n-th sheet.
    book.sheetPart = FolderOf(workbookPart) + "worksheets/sheet" + std::to_string(activeTab + 1) + ".xml";
  } else {
    Fail("The active sheet has no part");
  }
  const std::string folder = FolderOf(workbookPart);
  sharedStringsPart = PartOfType(rels, u"/sharedStrings").value_or(folder + "sharedStrings.xml");
  stylesPart = PartOfType(rels, u"/styles").value_or(folder + "styles.xml");
}

void ReadSharedStrings(const Archive &archive, const std::string &partName, Workbook &book) {
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) return;
  PartReader reader(archive, index, partName);
  QString text;
  constexpr std::size_t kMaxStringBytes = std::size_t{1} << 28;
  std::size_t stringBytes = 0;
  for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
    if (type != QXmlStreamReader::StartElement || reader.Name() != u"si") continue;
    text.resize(0);
    reader.ReadRichText(text);
    book.sharedStrings.push_back(DecodeEscapes(text).toStdString());
    // A table of strings no sheet of this size could use is a broken or
    // hostile file, refused before it exhausts the memory.
    stringBytes += book.sharedStrings.back().size();
    if (static_cast<long long>(book.sharedStrings.size()) > kMaxCells || stringBytes > kMaxStringBytes)
      Fail("The shared strings are too large");
  }
}

void ReadStyles(const Archive &archive, const std::string &partName, Workbook &book) {
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) return;
  std::map<long long, std::string> customCodes;
  std::vector<long long> xfFormats;
  {
    PartReader reader(archive, index, partName);
    int cellXfsDepth = 0;
    for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
      if (type == QXmlStreamReader::EndElement) {
        if (reader.Depth() + 1 == cellXfsDepth) cellXfsDepth = 0;
        continue;
      }
      if (type != QXmlStreamReader::StartElement) continue;
      const QStringView name = reader.Name();
      if (name == u"numFmt") {
        const auto attributes = reader.Attributes();
        long long id = 0;
        if (ParseInt(attributes.value(QLatin1String("numFmtId")), 1 << 30, id))
          customCodes[id] = attributes.value(QLatin1String("formatCode")).toString().toStdString();
      } else if (name == u"cellXfs") {
        cellXfsDepth = reader.Depth();
      } else if (name == u"xf" && cellXfsDepth != 0 && reader.Depth() == cellXfsDepth + 1) {
        long long id = 0;
        if (!ParseInt(reader.Attributes().value(QLatin1String("numFmtId")), 1 << 30, id)) id = 0;
        xfFormats.push_back(id);
      }
    }
  }
  std::map<long long, int> formatOfId;
  for (long long id : xfFormats) {
    auto found = formatOfId.find(id);
    if (found == formatOfId.end()) {
      std::optional<DateFormat> format;
      const auto custom = customCodes.find(id);
      if (custom != customCodes.end()) format = DateFormat::Parse(custom->second);
      else if (const char *code = BuiltInDateCode(id)) format = DateFormat::Parse(code);
      int slot = -1;
      if (format) {
        slot = static_cast<int>(book.dateFormats.size());
        book.dateFormats.push_back(std::move(*format));
      }
      found = formatOfId.emplace(id, slot).first;
    }
    book.styleDateFormat.push_back(found->second);
  }
}

// ---------------------------------------------------------------------------
// The sheet

// "B3" -> column 1, row 2 (both from 0).
bool ParseCellReference(QStringView ref, int &col, int &row) {
  qsizetype i = 0;
  long long column = 0;
  while (i < ref.size()) {
    const char16_t u = ref[i].unicode();
    const char16_t upper = (u >= 'a' && u <= 'z') ? u - 32 : u;
    if (upper < 'A' || upper > 'Z') break;
    column = column * 26 + (upper - 'A' + 1);
    if (column > kSheetColumnLimit) return false;
    ++i;
  }
  long long rowNumber = 0;
  if (column == 0 || !ParseInt(ref.mid(i), kSheetRowLimit, rowNumber) || rowNumber < 1) return false;
  col = static_cast<int>(column - 1);
  row = static_cast<int>(rowNumber - 1);
  return true;
}

class SheetLoader {
 public:
  SheetLoader(const Workbook &book, char decimalSeparator) : book_(book), separator_(decimalSeparator) {}

  CellTable Load(const Archive &archive) {
    const zip_int64_t index = archive.Find(book_.sheetPart);
    if (index < 0) Fail("The sheet part " + book_.sheetPart + " is missing");
    PartReader reader(archive, index, book_.sheetPart);
    // What follows the cells (merged ranges, page set-up) is not read.
    for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
      if (type == QXmlStreamReader::StartElement && reader.Depth() == 2 && reader.Name() == u"sheetData") {
        ReadSheetData(reader);
        break;
      }
    }
    table_.SetRowCount(lastRow_ + 1);
    if (capped_) table_.SetSize(kLoadColumnCap, std::max(table_.RowCount(), 1));
    return std::move(table_);
  }

 private:
  void ReadSheetData(PartReader &reader) {
    const int depth = reader.Depth();
    int row = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) Fail("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"row") {
        const QStringView r = reader.Attributes().value(QLatin1String("r"));
        long long number = 0;
        if (r.isEmpty()) number = row + 2;
        else if (!ParseInt(r, kSheetRowLimit, number) || number < 1) Fail("Bad row number in the sheet");
        if (number > kSheetRowLimit) Fail("Too many rows in the sheet");
        row = static_cast<int>(number - 1);
        ReadRow(reader, row);
      } else {
        reader.Skip();
      }
    }
  }

  void ReadRow(PartReader &reader, int row) {
    const int depth = reader.Depth();
    int col = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) Fail("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"c") {
        int cellRow = row;
        CellKind kind;
        const DateFormat *dateFormat;
        {
          // Taken out before the next token, so that the parser's buffers
          // are not shared (and copied) while the cell is read.
          const auto attributes = reader.Attributes();
          const QStringView ref = attributes.value(QLatin1String("r"));
          if (ref.isEmpty()) {
            if (++col >= kSheetColumnLimit) Fail("Too many columns in the sheet");
          } else if (!ParseCellReference(ref, col, cellRow)) {
            Fail("Bad cell reference in the sheet");
          }
          kind = KindOf(attributes.value(QLatin1String("t")));
          dateFormat = kind == CellKind::kNumber ? DateFormatOf(attributes.value(QLatin1String("s"))) : nullptr;
        }
        ReadCell(reader, kind, dateFormat, col, cellRow);
      } else {
        reader.Skip();
      }
    }
  }

  enum class CellKind { kNumber, kShared, kInline, kBoolean, kStored };

  static CellKind KindOf(QStringView type) {
    if (type.isEmpty() || type == u"n") return CellKind::kNumber;
    if (type == u"s") return CellKind::kShared;
    if (type == u"inlineStr") return CellKind::kInline;
    if (type == u"b") return CellKind::kBoolean;
    // "str" (a formula's text), "e" (an error such as #DIV/0!), "d" (an ISO
    // date) and anything unknown: the text as stored.
    return CellKind::kStored;
  }

  void ReadCell(PartReader &reader, CellKind kind, const DateFormat *dateFormat, int col, int row) {
    value_.resize(0);
    inline_.resize(0);
    bool hasValue = false;
    bool hasInline = false;
    const int depth = reader.Depth();
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) Fail("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"v") {
        hasValue = true;
        reader.ReadText(value_);
      } else if (reader.Depth() == depth + 1 && reader.Name() == u"is") {
        hasInline = true;
        reader.ReadRichText(inline_);
      } else {
        reader.Skip();  // formula text, extensions
      }
    }
    if (!hasValue && !hasInline) return;
    std::string text = CellText(kind, dateFormat, hasValue, hasInline);
    if (!text.empty()) Store(col, row, std::move(text));
  }

  std::string CellText(CellKind kind, const DateFormat *dateFormat, bool hasValue, bool hasInline) const {
    if (!hasValue) return DecodeEscapes(inline_).toStdString();
    switch (kind) {
      case CellKind::kNumber: {
        double number = 0;
        if (!ParseNumber(value_, number)) return value_.toStdString();
        if (dateFormat)
          if (auto date = dateFormat->Render(number, book_.date1904)) return std::move(*date);
        return NumberCellText(number, separator_);
      }
      case CellKind::kShared: {
        if (value_.trimmed().isEmpty()) return {};
        long long index = 0;
        if (!ParseInt(value_, 1LL << 40, index) || index >= static_cast<long long>(book_.sharedStrings.size()))
          Fail("Shared string index out of range");
        return book_.sharedStrings[static_cast<std::size_t>(index)];
      }
      case CellKind::kInline:
        return DecodeEscapes(hasInline ? inline_ : value_).toStdString();
      case CellKind::kBoolean: {
        const QString value = value_.trimmed();
        if (value == u"1" || value == u"true") return "TRUE";
        if (value == u"0" || value == u"false") return "FALSE";
        return value_.toStdString();
      }
      case CellKind::kStored:
        break;
    }
    return value_.toStdString();
  }

  // The date format of a style index; none for styles the workbook does not
  // define (a sheet may refer to styles of a styles part it lacks).
  const DateFormat *DateFormatOf(QStringView styleText) const {
    long long style = 0;
    if (styleText.isEmpty() || !ParseInt(styleText, 1LL << 40, style)) style = 0;
    if (style >= static_cast<long long>(book_.styleDateFormat.size())) return nullptr;
    const int slot = book_.styleDateFormat[static_cast<std::size_t>(style)];
    return slot < 0 ? nullptr : &book_.dateFormats[static_cast<std::size_t>(slot)];
  }

  void Store(int col, int row, std::string text) {
    // A capped file is refused as too wide, so its far cells add no rows.
    if (col >= kLoadColumnCap) {
      capped_ = true;
      return;
    }
    if (row > lastRow_) lastRow_ = row;
    if (row >= table_.RowCount()) table_.SetRowCount(row + 1);
    if (col >= table_.ColCount()) table_.SetColCount(col + 1);
    table_.SetCell(col, row, std::move(text));
  }

  const Workbook &book_;
  const char separator_;
  CellTable table_;
  int lastRow_ = -1;
  bool capped_ = false;
  QString value_;
  QString inline_;
};

}  // namespace

void ReadXlsxFile(const std::string &fileName, CellTable &grid, char decimalSeparator) {
  Archive archive(fileName);
  Workbook book;
  std::string sharedStringsPart;
  std::string stylesPart;
  ReadWorkbookPart(archive, book, sharedStringsPart, stylesPart);
  ReadSharedStrings(archive, sharedStringsPart, book);
  ReadStyles(archive, stylesPart, book);
  grid = SheetLoader(book, decimalSeparator).Load(archive);
}
