#pragma once

#include <zip.h>

#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <string>
#include <vector>

// The package layer of an xlsx workbook: the zip archive and the XML tokens
// of its parts. Every failure is a FileReadError.

[[noreturn]] void FailXlsx(const std::string &why);

class XlsxArchive {
 public:
  explicit XlsxArchive(const std::string &fileName);
  ~XlsxArchive();
  XlsxArchive(const XlsxArchive &) = delete;
  XlsxArchive &operator=(const XlsxArchive &) = delete;

  zip_t *Handle() const { return zip_; }

  // Index of a part, or -1; part names are matched without regard to case
  // when the exact name is absent, as Office does.
  zip_int64_t Find(const std::string &name) const;

 private:
  zip_t *zip_ = nullptr;
};

// Pulls the XML tokens of one part, feeding the parser chunk by chunk while
// the part is decompressed, so a huge sheet is never held in memory whole.
class XlsxPartReader {
 public:
  XlsxPartReader(const XlsxArchive &archive, zip_int64_t index, std::string name);
  ~XlsxPartReader();
  XlsxPartReader(const XlsxPartReader &) = delete;
  XlsxPartReader &operator=(const XlsxPartReader &) = delete;

  // The next token. Once the root element has closed this is EndDocument: the
  // parser cannot tell the end of fed data from the end of the part.
  QXmlStreamReader::TokenType Next();

  // Depth of the current element: 1 for the root while inside it.
  int Depth() const { return depth_; }
  QStringView Name() const { return xml_.name(); }
  QStringView Text() const { return xml_.text(); }
  QXmlStreamAttributes Attributes() const { return xml_.attributes(); }

  // A part that inflates to more than this many bytes fails the read. The
  // small parts (workbook, relationships, styles) are held to the text
  // budget's floor: however they are made up, more is no workbook's.
  void SetByteLimit(long long bytes) { byteLimit_ = bytes; }

  // After a StartElement: skips to its end.
  void Skip();

  // The XML parser holds a whole text, tag, comment or CDATA section in
  // memory before it reports any of it; one longer than this many bytes
  // (far beyond the longest cell text, however escaped) fails the read.
  static constexpr long long kMaxConstructBytes = 1 << 20;
  // Workbook parts nest a dozen elements deep; the parsers keep a record
  // per open element, so a part nested deeper than this fails the read.
  static constexpr int kMaxDepth = 4096;

 private:
  // Watches the bytes before they reach the parser.
  class ConstructGuard {
   public:
    // False once a construct runs past kMaxConstructBytes.
    bool Scan(const char *data, size_t n);

   private:
    enum Mode { kMarkup, kComment, kCdata };
    Mode mode_ = kMarkup;
    long long run_ = 0;    // bytes of the construct in hand
    std::string opening_;  // what follows a '<', while it may open a comment or CDATA
    std::string closing_;  // the last bytes inside a comment or CDATA
  };

  void Expect(QXmlStreamReader::TokenType type) const;
  void Feed();

  std::string name_;
  zip_file_t *file_ = nullptr;
  QXmlStreamReader xml_;
  std::vector<char> buffer_;
  ConstructGuard guard_;
  long long bytesRead_ = 0;
  long long byteLimit_ = -1;  // none
  int depth_ = 0;
  bool eof_ = false;
  bool done_ = false;
};
