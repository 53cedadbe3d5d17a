#include "xls_reader.h"

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>

#include "number_text.h"
#include "read_error.h"
#include "xls_window_record.h"

// FreeXL crashes on some damaged files (a sheet with a second, larger
// DIMENSIONS record leaves its cell array shorter than its claimed size, and
// freeing it runs off the end), leaks on others, and can spin for a long time
// on absurd date serials. So the workbook is read in a forked child process
// that only calls FreeXL and streams the cells back through a pipe; a crash or
// a stall there becomes a FileReadError here, and its leaks end with it.

namespace {

// A sheet read that takes longer than this is given up; a full BIFF8 sheet
// (65536 x 256 cells) reads in a few seconds.
constexpr int kTimeoutSeconds = 120;

// FreeXL refuses to allocate more than 256 MiB of 16-byte cells, so a sheet
// that claims more has inconsistent dimensions.
constexpr uint64_t kMaxSheetCells = uint64_t{1} << 24;

// Messages from the child, each a tag byte and its fields (host byte order:
// both ends are the same program).
constexpr char kMsgCell = 'C';   // row, column, text length, text
constexpr char kMsgWide = 'W';   // row of a value at a column >= kLoadColumnCap
constexpr char kMsgError = 'E';  // reason length, reason
constexpr char kMsgDone = 'K';

constexpr uint32_t kMaxMessageText = 1u << 28;

// ---------------------------------------------------------------- the child

class PipeWriter {
 public:
  explicit PipeWriter(int fd) : fd_(fd) {}

  void Cell(uint32_t row, uint32_t col, const std::string &text) {
    buf_ += kMsgCell;
    Put(row);
    Put(col);
    Put(static_cast<uint32_t>(text.size()));
    buf_ += text;
    if (buf_.size() >= 1 << 16) Flush();
  }
  void Wide(uint32_t row) {
    buf_ += kMsgWide;
    Put(row);
  }
  void Error(const std::string &reason) {
    buf_ += kMsgError;
    Put(static_cast<uint32_t>(reason.size()));
    buf_ += reason;
  }
  void Done() { buf_ += kMsgDone; }

  void Flush() {
    size_t at = 0;
    while (at < buf_.size()) {
      const ssize_t n = write(fd_, buf_.data() + at, buf_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);  // the parent has gone
      at += static_cast<size_t>(n);
    }
    buf_.clear();
  }

 private:
  void Put(uint32_t v) { buf_.append(reinterpret_cast<const char *>(&v), sizeof v); }

  int fd_;
  std::string buf_;
};

std::string OpenErrorText(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
      return "The file cannot be opened.";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "The file is not an Excel 97-2003 workbook.";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "The workbook is too large or damaged.";
    default:
      return "The workbook is damaged (FreeXL error " + std::to_string(rc) + ").";
  }
}

std::optional<XlsWorkbookWindow> WindowOfFile(const std::string &fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadXlsWorkbookWindow(bytes);
}

// The FreeXL index of the sheet that was active when the workbook was saved:
// found by name (FreeXL lists every BOUNDSHEET, charts included, in tab
// order, so the position is the fallback when names differ only by
// encoding). A chart sheet left active gives the first worksheet. Anything
// missing or out of range gives sheet 0.
unsigned short ActiveSheetIndex(const void *handle, unsigned int sheetCount,
                                const std::optional<XlsWorkbookWindow> &window) {
  if (!window) return 0;
  const auto &tabs = window->tabs;
  int tab = window->activeTab;
  if (tab < 0 || tab >= static_cast<int>(tabs.size())) return 0;
  if (!tabs[tab].isWorksheet) {
    tab = -1;
    for (size_t i = 0; i < tabs.size() && tab < 0; ++i)
      if (tabs[i].isWorksheet) tab = static_cast<int>(i);
    if (tab < 0) return 0;
  }
  for (unsigned int i = 0; i < sheetCount && i <= 0xFFFF; ++i) {
    const char *name = nullptr;
    if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK &&
        name != nullptr && tabs[tab].name == name)
      return static_cast<unsigned short>(i);
  }
  if (sheetCount == tabs.size()) return static_cast<unsigned short>(tab);
  return 0;
}

std::string CellText(const FreeXL_CellValue &v, char decimalSeparator) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      return NumberCellText(static_cast<double>(v.value.int_value), decimalSeparator);
    case FREEXL_CELL_DOUBLE:
      return NumberCellText(v.value.double_value, decimalSeparator);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return v.value.text_value != nullptr ? std::string(v.value.text_value) : std::string();
    default:  // FREEXL_CELL_NULL; formulas come back as NULL too
      return std::string();
  }
}

void ReadWorkbook(const std::string &fileName, char decimalSeparator, PipeWriter &out) {
  const std::optional<XlsWorkbookWindow> window = WindowOfFile(fileName);

  const void *handle = nullptr;
  const int rc = freexl_open(fileName.c_str(), &handle);
  if (rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    out.Error(OpenErrorText(rc));
    return;
  }
  if (handle == nullptr) {
    // FreeXL 1.0.6 answers an encrypted workbook (FILEPASS) this way.
    out.Error("The workbook is password protected or damaged.");
    return;
  }
  struct Closer {
    const void *&h;
    ~Closer() {
      if (h != nullptr) freexl_close(h);
    }
  } closer{handle};

  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info != FREEXL_BIFF_PLAIN) {
    out.Error("The workbook is password protected.");
    return;
  }
  unsigned int sheetCount = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK || sheetCount == 0) {
    out.Error("The workbook has no worksheet.");
    return;
  }
  unsigned short sheet = ActiveSheetIndex(handle, sheetCount, window);
  if (freexl_select_active_worksheet(handle, sheet) != FREEXL_OK) {
    sheet = 0;
    if (freexl_select_active_worksheet(handle, sheet) != FREEXL_OK) {
      out.Error("The workbook has no readable worksheet.");
      return;
    }
  }
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK ||
      static_cast<uint64_t>(rows) * cols > kMaxSheetCells) {
    out.Error("The workbook is damaged (bad sheet dimensions).");
    return;
  }
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned int c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      const int cellRc = freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &v);
      if (cellRc != FREEXL_OK) {
        // A sheet without cell storage (a chart, or a sheet with no cells)
        // refuses its very first cell: it is empty.
        if (cellRc == FREEXL_ILLEGAL_CELL_ROW_COL && r == 0 && c == 0) {
          r = rows;
          break;
        }
        out.Error("The workbook is damaged (FreeXL error " + std::to_string(cellRc) + ").");
        return;
      }
      const std::string text = CellText(v, decimalSeparator);
      if (text.empty()) continue;
      if (c >= static_cast<unsigned int>(kLoadColumnCap))
        out.Wide(r);
      else
        out.Cell(r, c, text);
    }
  }
  // Closed here, not by the guard, so that a crash while FreeXL frees a
  // damaged sheet still fails the read.
  freexl_close(handle);
  handle = nullptr;
  out.Done();
}

[[noreturn]] void RunChild(int fd, const std::string &fileName, char decimalSeparator) {
  PipeWriter out(fd);
  try {
    ReadWorkbook(fileName, decimalSeparator, out);
  } catch (const std::bad_alloc &) {
    out.Error("Not enough memory to read the workbook.");
  } catch (...) {
    out.Error("The workbook cannot be read.");
  }
  out.Flush();
  // No exit handlers or static destructors: they belong to the parent.
  _exit(0);
}

// --------------------------------------------------------------- the parent

class ChildProcess {
 public:
  ChildProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ~ChildProcess() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  int fd() const { return fd_; }

  // The child's wait status; -1 when it cannot be had (the child was reaped
  // by someone else).
  int Wait() {
    int status = -1;
    while (pid_ > 0) {
      const pid_t r = waitpid(pid_, &status, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) status = -1;
      pid_ = 0;
    }
    return status;
  }

 private:
  pid_t pid_;
  int fd_;
};

// Takes the child's messages apart as they come in.
class MessageReader {
 public:
  void Append(const char *data, size_t n) { buf_.append(data, n); }

  // Applies every complete message; false once a malformed one is seen.
  bool Apply(CellTable &table, bool &wide, bool &done, std::string &error) {
    for (;;) {
      if (at_ >= buf_.size()) break;
      const char tag = buf_[at_];
      if (tag == kMsgDone) {
        done = true;
        ++at_;
        continue;
      }
      if (tag == kMsgWide) {
        uint32_t row;
        if (!Peek(1, row)) break;
        GrowRows(table, row);
        wide = true;
        at_ += 1 + 4;
        continue;
      }
      if (tag == kMsgError) {
        uint32_t len;
        if (!Peek(1, len)) break;
        if (len > kMaxMessageText) return false;
        if (buf_.size() - at_ < 5 + static_cast<size_t>(len)) break;
        error.assign(buf_, at_ + 5, len);
        at_ += 5 + len;
        continue;
      }
      if (tag != kMsgCell) return false;
      uint32_t row, col, len;
      if (!Peek(1, row) || !Peek(5, col) || !Peek(9, len)) break;
      if (len > kMaxMessageText || col >= static_cast<uint32_t>(kLoadColumnCap)) return false;
      if (buf_.size() - at_ < 13 + static_cast<size_t>(len)) break;
      GrowRows(table, row);
      if (static_cast<int>(col) >= table.ColCount()) table.SetColCount(static_cast<int>(col) + 1);
      table.SetCell(static_cast<int>(col), static_cast<int>(row), buf_.substr(at_ + 13, len));
      at_ += 13 + len;
    }
    if (at_ > (1 << 20) || at_ == buf_.size()) {
      buf_.erase(0, at_);
      at_ = 0;
    }
    return true;
  }

  bool Empty() const { return at_ == buf_.size(); }

 private:
  bool Peek(size_t offset, uint32_t &v) const {
    if (buf_.size() - at_ < offset + 4) return false;
    std::memcpy(&v, buf_.data() + at_ + offset, 4);
    return true;
  }

  static void GrowRows(CellTable &table, uint32_t row) {
    // Row indexes past what an int holds cannot come from FreeXL's capped
    // cell array; refuse them rather than wrap.
    if (row >= static_cast<uint32_t>(INT32_MAX)) throw FileReadError("The workbook is damaged.");
    if (static_cast<int>(row) >= table.RowCount()) table.SetRowCount(static_cast<int>(row) + 1);
  }

  std::string buf_;
  size_t at_ = 0;
};

}  // namespace

void ReadXlsFile(const std::string &fileName, CellTable &grid, char decimalSeparator) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw FileReadError("The workbook reader could not be started.");
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw FileReadError("The workbook reader could not be started.");
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(fds[1], fileName, decimalSeparator);
  }
  close(fds[1]);
  ChildProcess child(pid, fds[0]);

  CellTable table;
  MessageReader messages;
  bool wide = false;
  bool done = false;
  std::string error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  char chunk[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw FileReadError("Reading the workbook took too long.");
    pollfd p{child.fd(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw FileReadError("The workbook cannot be read.");
    if (ready == 0) continue;  // the deadline check above ends it
    const ssize_t n = read(child.fd(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError("The workbook cannot be read.");
    if (n == 0) break;
    messages.Append(chunk, static_cast<size_t>(n));
    if (!messages.Apply(table, wide, done, error)) throw FileReadError("The workbook cannot be read.");
  }
  const int status = child.Wait();
  if (!error.empty()) throw FileReadError(error);
  const bool exitedCleanly = status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!done || !messages.Empty() || !exitedCleanly)
    throw FileReadError("The workbook is damaged: reading it failed.");

  if (wide) table.SetColCount(kLoadColumnCap);
  grid = std::move(table);
}
