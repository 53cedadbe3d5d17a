/*
 * Builds xlsx workbooks for tests as lists of named XML parts and packs them into a zip archive
 * with libzip. BookParts turns a Book into content types, package and workbook relationships, the
 * workbook, optional styles, one worksheet per sheet and optional shared strings. The relationship
 * ids it writes in the workbook (rIdSheet1, rIdSheet2, …) must match those in workbook.xml.rels,
 * and sheet i is always numbered i + 1 in all three places. CellXml, RowXml, TextTableSheetData
 * and ColumnName build the sheetData text a Sheet carries. WriteBook chains BookParts into
 * WriteZip, and WriteNumericXlsx assembles its rows in one string before taking the same path.
 */
#include "input/xlsx_writer.h"

#include <zip.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace xlsx_test {
namespace {

constexpr const char *kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// std::to_chars with no format writes the shortest text that reads back as the same double, for
// example 0.1 as "0.1". The text has no terminator, so only buf up to result.ptr is appended.
void AppendDouble(std::string &out, double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// The character filter rejects texts that std::from_chars would otherwise accept, such as "inf" or
// "nan". The end-pointer check rejects partial reads: "1-2" parses as 1 and stops before the '-',
// so it is not a number. A leading '+' passes the filter, but from_chars does not accept it, so
// "+1" is not a number either.
bool IsNumber(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return false;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// afterRoot is appended after </worksheet>, so a test can place extra bytes after the document's
// root element.
std::string SheetXml(const std::string &sheetData, const std::string &afterRoot = {}) {
  return std::string(kXmlHeader) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
         "\"><sheetData>" + sheetData + "</sheetData></worksheet>" + afterRoot;
}

}  // namespace

// ZIP_TRUNCATE replaces any existing file of that name. Nothing is written to disk until zip_close
// succeeds.
void WriteZip(const std::string &fileName, const std::vector<Part> &parts) {
  int code = 0;
  zip_t *zip = zip_open(fileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) throw std::runtime_error("cannot create " + fileName);
  for (const auto &[name, contents] : parts) {
    // The source is created with freep = 1, so libzip owns this buffer and releases it with
    // free(). The buffer therefore comes from malloc and must outlive the loop, because the data
    // is read at zip_close. The extra byte keeps the request non-zero for an empty part.
    void *copy = std::malloc(contents.size() + 1);
    std::memcpy(copy, contents.data(), contents.size());
    zip_source_t *source = zip_source_buffer(zip, copy, contents.size(), 1);
    // When the source was not created, it never took the buffer, so the buffer is freed here.
    // zip_discard then drops the archive without writing it.
    if (!source) {
      std::free(copy);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
    // With ZIP_FL_OVERWRITE, a repeated name replaces the earlier entry instead of failing.
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A failed zip_file_add leaves the source with the caller, so it must be freed here.
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
    // Deflate at level 1 keeps large benchmark files quick to write.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  // A failed zip_close leaves the handle open, so it still has to be discarded.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw std::runtime_error("cannot write " + fileName);
  }
}

std::vector<Part> BookParts(const Book &book) {
  std::vector<Part> parts;
  // This flag controls three things together: the content-type override, the workbook relationship
  // and the sharedStrings part. Setting only one of them would leave a reference without its part.
  const bool shared = !book.sharedStrings.empty();

  std::string types = std::string(kXmlHeader) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" "
                      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // The numbering i + 1 here must match the workbook's sheetId and r:id values, the relationship
  // targets and the part names added further down.
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  if (book.stylesPart)
    types += "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  if (shared)
    types += "<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  types += "</Types>";
  parts.emplace_back("[Content_Types].xml", types);

  parts.emplace_back("_rels/.rels", std::string(kXmlHeader) + "<Relationships xmlns=\"" + kPackageRelNs +
                                        "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");

  std::string workbook = std::string(kXmlHeader) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">";
  if (book.date1904) workbook += "<workbookPr date1904=\"1\"/>";
  // With the default of -1, no bookViews element is written.
  if (book.activeTab >= 0)
    workbook += "<bookViews><workbookView activeTab=\"" + std::to_string(book.activeTab) + "\"/></bookViews>";
  workbook += "<sheets>";
  // The sheet name is escaped because it goes inside a double-quoted attribute. The r:id value
  // pairs with the rIdSheet Id in workbook.xml.rels.
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    workbook += "<sheet name=\"" + XmlEscape(book.sheets[i].name) + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"rIdSheet" + std::to_string(i + 1) + "\"/>";
  workbook += "</sheets></workbook>";
  parts.emplace_back("xl/workbook.xml", workbook);

  std::string rels = std::string(kXmlHeader) + "<Relationships xmlns=\"" + kPackageRelNs + "\">";
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    rels += "<Relationship Id=\"rIdSheet" + std::to_string(i + 1) + "\" Type=\"" + kRelNs +
            "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
  if (book.stylesPart)
    rels += std::string("<Relationship Id=\"rIdStyles\" Type=\"") + kRelNs + "/styles\" Target=\"styles.xml\"/>";
  if (shared)
    rels += std::string("<Relationship Id=\"rIdStrings\" Type=\"") + kRelNs +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  rels += "</Relationships>";
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels);

  if (book.stylesPart) {
    std::string styles = std::string(kXmlHeader) + "<styleSheet xmlns=\"" + kMainNs + "\">";
    if (!book.numFmts.empty()) {
      styles += "<numFmts count=\"" + std::to_string(book.numFmts.size()) + "\">";
      for (const auto &[id, code] : book.numFmts)
        styles += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + XmlEscape(code) + "\"/>";
      styles += "</numFmts>";
    }
    // There is exactly one font, one fill, one border and one cell style, so every xf below refers
    // to index 0 of each.
    styles +=
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    // A cell's s attribute indexes this list, and each entry holds only a number format id. The
    // default {0} gives a single General style at index 0. For example, cellXfs {0, 14} lets s="1"
    // select format 14.
    styles += "<cellXfs count=\"" + std::to_string(book.cellXfs.size()) + "\">";
    for (int id : book.cellXfs)
      styles += "<xf numFmtId=\"" + std::to_string(id) +
                "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    styles += "</cellXfs></styleSheet>";
    parts.emplace_back("xl/styles.xml", styles);
  }

  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", SheetXml(book.sheets[i].sheetData, book.sheets[i].afterRoot));

  // count and uniqueCount are both the number of entries, so each entry is treated as used once.
  if (shared) {
    std::string strings = std::string(kXmlHeader) + "<sst xmlns=\"" + kMainNs + "\" count=\"" +
                          std::to_string(book.sharedStrings.size()) + "\" uniqueCount=\"" +
                          std::to_string(book.sharedStrings.size()) + "\">";
    // Each entry is inserted unescaped because it is already the XML inside <si>.
    for (const auto &si : book.sharedStrings) strings += "<si>" + si + "</si>";
    strings += "</sst>";
    parts.emplace_back("xl/sharedStrings.xml", strings);
  }
  return parts;
}

void WriteBook(const std::string &fileName, const Book &book) { WriteZip(fileName, BookParts(book)); }

// Only the four characters that matter in element text and double-quoted attributes are replaced.
// The reserve assumes most text passes through unchanged.
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CellXml(std::string_view ref, std::string_view value, std::string_view type, int style,
                    std::string_view formula) {
  std::string out = "<c";
  if (!ref.empty()) out += " r=\"" + std::string(ref) + "\"";
  if (!type.empty()) out += " t=\"" + std::string(type) + "\"";
  if (style >= 0) out += " s=\"" + std::to_string(style) + "\"";
  out += ">";
  if (!formula.empty()) out += "<f>" + XmlEscape(formula) + "</f>";
  // An inlineStr cell always gets an <is> element, even for empty text. xml:space="preserve" keeps
  // leading and trailing spaces. Any other type gets <v> only when the value is non-empty.
  if (type == "inlineStr") out += "<is><t xml:space=\"preserve\">" + XmlEscape(value) + "</t></is>";
  else if (!value.empty()) out += "<v>" + XmlEscape(value) + "</v>";
  out += "</c>";
  return out;
}

std::string RowXml(int number, std::string_view cells) {
  // The r attribute is written only for a positive number, so 0 or a negative number gives a bare
  // <row>.
  std::string out = number > 0 ? "<row r=\"" + std::to_string(number) + "\">" : std::string("<row>");
  out += cells;
  out += "</row>";
  return out;
}

// For example, {{"a", "", "3"}} gives an inline string "a" in A1, no B1 cell, and the number 3 in
// C1. A row with only empty texts still produces an empty <row r="…">.
std::string TextTableSheetData(const std::vector<std::vector<std::string>> &rows) {
  std::string data;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string cells;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string &text = rows[r][c];
      if (text.empty()) continue;
      const std::string ref = ColumnName(static_cast<int>(c)) + std::to_string(r + 1);
      cells += IsNumber(text) ? CellXml(ref, text) : CellXml(ref, text, "inlineStr");
    }
    data += RowXml(static_cast<int>(r + 1), cells);
  }
  return data;
}

std::string ColumnName(int col) {
  std::string name;
  // This is bijective base 26, built from the last letter backwards. For col 27, n = 28: the first
  // step gives 'B' and then n = 1; the next gives 'A' and then n = 0, so the result is "AB". For
  // col 25, n = 26 gives "Z" alone. A negative col gives an empty name.
  for (int n = col + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

void WriteNumericXlsx(const std::string &fileName, const std::vector<std::string> &names,
                       const std::vector<std::vector<double>> &columns) {
  std::vector<std::string> letters;
  for (std::size_t c = 0; c < names.size(); ++c) letters.push_back(ColumnName(static_cast<int>(c)));
  // The row count comes from the first column. Each column must hold at least that many values,
  // and letters has one entry per name, so there must be no more columns than names.
  const std::size_t rows = columns.empty() ? 0 : columns[0].size();

  std::string data;
  // The reserve allows about 40 bytes per cell, header row included, to avoid regrowing the string
  // for large tables.
  data.reserve((rows + 1) * names.size() * 40);
  data += "<row r=\"1\">";
  for (std::size_t c = 0; c < names.size(); ++c)
    data += CellXml(letters[c] + "1", names[c], "inlineStr");
  data += "</row>";
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string number = std::to_string(r + 2);
    data += "<row r=\"";
    data += number;
    data += "\">";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      data += "<c r=\"";
      data += letters[c];
      data += number;
      data += "\"><v>";
      AppendDouble(data, columns[c][r]);
      data += "</v></c>";
    }
    data += "</row>";
  }

  // A default Book has one sheet named Sheet1, a styles part with a single General style and no
  // shared strings. Only the sheet data is replaced.
  Book book;
  book.sheets[0].sheetData = std::move(data);
  WriteBook(fileName, book);
}

}  // namespace xlsx_test
