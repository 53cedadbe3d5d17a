#include "xlsx_reader.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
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
  std::vector<std::string> sharedStrings;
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

void ReadSharedStrings(const XlsxArchive &archive, const std::string &partName, Workbook &book) {
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) return;
  XlsxPartReader reader(archive, index, partName);
  QString text;
  long long stringBytes = 0;
  for (auto type = reader.Next(); type != QXmlStreamReader::EndDocument; type = reader.Next()) {
    if (type != QXmlStreamReader::StartElement || reader.Name() != u"si") continue;
    text.resize(0);
    reader.ReadRichText(text, kMaxEscapedChars);
    book.sharedStrings.push_back(CellString(text));
    // A table of strings no sheet of this size could use is a broken or
    // hostile file, refused before it exhausts the memory: the strings get
    // the text budget of a table with as many cells.
    const auto count = static_cast<long long>(book.sharedStrings.size());
    stringBytes += static_cast<long long>(book.sharedStrings.back().size());
    if (count > kMaxCells || stringBytes > kTextBudgetFloor + kTextBytesPerCell * count)
      FailXlsx("The shared strings are too large");
  }
}

// The styles part holds the number format of each cell style; only what a
// cell uses is parsed, when a cell first uses it (see SheetLoader).
void ReadStyles(const XlsxArchive &archive, const std::string &partName, Workbook &book) {
  const zip_int64_t index = archive.Find(partName);
  if (index < 0) return;
  XlsxPartReader reader(archive, index, partName);
  // However it is made up, a styles part beyond this is no workbook's.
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

class SheetLoader {
 public:
  SheetLoader(const Workbook &book, char decimalSeparator) : book_(book), separator_(decimalSeparator) {}

  CellTable Load(const XlsxArchive &archive) {
    const zip_int64_t index = archive.Find(book_.sheetPart);
    if (index < 0) FailXlsx("The sheet part " + book_.sheetPart + " is missing");
    XlsxPartReader reader(archive, index, book_.sheetPart);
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
  void ReadSheetData(XlsxPartReader &reader) {
    const int depth = reader.Depth();
    int row = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) FailXlsx("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"row") {
        const QStringView r = reader.Attributes().value(QLatin1String("r"));
        long long number = 0;
        if (r.isEmpty()) number = row + 2;
        else if (!ParseInt(r, kSheetRowLimit, number) || number < 1) FailXlsx("Bad row number in the sheet");
        if (number > kSheetRowLimit) FailXlsx("Too many rows in the sheet");
        row = static_cast<int>(number - 1);
        ReadRow(reader, row);
      } else {
        reader.Skip();
      }
    }
  }

  void ReadRow(XlsxPartReader &reader, int row) {
    const int depth = reader.Depth();
    int col = -1;
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) FailXlsx("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"c") {
        int cellRow = row;
        CellKind kind;
        const XlsxDateFormat *dateFormat;
        {
          // Taken out before the next token, so that the parser's buffers
          // are not shared (and copied) while the cell is read.
          const auto attributes = reader.Attributes();
          const QStringView ref = attributes.value(QLatin1String("r"));
          if (ref.isEmpty()) {
            if (++col >= kSheetColumnLimit) FailXlsx("Too many columns in the sheet");
          } else if (!ParseCellReference(ref, col, cellRow)) {
            FailXlsx("Bad cell reference in the sheet");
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

  void ReadCell(XlsxPartReader &reader, CellKind kind, const XlsxDateFormat *dateFormat, int col, int row) {
    value_.resize(0);
    inline_.resize(0);
    bool hasValue = false;
    bool hasInline = false;
    const int depth = reader.Depth();
    while (reader.Depth() >= depth) {
      const auto type = reader.Next();
      if (type == QXmlStreamReader::EndDocument) FailXlsx("Malformed sheet");
      if (type != QXmlStreamReader::StartElement) continue;
      if (reader.Depth() == depth + 1 && reader.Name() == u"v") {
        hasValue = true;
        reader.ReadText(value_, kMaxEscapedChars);
      } else if (reader.Depth() == depth + 1 && reader.Name() == u"is") {
        hasInline = true;
        reader.ReadRichText(inline_, kMaxEscapedChars);
      } else {
        reader.Skip();  // formula text, extensions
      }
    }
    if (!hasValue && !hasInline) return;
    std::string text = CellText(kind, dateFormat, hasValue, hasInline);
    if (!text.empty()) Store(col, row, std::move(text));
  }

  std::string CellText(CellKind kind, const XlsxDateFormat *dateFormat, bool hasValue, bool hasInline) const {
    if (!hasValue) return CellString(inline_);
    switch (kind) {
      case CellKind::kNumber:
        return NumberText(dateFormat);
      case CellKind::kShared:
        return SharedText();
      case CellKind::kInline:
        return CellString(hasInline ? inline_ : value_);
      case CellKind::kBoolean:
        return BooleanText();
      case CellKind::kStored:
        break;
    }
    return value_.toStdString();
  }

  std::string NumberText(const XlsxDateFormat *dateFormat) const {
    double number = 0;
    if (!ParseNumber(value_, number)) return value_.toStdString();
    if (dateFormat)
      if (auto date = dateFormat->Render(number, book_.date1904)) return std::move(*date);
    return NumberCellText(number, separator_);
  }

  std::string SharedText() const {
    if (value_.trimmed().isEmpty()) return {};
    long long index = 0;
    if (!ParseInt(value_, 1LL << 40, index) || index >= static_cast<long long>(book_.sharedStrings.size()))
      FailXlsx("Shared string index out of range");
    return book_.sharedStrings[static_cast<std::size_t>(index)];
  }

  std::string BooleanText() const {
    const QString value = value_.trimmed();
    if (value == u"1" || value == u"true") return "TRUE";
    if (value == u"0" || value == u"false") return "FALSE";
    return value_.toStdString();
  }

  // The date format of a style index; none for styles the workbook does not
  // define (a sheet may refer to styles of a styles part it lacks). A format
  // is parsed when a cell first uses it.
  const XlsxDateFormat *DateFormatOf(QStringView styleText) {
    long long style = 0;
    if (styleText.isEmpty() || !ParseInt(styleText, 1LL << 40, style)) style = 0;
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

  static constexpr int kUnparsed = -2;
  static constexpr int kNoDate = -1;

  const Workbook &book_;
  const char separator_;
  std::vector<int> styleSlots_;  // per style: its date format, kNoDate or kUnparsed
  std::map<int, int> slotOfFormat_;
  std::deque<XlsxDateFormat> dateFormats_;
  CellTable table_;
  int lastRow_ = -1;
  bool capped_ = false;
  QString value_;
  QString inline_;
};

}  // namespace

void ReadXlsxFile(const std::string &fileName, CellTable &grid, char decimalSeparator) {
  XlsxArchive archive(fileName);
  Workbook book;
  std::string sharedStringsPart;
  std::string stylesPart;
  ReadWorkbookPart(archive, book, sharedStringsPart, stylesPart);
  ReadSharedStrings(archive, sharedStringsPart, book);
  ReadStyles(archive, stylesPart, book);
  grid = SheetLoader(book, decimalSeparator).Load(archive);
}
