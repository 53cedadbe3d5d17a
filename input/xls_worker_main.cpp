// rendalyx_xls_worker: reads an xls workbook with FreeXL and streams its
// active sheet to standard output (see xls_worker_protocol.h).
//
// FreeXL crashes on some damaged files (a sheet with a second, larger
// DIMENSIONS record leaves its cell array shorter than its claimed size, and
// freeing it runs off the end), leaks on others, and can spin for a long time
// on absurd date serials. So it runs here, in a process of its own started by
// ReadXlsFile: a crash or a stall becomes a FileReadError there, and the
// leaks end with this process. A damaged file can also make FreeXL allocate
// without end (a DIFAT chain that loops adds FAT entries forever): the worker
// limits its own address space before it opens the file.

#include <freexl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "cell_table.h"
#include "number_text.h"
#include "xls_cell_records.h"
#include "xls_window_record.h"
#include "xls_worker_protocol.h"

namespace {

// FreeXL refuses to allocate more than 256 MiB of 16-byte cells, so a sheet
// that claims more has inconsistent dimensions.
constexpr uint64_t kMaxSheetCells = uint64_t{1} << 24;

// Without the workbook's records the worker asks FreeXL for every cell the
// sheet claims; past this many that hold nothing, the claim is taken for
// damage rather than walked for seconds.
constexpr uint64_t kMaxEmptyCellsUnseen = uint64_t{1} << 20;

using Clock = std::chrono::steady_clock;

class PipeWriter {
 public:
  PipeWriter(int fd, std::chrono::milliseconds keepAlive) : fd_(fd), keepAlive_(keepAlive) {
    buf_.append(kXlsWorkerHello, kXlsWorkerHelloSize);
  }

  void Cell(uint32_t row, uint32_t col, const std::string &text) {
    buf_ += kXlsMsgCell;
    Put(row);
    Put(col);
    Put(static_cast<uint32_t>(text.size()));
    buf_ += text;
    if (buf_.size() >= 1 << 16) Flush();
  }
  void Wide(uint32_t row) {
    buf_ += kXlsMsgWide;
    Put(row);
  }
  void Error(const std::string &reason) {
    buf_ += kXlsMsgError;
    Put(static_cast<uint32_t>(reason.size()));
    buf_ += reason;
  }
  void Done() { buf_ += kXlsMsgDone; }
  // Tells the reader at once that a long step is over, so that it can tell
  // a worker that reads from one that hangs.
  void Alive() {
    buf_ += kXlsMsgAlive;
    Flush();
  }

  // Called per step of a long walk: says Alive once the reader has heard
  // nothing for the keep-alive interval, however slow the steps are.
  void Tick() {
    if (++ticks_ % 64 == 0 && Clock::now() - lastWrite_ >= keepAlive_) Alive();
  }

  void Flush() {
    size_t at = 0;
    while (at < buf_.size()) {
      const ssize_t n = write(fd_, buf_.data() + at, buf_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);  // the reader has gone
      at += static_cast<size_t>(n);
    }
    buf_.clear();
    lastWrite_ = Clock::now();
  }

 private:
  void Put(uint32_t v) { buf_.append(reinterpret_cast<const char *>(&v), sizeof v); }

  int fd_;
  std::string buf_;
  std::chrono::milliseconds keepAlive_;
  Clock::time_point lastWrite_ = Clock::now();
  unsigned ticks_ = 0;
};

// A value of the sheet: the reader stores a cell left of the load cap and
// only counts the row of one beyond it.
void SendValue(PipeWriter &out, uint32_t row, uint32_t col, const std::string &text) {
  if (col >= static_cast<uint32_t>(kLoadColumnCap))
    out.Wide(row);
  else
    out.Cell(row, col, text);
}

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

// The workbook stream and its globals, read beside FreeXL for what it does
// not tell: the active sheet, the cached results of formulas and which
// cells hold a value at all.
struct WorkbookStream {
  std::optional<std::string> stream;
  std::optional<XlsWorkbookWindow> window;
  // A BIFF2-4 file, which FreeXL reads as one stream of records: the file.
  std::optional<std::string> legacyFile;

  // The records FreeXL reads the cells from; null when they cannot be had.
  const std::string *Records() const {
    return stream ? &*stream : legacyFile ? &*legacyFile : nullptr;
  }
};

WorkbookStream StreamOfFile(const std::string &fileName) {
  WorkbookStream out;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return out;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out.stream = ReadXlsWorkbookStream(bytes);
  if (out.stream)
    out.window = ParseXlsWorkbookGlobals(*out.stream);
  else if (IsLegacyBiffFile(bytes))
    out.legacyFile = std::move(bytes);
  return out;
}

// The tab of FreeXL's sheet `sheet`: by name, else by position when both
// list the same number of sheets. -1 when it cannot be told.
int TabOfSheet(const void *handle, unsigned short sheet, unsigned int sheetCount,
               const std::optional<XlsWorkbookWindow> &window) {
  if (!window) return -1;
  const auto &tabs = window->tabs;
  const char *name = nullptr;
  if (freexl_get_worksheet_name(handle, sheet, &name) == FREEXL_OK && name != nullptr) {
    int found = -1;
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i].name != name) continue;
      if (found >= 0) {  // two tabs of one name: the position decides
        found = -1;
        break;
      }
      found = static_cast<int>(i);
    }
    if (found >= 0) return found;
  }
  if (sheetCount == tabs.size() && sheet < tabs.size()) return sheet;
  return -1;
}

const char *const kTooLong = "A cell of the workbook holds more than 32,767 characters.";
const char *const kTextTooLongForFreeXl =
    "The workbook could not be read: one of its texts is longer than the xls reader takes.";

// FreeXL reads formula cells as empty; the sheet keeps their last results.
// False when one of them was refused.
bool SendFormulaResults(const WorkbookStream &book, int tab, char decimalSeparator, PipeWriter &out) {
  if (!book.stream || tab < 0) return true;
  const XlsSheetTab &sheetTab = book.window->tabs[static_cast<size_t>(tab)];
  if (!sheetTab.isWorksheet) return true;
  bool refused = false;
  ForEachXlsFormulaResult(*book.stream, sheetTab.streamOffset, decimalSeparator, [&](XlsFormulaResult &&result) {
    out.Tick();
    if (result.text.empty()) return true;  // an empty result is no cell
    if (ExceedsCellChars(result.text)) {
      out.Error(kTooLong);
      refused = true;
      return false;
    }
    SendValue(out, result.row, result.col, result.text);
    return true;
  });
  return !refused;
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
    default:  // FREEXL_CELL_NULL; formulas come back as NULL too (their results are sent apart)
      return std::string();
  }
}

void ReadWorkbook(const std::string &fileName, char decimalSeparator, PipeWriter &out) {
  const WorkbookStream book = StreamOfFile(fileName);
  const std::optional<XlsWorkbookWindow> &window = book.window;
  out.Alive();
  if (book.stream && HasXlsTextFreeXlMisreads(*book.stream)) {
    out.Error(kTextTooLongForFreeXl);
    return;
  }

  const void *handle = nullptr;
  const int rc = freexl_open(fileName.c_str(), &handle);
  if (rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    out.Error(OpenErrorText(rc));
    return;
  }
  if (handle == nullptr) {
    // FreeXL 1.0.6 answers this way whenever it gives up on a record: the
    // FILEPASS of an encrypted workbook, a damaged record, a text that runs
    // through more than one CONTINUE record (from about 8,000 characters),
    // an allocation that failed.
    out.Error(book.stream && HasXlsFilePass(*book.stream) ? "The workbook is password protected."
                                                          : "The workbook could not be read.");
    return;
  }
  out.Alive();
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
  // FreeXL is asked only for the cells a record names, however many the
  // sheet claims; A1 always, whose refusal tells a sheet without cell
  // storage (a chart, or a sheet with no cells).
  XlsCellSet cells(rows, cols);
  const std::string *records = book.Records();
  if (records)
    AddCellsOfXlsRecords(*records, cells);
  else
    cells.AddAll();
  cells.Add(0, 0);
  out.Alive();
  uint64_t emptyCells = 0;
  for (uint64_t at = cells.Next(0); at < cells.End(); at = cells.Next(at + 1)) {
    out.Tick();
    const uint32_t r = static_cast<uint32_t>(at / cols);
    const uint32_t c = static_cast<uint32_t>(at % cols);
    FreeXL_CellValue v;
    const int cellRc = freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &v);
    if (cellRc != FREEXL_OK) {
      if (cellRc == FREEXL_ILLEGAL_CELL_ROW_COL && at == 0) break;  // no cell storage: empty
      out.Error("The workbook is damaged (FreeXL error " + std::to_string(cellRc) + ").");
      return;
    }
    const std::string text = CellText(v, decimalSeparator);
    if (text.empty()) {
      if (!records && ++emptyCells > kMaxEmptyCellsUnseen) {
        out.Error("The workbook is damaged: its file structure is broken and its sheet claims millions of cells.");
        return;
      }
      continue;
    }
    if (ExceedsCellChars(text)) {
      out.Error(kTooLong);
      return;
    }
    SendValue(out, r, c, text);
  }
  if (!SendFormulaResults(book, TabOfSheet(handle, sheet, sheetCount, window), decimalSeparator, out)) return;
  // Closed here, not by the guard, so that a crash while FreeXL frees a
  // damaged sheet still fails the read.
  freexl_close(handle);
  handle = nullptr;
  out.Done();
}

// Before FreeXL sees the file: a limit it cannot get past, within any limit
// this process was started under.
void LimitMemory(const char *fileName) {
  struct stat st;
  const uint64_t bytes = stat(fileName, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(XlsWorkerMemoryLimit(bytes));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  limit.rlim_max = wanted;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4 || std::strlen(argv[2]) != 1) return 2;
  std::chrono::milliseconds keepAlive{500};
  if (argc == 4) {
    char *end = nullptr;
    const long ms = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || ms < 1 || ms > 60000) return 2;
    keepAlive = std::chrono::milliseconds(ms);
  }
  LimitMemory(argv[1]);
  PipeWriter out(STDOUT_FILENO, keepAlive);
  out.Alive();
  try {
    ReadWorkbook(argv[1], argv[2][0], out);
  } catch (const std::bad_alloc &) {
    out.Error("Not enough memory to read the workbook.");
  } catch (...) {
    out.Error("The workbook cannot be read.");
  }
  out.Flush();
  return 0;
}
