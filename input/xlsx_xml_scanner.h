#pragma once

#include <zip.h>

#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx_part_reader.h"

// Pulls the XML tokens of a large workbook part (the sheet, the shared
// strings) as UTF-8 views into its inflated bytes: no copy and no conversion
// per cell, which the general parser spends most of a big read on. It takes
// what well-formed parts hold (elements, attributes, the predefined entities
// and character references, comments, processing instructions, CDATA) and
// fails the read as malformed on anything else, a document type declaration
// included. A part in UTF-16 is converted to UTF-8 as it is read.
class XlsxXmlScanner {
 public:
  enum Token { kStartElement, kEndElement, kCharacters, kEndDocument };

  XlsxXmlScanner(const XlsxArchive &archive, zip_int64_t index, std::string name);
  ~XlsxXmlScanner();
  XlsxXmlScanner(const XlsxXmlScanner &) = delete;
  XlsxXmlScanner &operator=(const XlsxXmlScanner &) = delete;

  // The next token. Once the root element has closed this is kEndDocument;
  // what follows the root is not read.
  Token Next();

  // Depth of the current element: 1 for the root while inside it.
  int Depth() const { return depth_; }
  // The local name of the element that just started or ended.
  std::string_view Name() const { return nameView_; }
  // The character data of a kCharacters token, entities resolved and line
  // ends normalised.
  std::string_view Text() const { return text_; }
  // Of the element that just started: the value of the attribute with this
  // qualified name, entities resolved and blanks normalised; false when it
  // has none. Valid until the next token.
  bool Attribute(std::string_view qualifiedName, std::string &value) const;
  // The raw value when it needs no decoding (the common case), else the
  // decoded one in `scratch`; empty when absent.
  std::string_view AttributeView(std::string_view qualifiedName, std::string &scratch) const;

  // The most elements, comments and processing instructions a part may
  // hold: far more than a sheet of the most cells the table takes (two or
  // three elements a cell), and few enough that a part of nothing but empty
  // elements, tiny when compressed, is refused within a second or two
  // instead of being read for minutes.
  static constexpr long long kMaxItems = 64'000'000;

  // After a kStartElement: skips to its end.
  void Skip();
  // After a kStartElement: all its character data, appended to `out`. A
  // text growing past `limit` UTF-16 units fails the read.
  void ReadText(std::string &out, long long limit);
  // After a kStartElement of a rich text (<si>, <is>): the texts of its <t>
  // elements, runs included, phonetic guides (<rPh>) left out.
  void ReadRichText(std::string &out, long long limit);

 private:
  struct Attr {
    std::size_t name, nameLength, value, valueLength;  // offsets into buffer_
    bool plain;                                         // no entity, no blank to normalise
  };
  struct Scope {
    std::string qualified;       // the name as written, for the end tag
    std::size_t localStart = 0;  // where the local name starts in it
    std::size_t prefixes = 0;    // prefix declarations in force before it
  };

  [[noreturn]] void Fail(const std::string &why) const;
  void Expect(Token type) const;
  void AppendChecked(std::string &out, std::string_view text, long long limit) const;

  // Makes at least `n` bytes from pos_ available; false at the end of the part.
  bool Ensure(std::size_t n);
  // More bytes behind end_, the construct in hand moved to the front; false
  // at the end of the part. Fails once that construct passes the limit.
  bool Refill();
  void Start();
  void Append(const char *data, std::size_t n);
  void AppendDecoded(const char *data, std::size_t n);
  std::size_t ValidPrefix(const char *data, std::size_t n);

  // Each returns false when the construct runs past the buffered bytes.
  bool ScanStartTag(std::size_t &consumed);
  bool ScanEndTag(std::size_t &consumed);
  bool FindTerminator(std::size_t from, std::string_view terminator, std::size_t &after) const;
  Token StartElement();
  Token EndElement();
  void ScanText();
  // At "<!" or "<?" in the content: true when it was CDATA (then text_ is set).
  bool ScanMarkup();
  void Prolog();
  void CheckDeclaration(std::string_view text) const;
  void DecodeInto(std::string_view raw, std::string &out, bool attribute) const;
  void CheckName(std::string_view name) const;
  bool PrefixDeclared(std::string_view prefix) const;

  std::string partName_;  // for messages
  zip_file_t *file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;

  // Input in another encoding than UTF-8 goes through this decoder.
  std::optional<QStringDecoder> decoder_;
  bool transcode_ = false;
  bool started_ = false;
  // UTF-8 validation state across chunks.
  int pendingBytes_ = 0;
  char pending_[4] = {};
  // Of a decoded piece: the first half of a pair the piece's end cut off.
  char16_t highSurrogate_ = 0;
  // Why the bytes from end_ on were refused; reported when a token needs them.
  const char *bad_ = nullptr;

  std::vector<Scope> scopes_;  // open elements
  std::vector<std::string> prefixes_;  // declared namespace prefixes, innermost last
  std::vector<Attr> attrs_;
  int depth_ = 0;
  long long items_ = 0;  // elements, comments and processing instructions so far
  bool selfClosing_ = false;
  bool done_ = false;
  std::string_view nameView_;
  std::string_view text_;
  std::string decoded_;
};

// Tests lower the item limit so that a part beyond it stays small; 0
// restores kMaxItems.
void SetXlsxItemLimitForTests(long long limit);
