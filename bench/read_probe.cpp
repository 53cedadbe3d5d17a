// Reads one data file as the Open command does, up to the import window
// (load, names, column check), in a process of its own, and prints what
// came of it, the time it took and the peak memory of any xls worker, for
// measuring heavy or hostile files from outside:
//   /usr/bin/time -v ./build/bench/read_probe <file> <csv-us|csv-eu|xlsx|xls> [xls worker]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "input/cell_table.h"
#include "input/data_reader.h"
#include "input/fake_import_window.h"
#include "input/input_host.h"
#include "input/read_error.h"
#include "input/xls_reader.h"

namespace {

// The import window is cancelled at once; its preview is not copied.
struct ProbeWindow : FakeImportWindow {
  using FakeImportWindow::FakeImportWindow;
  void SetPreview(const CellTable &) override {}
};

struct ProbeHost : InputHost {
  WindowRecord record;
  WindowChoices choices;
  std::string warning;
  ProbeHost() { choices.ok = false; }
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override {
    return std::make_unique<ProbeWindow>(record, choices);
  }
  void WarningBox(const std::string &text) override { warning = text; }
};

int FilterOf(const std::string &kind) {
  if (kind == "csv-us") return kFilterUsCsv;
  if (kind == "csv-eu") return kFilterEuCsv;
  if (kind == "xls") return kFilterXls;
  if (kind == "xlsx") return kFilterXlsx;
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  const int filter = argc >= 3 ? FilterOf(argv[2]) : -1;
  if (filter < 0) {
    std::fprintf(stderr, "usage: %s <file> <csv-us|csv-eu|xlsx|xls> [xls worker]\n", argv[0]);
    return 2;
  }
  if (argc >= 4) SetXlsWorkerForTests(argv[3]);
  ProbeHost host;
  SetInputHost(&host);
  Reader.OpenFilterIndex = filter;
  std::string outcome;
  const auto start = std::chrono::steady_clock::now();
  try {
    ReadDataFile(argv[1]);
    outcome = "read, " + std::to_string(host.record.items.size()) + " columns offered";
    if (!host.warning.empty()) outcome += "; warning: " + host.warning.substr(0, 80);
  } catch (const FileReadError &e) {
    outcome = std::string("refused: ") + e.what();
  } catch (const std::bad_alloc &) {
    outcome = "out of memory";
  } catch (const std::exception &e) {
    outcome = std::string("failed: ") + e.what();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%s\n%.2f s; xls worker peak %ld MiB\n", outcome.c_str(), seconds, children.ru_maxrss / 1024);
  SetInputHost(nullptr);
  return 0;
}
