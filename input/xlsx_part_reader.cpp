/*
 * Opens the workbook's zip archive and streams one part's XML through a QXmlStreamReader. Next
 * pulls tokens, and whenever the parser runs out of data it calls Feed. Feed inflates the next 64
 * KiB chunk, counts it against the byte limit, checks it with ConstructGuard and only then hands
 * it to the parser. Next tracks element depth and sets done_ when the root closes, so later calls
 * return EndDocument without reading. Every failure throws FileReadError through FailXlsx.
 */
#include "xlsx_part_reader.h"

#include <QByteArray>

#include <string_view>
#include <utility>

#include "read_error.h"
#include "read_pump.h"

namespace {
constexpr zip_uint64_t kChunkSize = 64 * 1024;
}

void FailXlsx(const std::string &why) { throw FileReadError(why); }

XlsxArchive::XlsxArchive(const std::string &fileName) {
  int code = 0;
  zip_ = zip_open(fileName.c_str(), ZIP_RDONLY, &code);
  if (!zip_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    FailXlsx("Cannot open the workbook: " + message);
  }
}

XlsxArchive::~XlsxArchive() { zip_discard(zip_); }

zip_int64_t XlsxArchive::Find(const std::string &name) const {
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  // The exact name is tried first, so it wins over a part whose name differs only in case.
  if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  return index;
}

XlsxPartReader::XlsxPartReader(const XlsxArchive &archive, zip_int64_t index, std::string name)
    : name_(std::move(name)) {
  file_ = zip_fopen_index(archive.Handle(), static_cast<zip_uint64_t>(index), 0);
  if (!file_) FailXlsx("Cannot read " + name_ + ": " + zip_error_strerror(zip_get_error(archive.Handle())));
}

XlsxPartReader::~XlsxPartReader() { zip_fclose(file_); }

QXmlStreamReader::TokenType XlsxPartReader::Next() {
  if (done_) return QXmlStreamReader::EndDocument;
  for (;;) {
    const QXmlStreamReader::TokenType type = xml_.readNext();
    switch (type) {
      case QXmlStreamReader::StartElement:
        if (++depth_ > kMaxDepth) FailXlsx("Malformed " + name_ + ": elements nested deeper than any workbook's");
        return type;
      case QXmlStreamReader::EndElement:
        // Depth back at 0 means the root has closed; anything after it is never fed or parsed.
        if (--depth_ == 0) done_ = true;
        return type;
      case QXmlStreamReader::EndDocument:
        done_ = true;
        return type;
      case QXmlStreamReader::Invalid:
        // This error only means the fed data ran out, so more is fed and the read retried; once
        // eof_ is set it means the part really ends early.
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
          Feed();
          continue;
        }
        FailXlsx("Malformed " + name_ + ": " + xml_.errorString().toStdString());
      default:
        return type;
    }
  }
}

void XlsxPartReader::Skip() {
  // Runs until depth falls below the started element's, so it stops just after that element's
  // EndElement; Expect throws on EndDocument, which done_ would otherwise return forever.
  const int depth = depth_;
  while (depth_ >= depth) Expect(Next());
}

void XlsxPartReader::Expect(QXmlStreamReader::TokenType type) const {
  if (type == QXmlStreamReader::EndDocument) FailXlsx("Malformed " + name_);
}

bool XlsxPartReader::ConstructGuard::Scan(const char *data, size_t n) {
  static constexpr std::string_view kCommentOpening = "!--";
  static constexpr std::string_view kCdataOpening = "![CDATA[";
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    // run_ counts the bytes since the last '<' and carries over between chunks.
    ++run_;
    if (mode_ == kMarkup) {
      if (c == '<') {  // a new tag, or the end of a text
        run_ = 1;
        opening_.assign(1, c);
        continue;
      }
      if (opening_.empty()) {
        if (run_ > kMaxConstructBytes) return false;
        continue;
      }
      opening_ += c;
      const std::string_view after = std::string_view(opening_).substr(1);
      if (after == kCommentOpening || after == kCdataOpening) {
        mode_ = after == kCommentOpening ? kComment : kCdata;
        closing_.clear();
        opening_.clear();
      } else if (kCommentOpening.substr(0, after.size()) != after && kCdataOpening.substr(0, after.size()) != after) {
        opening_.clear();
      }
    } else {
      // Inside a comment or CDATA a '<' is text: the section is one construct.
      closing_ += c;
      // Only the last three bytes are kept, so a closer split across two chunks is still matched.
      if (closing_.size() > 3) closing_.erase(0, closing_.size() - 3);
      if ((mode_ == kComment && closing_ == "-->") || (mode_ == kCdata && closing_ == "]]>")) {
        mode_ = kMarkup;
        // The byte after the closer starts a new construct count.
        run_ = 0;
      }
    }
    if (run_ > kMaxConstructBytes) return false;
  }
  return true;
}

void XlsxPartReader::Feed() {
  PumpWhileReading();
  buffer_.resize(kChunkSize);
  const zip_int64_t got = zip_fread(file_, buffer_.data(), kChunkSize);
  if (got < 0) FailXlsx("Cannot read " + name_ + ": " + zip_error_strerror(zip_file_get_error(file_)));
  if (got == 0) {
    // Setting eof_ makes the next premature-end error in Next a failure rather than a request for
    // more data.
    eof_ = true;
    return;
  }
  bytesRead_ += got;
  // Checked on inflated bytes before the parser sees them; a negative limit means none.
  if (byteLimit_ >= 0 && bytesRead_ > byteLimit_) FailXlsx(name_ + " is larger than any workbook needs");
  if (!guard_.Scan(buffer_.data(), static_cast<size_t>(got)))
    FailXlsx("Malformed " + name_ + ": a text or tag longer than any workbook needs");
  xml_.addData(QByteArray(buffer_.data(), static_cast<qsizetype>(got)));
}
