#include "xlsx_reader.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "number_text.h"
#include "read_error.h"
#include "xlsx_date_format.h"
#include "xlsx_part_reader.h"
#include "xlsx_xml_scanner.h"

namespace {

// Sheet limits of the file format; a reference beyond them is not a cell of
// a valid workbook.
constexpr int kSheetRowLimit = 1048576;
constexpr int kSheetColumnLimit = 16384;
// A spreadsheet's number format holds at most 255 characters, and a workbook
// some 64,000 cell styles.
constexpr qsizetype kMaxFormatChars = 255;
constexpr std::size_t kMaxCellStyles = 65536;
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
  char buf[kMaxLength] = {};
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

// A cell text as written in the file may spell each character as _xHHHH_.
constexpr qsizetype kMaxEscapedChars = 7 * qsizetype{kMaxCellChars};

// Workbook strings carry characters XML cannot hold as _xHHHH_ (a literal
// "_x" is itself written _x005F_x).
QString DecodeEscapes(const QString &text);

// The text of a string cell, refused when a cell cannot hold it.
std::string CellString(const QString &written) {
  const QString text = DecodeEscapes(written);
  if (text.size() > kMaxCellChars) FailXlsx("A text of the workbook is longer than a cell can hold");
  return text.toStdString();
}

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

// The same helpers on UTF-8 bytes as the large parts deliver them: plain
// ASCII is handled here, anything else as text, so that blanks beyond ASCII
// are trimmed as before.
bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

QString AsText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string_view TrimAscii(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseInt(std::string_view text, long long limit, long long &value) {
  if (!IsAscii(text)) return ParseInt(QStringView(AsText(text)), limit, value);
  text = TrimAscii(text);
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > limit) return false;
  }
  return true;
}

bool NumberChars(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  return true;
}

// A text of nothing but digits, signs, points and exponent letters.
bool ParseNumberChars(std::string_view text, double &value) {
  constexpr std::size_t kMaxLength = 400;
  if (text.empty() || text.size() > kMaxLength) return false;
  const char *begin = text.data();
  const char *end = begin + text.size();
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin == '-' || *begin == '+') return false;
  }
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseNumber(std::string_view text, double &value) {
  // Most stored numbers hold nothing else: no blank, nothing beyond ASCII.
  if (!NumberChars(text)) {
    if (!IsAscii(text)) return ParseNumber(QStringView(AsText(text)), value);
    text = TrimAscii(text);
    if (!NumberChars(text)) return false;
  }
  return ParseNumberChars(text, value);
}

// The text of a string cell as written, checked against a cell's length:
// `written` itself, or its escapes decoded into `decoded`.
std::string_view CellStringView(std::string_view written, std::string &decoded) {
  if (written.find("_x") != std::string_view::npos) return decoded = CellString(AsText(written));
  if (ExceedsCellChars(written)) FailXlsx("A text of the workbook is longer than a cell can hold");
  return written;
}

std::string CellString(std::string_view written) {
  std::string decoded;
  return std::string(CellStringView(written, decoded));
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
std::map<QString, Relationship> ReadRelationships(const XlsxArchive &archive, const std::string &partName) {
  std::map<QString, Relationship> rels;
  const std::string relsName = RelsNameOf(partName);
  const zip_int64_t index = archive.Find(relsName);
  if (index < 0) return rels;
  const std::string folder = FolderOf(partName);
  XlsxPartReader reader(archive, index, relsName);
  reader.SetByteLimit(kTextBudgetFloor);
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
// Workbook parts

struct Workbook {
  std::string sheetPart;
  bool date1904 = false;
  // Per cell style: its number format id.
  std::vector<int> styleFormatIds;
  // Number format codes the workbook defines, by id.
  std::map<long long, std::string> customCodes;
};

std::string MainPartName(const XlsxArchive &archive) {
  const auto rels = ReadRelationships(archive, "");
  if (auto part = PartOfType(rels, u"/officeDocument")) return *part;
  return "xl/workbook.xml";
}

// What the workbook part says of its sheets.
struct SheetList {
  std::vector<QString> ids;  // relationship id of each sheet, in tab order
  long long activeTab = 0;
};

SheetList ReadSheetList(const XlsxArchive &archive, zip_int64_t index, const std::string &workbookPart,
                        Workbook &book) {
  SheetList sheets;
  bool viewSeen = false;
  XlsxPartReader reader(archive, index, workbookPart);
  reader.SetByteLimit(kTextBudgetFloor);
  for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
    if (type != QXmlStreamReader::StartElement) continue;
    const QStringView name = reader.Name();
    if (name == u"sheet") {
      QString id;
      for (const auto &attribute : reader.Attributes())
        if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty()) id = attribute.value().toString();
      sheets.ids.push_back(id);
    } else if (name == u"workbookView" && !viewSeen) {
      viewSeen = true;
      if (!ParseInt(reader.Attributes().value(QLatin1String("activeTab")), 1 << 30, sheets.activeTab))
        sheets.activeTab = 0;
    } else if (name == u"workbookPr") {
      const QStringView value = reader.Attributes().value(QLatin1String("date1904"));
      book.date1904 = value == u"1" || value == u"true";
    }
  }
  if (sheets.ids.empty()) FailXlsx("The workbook has no sheets");
  if (sheets.activeTab >= static_cast<long long>(sheets.ids.size())) sheets.activeTab = 0;
  return sheets;
}

// The part of the active sheet; a chart sheet holds no data, so then the
// first worksheet's.
std::string ActiveSheetPart(const std::map<QString, Relationship> &rels, const SheetList &sheets,
                            const std::string &workbookPart) {
  auto sheet = rels.find(sheets.ids[sheets.activeTab]);
  if (sheet != rels.end() && !sheet->second.type.endsWith(u"/worksheet")) {
    sheet = rels.end();
    for (const QString &id : sheets.ids) {
      const auto candidate = rels.find(id);
      if (candidate != rels.end() && candidate->second.type.endsWith(u"/worksheet")) {
        sheet = candidate;
        break;
      }
    }
    if (sheet == rels.end()) FailXlsx("The workbook has no worksheet");
  }
  if (sheet != rels.end()) return sheet->second.part;
  // Without relationships, the conventional name of the n-th sheet.
  if (rels.empty()) return FolderOf(workbookPart) + "worksheets/sheet" + std::to_string(sheets.activeTab + 1) + ".xml";
  FailXlsx("The active sheet has no part");
}

void ReadWorkbookPart(const XlsxArchive &archive, Workbook &book, std::string &sharedStringsPart,
                      std::string &stylesPart) {
  const std::string workbookPart = MainPartName(archive);
  const zip_int64_t index = archive.Find(workbookPart);
  if (index < 0) FailXlsx("Not an xlsx workbook: " + workbookPart + " is missing");
  const SheetList sheets = ReadSheetList(archive, index, workbookPart, book);
  const auto rels = ReadRelationships(archive, workbookPart);
  book.sheetPart = ActiveSheetPart(rels, sheets, workbookPart);
  const std::string folder = FolderOf(workbookPart);
  sharedStringsPart = PartOfType(rels, u"/sharedStrings").value_or(folder + "sharedStrings.xml");
  stylesPart = PartOfType(rels, u"/styles").value_or(folder + "styles.xml");
}

// The shared strings that the sheet's cells name (`used`), kept in the table
// once each, by index; the part is read no further than string `count` - 1,
// the last one any cell names: a workbook may hold millions of strings
// behind a small sheet.
std::vector<CellTable::TextRef> KeepSharedStrings(const XlsxArchive &archive, const std::string &partName,
                                                  const std::vector<std::uint8_t> &used, long long count,
                                                  CellTable &table) {
  std::vector<CellTable::TextRef> texts(used.size());
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) FailXlsx("Shared string index out of range");
  XlsxXmlScanner reader(archive, index, partName);
  std::string text;
  std::string decoded;
  long long read = 0;
  long long stringBytes = 0;
  for (auto type = reader.Next(); type != XlsxXmlScanner::kEndDocument; type = reader.Next()) {
    if (type != XlsxXmlScanner::kStartElement || reader.Name() != "si") continue;
    text.clear();
    reader.ReadRichText(text, kMaxEscapedChars);
    const std::string_view string = CellStringView(text, decoded);
    // Strings no sheet of this size could use make a broken or hostile
    // file: they get the text budget of a table with as many cells.
    stringBytes += static_cast<long long>(string.size());
    const auto at = static_cast<std::size_t>(read);
    if (++read > kMaxCells || stringBytes > kTextBudgetFloor + kTextBytesPerCell * read)
      FailXlsx("The shared strings are too large");
    if (at < used.size() && used[at] != 0) texts[at] = table.KeepText(string);
    if (read == count) return texts;
  }
  FailXlsx("Shared string index out of range");
}

// The styles part holds the number format of each cell style; only what a
// cell uses is parsed, when a cell first uses it (see SheetLoader).
void ReadStyles(const XlsxArchive &archive, const std::string &partName, Workbook &book) {
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) return;
  XlsxPartReader reader(archive, index, partName);
  reader.SetByteLimit(kTextBudgetFloor);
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
      if (!ParseInt(attributes.value(QLatin1String("numFmtId")), 1 << 30, id)) continue;
      const QStringView code = attributes.value(QLatin1String("formatCode"));
      // A longer code is no spreadsheet's own: it shows as the general format.
      if (code.size() > kMaxFormatChars) book.customCodes.erase(id);
      else if (book.customCodes.size() < kMaxCellStyles || book.customCodes.count(id) != 0)
        book.customCodes[id] = code.toString().toStdString();
    } else if (name == u"cellXfs") {
      cellXfsDepth = reader.Depth();
    } else if (name == u"xf" && cellXfsDepth != 0 && reader.Depth() == cellXfsDepth + 1) {
      long long id = 0;
      if (!ParseInt(reader.Attributes().value(QLatin1String("numFmtId")), 1 << 30, id)) id = 0;
      // Styles past the most a workbook has show plain numbers.
      if (book.styleFormatIds.size() < kMaxCellStyles) book.styleFormatIds.push_back(static_cast<int>(id));
    }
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

bool ParseCellReference(std::string_view ref, int &col, int &row) {
  if (!IsAscii(ref)) return ParseCellReference(QStringView(AsText(ref)), col, row);
  std::size_t i = 0;
  long long column = 0;
  for (; i < ref.size(); ++i) {
    const char c = ref[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper < 'A' || upper > 'Z') break;
    column = column * 26 + (upper - 'A' + 1);
    if (column > kSheetColumnLimit) return false;
  }
  long long rowNumber = 0;
  if (column == 0 || !ParseInt(ref.substr(i), kSheetRowLimit, rowNumber) || rowNumber < 1) return false;
  col = static_cast<int>(column - 1);
  row = static_cast<int>(rowNumber - 1);
  return true;
}

// What a stored number's text is. Canonical: already as NumberCellText
// writes it, a plain decimal of at most 15 significant digits (which a
// double keeps exactly, so its shortest form has the same digits), without
// leading or trailing zeros, between 1e-5 and 1e16 in size; most stored
// numbers are, and need no conversion then. Plain: another decimal of
// digits with an optional minus and fraction, nothing else.
enum class NumberShape { kCanonical, kPlain, kOther };

NumberShape ShapeOf(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t intDigits = i - intStart;
  std::size_t fracDigits = 0;
  const bool point = i < text.size() && text[i] == '.';
  if (point) {
    const std::size_t fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fracDigits = i - fracStart;
  }
  if (i != text.size() || intDigits == 0 || (point && fracDigits == 0)) return NumberShape::kOther;
  if (fracDigits != 0 && text.back() == '0') return NumberShape::kPlain;
  if (text[intStart] == '0') {
    // 0.000ddd: the first significant digit at most five places in.
    if (intDigits != 1 || fracDigits == 0) return NumberShape::kPlain;
    std::size_t zeros = 0;
    while (text[intStart + 2 + zeros] == '0') ++zeros;
    return zeros <= 4 && fracDigits - zeros <= 15 ? NumberShape::kCanonical : NumberShape::kPlain;
  }
  if (intDigits > 16) return NumberShape::kPlain;
  // Significant digits: from the first to the last non-zero one.
  std::size_t last = text.size() - 1;
  if (fracDigits == 0)
    while (text[last] == '0') --last;
  const std::size_t span = last + 1 - intStart - (fracDigits != 0 ? 1 : 0);
  return span <= 15 ? NumberShape::kCanonical : NumberShape::kPlain;
}

class SheetLoader {
 public:
  SheetLoader(const Workbook &book, char decimalSeparator) : book_(book), separator_(decimalSeparator) {}

  CellTable Load(const XlsxArchive &archive, const std::string &sharedStringsPart) {
    ReadSheet(archive);
    if (stringsNamed_ > 0) {
      const auto texts = KeepSharedStrings(archive, sharedStringsPart, usedStrings_, stringsNamed_, table_);
      std::vector<std::uint8_t>().swap(usedStrings_);
      // Cells that name an empty string add no rows or columns.
      if (table_.ResolvePendingCells(texts)) table_.ShrinkToTexts();
    }
    if (capped_) table_.SetSize(kLoadColumnCap, std::max(table_.RowCount(), 1));
    return std::move(table_);
  }

 private:
  void ReadSheet(const XlsxArchive &archive) {
    const zip_int64_t index = archive.Find(book_.sheetPart);
    if (index < 0) FailXlsx("The sheet part " + book_.sheetPart + " is missing");
    XlsxXmlScanner reader(archive, index, book_.sheetPart);
    // What follows the cells (merged ranges, page set-up) is not read.
    for (auto type = reader.Next(); type != XlsxXmlScanner::kEndDocument; type = reader.Next()) {
      if (type == XlsxXmlScanner::kStartElement && reader.Depth() == 2 && reader.Name() == "sheetData") {
        ReadSheetData(reader);
        break;
      }
    }
  }

  void ReadSheetData(XlsxXmlScanner &reader) {
    const int depth = reader.Depth();
    int row = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == XlsxXmlScanner::kEndDocument) FailXlsx("Malformed sheet");
      if (type != XlsxXmlScanner::kStartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == "row") {
        const std::string_view r = reader.AttributeView("r", scratch_);
        long long number = 0;
        if (r.empty()) number = row + 2;
        else if (!ParseInt(r, kSheetRowLimit, number) || number < 1) FailXlsx("Bad row number in the sheet");
        if (number > kSheetRowLimit) FailXlsx("Too many rows in the sheet");
        row = static_cast<int>(number - 1);
        ReadRow(reader, row);
      } else {
        reader.Skip();
      }
    }
  }

  void ReadRow(XlsxXmlScanner &reader, int row) {
    const int depth = reader.Depth();
    int col = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == XlsxXmlScanner::kEndDocument) FailXlsx("Malformed sheet");
      if (type != XlsxXmlScanner::kStartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == "c") {
        int cellRow = row;
        // Taken out before the next token, which may move the bytes.
        const std::string_view ref = reader.AttributeView("r", scratch_);
        if (ref.empty()) {
          if (++col >= kSheetColumnLimit) FailXlsx("Too many columns in the sheet");
        } else if (!ParseCellReference(ref, col, cellRow)) {
          FailXlsx("Bad cell reference in the sheet");
        }
        const CellKind kind = KindOf(reader.AttributeView("t", scratch_));
        const XlsxDateFormat *dateFormat =
            kind == CellKind::kNumber ? DateFormatOf(reader.AttributeView("s", scratch_)) : nullptr;
        ReadCell(reader, kind, dateFormat, col, cellRow);
      } else {
        reader.Skip();
      }
    }
  }

  enum class CellKind { kNumber, kShared, kInline, kBoolean, kStored };

  static CellKind KindOf(std::string_view type) {
    if (type.empty() || type == "n") return CellKind::kNumber;
    if (type == "s") return CellKind::kShared;
    if (type == "inlineStr") return CellKind::kInline;
    if (type == "b") return CellKind::kBoolean;
    // "str" (a formula's text), "e" (an error such as #DIV/0!), "d" (an ISO
    // date) and anything unknown: the text as stored.
    return CellKind::kStored;
  }

  void ReadCell(XlsxXmlScanner &reader, CellKind kind, const XlsxDateFormat *dateFormat, int col, int row) {
    value_.clear();
    inline_.clear();
    bool hasValue = false;
    bool hasInline = false;
    const int depth = reader.Depth();
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == XlsxXmlScanner::kEndDocument) FailXlsx("Malformed sheet");
      if (type != XlsxXmlScanner::kStartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == "v") {
        hasValue = true;
        reader.ReadText(value_, kMaxEscapedChars);
      } else if (reader.Depth() == depth + 1 && reader.Name() == "is") {
        hasInline = true;
        reader.ReadRichText(inline_, kMaxEscapedChars);
      } else {
        reader.Skip();  // formula text, extensions
      }
    }
    if (!hasValue && !hasInline) return;
    if (hasValue && kind == CellKind::kShared) {
      StoreShared(col, row);
      return;
    }
    if (hasValue && kind == CellKind::kNumber && !dateFormat) {
      // Most cells of a large sheet: their text is written straight into
      // the table, without a string or a copy of its own.
      const std::string_view text = PlainNumberText(table_.TextRoom(kNumberCellTextBytes));
      if (!text.empty()) Store(col, row, text);
      return;
    }
    std::string text = CellText(kind, dateFormat, hasValue, hasInline);
    if (!text.empty()) Store(col, row, text);
  }

  // A number cell's text without a date format, in `buffer` (of
  // kNumberCellTextBytes) or, when it is no number, the stored text itself.
  std::string_view PlainNumberText(char *buffer) const {
    const NumberShape shape = ShapeOf(value_);
    if (shape == NumberShape::kCanonical && value_.size() <= kNumberCellTextBytes) {
      std::memcpy(buffer, value_.data(), value_.size());
      if (char *point = static_cast<char *>(std::memchr(buffer, '.', value_.size()))) *point = separator_;
      return {buffer, value_.size()};
    }
    double number = 0;
    if (!(shape == NumberShape::kPlain ? ParseNumberChars(value_, number) : ParseNumber(value_, number))) return value_;
    return {buffer, WriteNumberCellText(number, separator_, buffer)};
  }

  std::string CellText(CellKind kind, const XlsxDateFormat *dateFormat, bool hasValue, bool hasInline) {
    if (!hasValue) return CellString(inline_);
    switch (kind) {
      case CellKind::kNumber:
        return NumberText(dateFormat);
      case CellKind::kInline:
        return CellString(hasInline ? inline_ : value_);
      case CellKind::kBoolean:
        return BooleanText();
      case CellKind::kShared:  // with a value: StoreShared
      case CellKind::kStored:
        break;
    }
    return value_;
  }

  std::string NumberText(const XlsxDateFormat *dateFormat) const {
    if (!dateFormat && ShapeOf(value_) == NumberShape::kCanonical) {
      std::string text = value_;
      if (const auto point = text.find('.'); point != std::string::npos) text[point] = separator_;
      return text;
    }
    double number = 0;
    if (!ParseNumber(value_, number)) return value_;
    if (dateFormat)
      if (auto date = dateFormat->Render(number, book_.date1904)) return std::move(*date);
    return NumberCellText(number, separator_);
  }

  // A shared string's cell is marked in the table where it comes, so that
  // a later value of the same cell replaces it, and gets its text once the
  // strings are read.
  void StoreShared(int col, int row) {
    long long index = 0;
    if (!ParseInt(value_, 1LL << 40, index)) {
      if (IsAscii(value_) ? TrimAscii(value_).empty() : AsText(value_).trimmed().isEmpty()) return;
      FailXlsx("Shared string index out of range");
    }
    // The strings are refused beyond this many.
    if (index >= kMaxCells) FailXlsx("Shared string index out of range");
    // The strings must hold it even when the cell lies beyond the cap.
    stringsNamed_ = std::max(stringsNamed_, index + 1);
    if (!Reserve(col, row)) return;
    if (index >= static_cast<long long>(usedStrings_.size())) usedStrings_.resize(static_cast<std::size_t>(index) + 1);
    usedStrings_[static_cast<std::size_t>(index)] = 1;
    table_.SetPendingCell(col, row, static_cast<std::uint32_t>(index));
  }

  std::string BooleanText() const {
    if (!IsAscii(value_)) {
      const QString value = AsText(value_).trimmed();
      if (value == u"1" || value == u"true") return "TRUE";
      if (value == u"0" || value == u"false") return "FALSE";
      return value_;
    }
    const std::string_view value = TrimAscii(value_);
    if (value == "1" || value == "true") return "TRUE";
    if (value == "0" || value == "false") return "FALSE";
    return value_;
  }

  // The date format of a style index; none for styles the workbook does not
  // define (a sheet may refer to styles of a styles part it lacks). A format
  // is parsed when a cell first uses it.
  const XlsxDateFormat *DateFormatOf(std::string_view styleText) {
    long long style = 0;
    if (styleText.empty() || !ParseInt(styleText, 1LL << 40, style)) style = 0;
    if (style >= static_cast<long long>(book_.styleFormatIds.size())) return nullptr;
    if (styleSlots_.empty()) styleSlots_.assign(book_.styleFormatIds.size(), kUnparsed);
    int &slot = styleSlots_[static_cast<std::size_t>(style)];
    if (slot == kUnparsed) slot = SlotOfFormat(book_.styleFormatIds[static_cast<std::size_t>(style)]);
    return slot < 0 ? nullptr : &dateFormats_[static_cast<std::size_t>(slot)];
  }

  // Styles that share a format share its parse.
  int SlotOfFormat(int id) {
    const auto known = slotOfFormat_.find(id);
    if (known != slotOfFormat_.end()) return known->second;
    std::optional<XlsxDateFormat> format;
    const auto custom = book_.customCodes.find(id);
    if (custom != book_.customCodes.end()) format = XlsxDateFormat::Parse(custom->second);
    else if (const char *code = BuiltInDateCode(id)) format = XlsxDateFormat::Parse(code);
    int slot = kNoDate;
    if (format) {
      slot = static_cast<int>(dateFormats_.size());
      dateFormats_.push_back(std::move(*format));
    }
    slotOfFormat_.emplace(id, slot);
    return slot;
  }

  void Store(int col, int row, std::string_view text) {
    if (Reserve(col, row)) table_.SetCell(col, row, text);
  }

  // Makes room for a non-empty cell; false when it lies beyond the cap.
  bool Reserve(int col, int row) {
    // A capped file is refused as too wide, so its far cells add no rows.
    if (col >= kLoadColumnCap) {
      capped_ = true;
      return false;
    }
    if (row >= table_.RowCount()) table_.SetRowCount(row + 1);
    if (col >= table_.ColCount()) table_.SetColCount(col + 1);
    return true;
  }


  static constexpr int kUnparsed = -2;
  static constexpr int kNoDate = -1;

  const Workbook &book_;
  const char separator_;
  std::vector<int> styleSlots_;  // per style: its date format, kNoDate or kUnparsed
  std::map<int, int> slotOfFormat_;
  std::deque<XlsxDateFormat> dateFormats_;
  CellTable table_;
  bool capped_ = false;
  std::string value_;
  std::string inline_;
  std::string scratch_;
  // Per shared string: whether a cell in the table names it; and how many
  // strings the part must hold for every cell that names one.
  std::vector<std::uint8_t> usedStrings_;
  long long stringsNamed_ = 0;
};

}  // namespace

void ReadXlsxFile(const std::string &fileName, CellTable &grid, char decimalSeparator) {
  XlsxArchive archive(fileName);
  Workbook book;
  std::string sharedStringsPart;
  std::string stylesPart;
  ReadWorkbookPart(archive, book, sharedStringsPart, stylesPart);
  ReadStyles(archive, stylesPart, book);
  grid = SheetLoader(book, decimalSeparator).Load(archive, sharedStringsPart);
}
