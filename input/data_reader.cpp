#include "data_reader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "column_values.h"
#include "csv_grid.h"
#include "engine/host.h"
#include "engine/model_state.h"
#include "engine/number_format.h"
#include "input_host.h"
#include "read_error.h"
#include "read_pump.h"
#include "xls_reader.h"
#include "xlsx_reader.h"

DataReaderState Reader;

void ResetDataReaderState() { Reader = DataReaderState{}; }

char SaveDelimiterForDataSet() { return SaveDelimiter(Reader.DataSetFilterIndex, Model.StartDecimalSeparator); }

namespace {

// The grid's own loader first; when it fails, the fallback reader.
void LoadCsv(const std::string &fileName, char delimiter, CellTable &grid) {
  try {
    LoadCsvTable(grid, fileName, delimiter);
  } catch (...) {
    LoadGridFromCsv(grid, fileName, delimiter);
  }
}

// Whatever way a read ends: the window goes, the cursor comes back, the
// Reopen request ends, and a read that built nothing puts the number
// settings back as they were.
class ReadScope {
 public:
  ReadScope() : separator_(Model.Numbers.DecimalSeparator) {}
  ~ReadScope() {
    window.reset();
    if (!replacedDataSet) Model.Numbers.DecimalSeparator = separator_;
    Model.ReopenRequested = false;
    InHost().RestoreCursor();
  }
  ReadScope(const ReadScope &) = delete;
  ReadScope &operator=(const ReadScope &) = delete;

  std::unique_ptr<ImportWindowPort> window;
  bool replacedDataSet = false;

 private:
  char separator_;
};

std::string IncorrectDataWarning() {
  std::string list;
  for (size_t c = 0; c < Reader.ColumnUsable.size(); ++c)
    if (!Reader.ColumnUsable[c]) list += "the variable \"" + Reader.ColumnNames[c] + "\", ";
  if (list.empty()) return list;
  list.resize(list.size() - 2);
  return "Error reading data from file.\r\nIncorrect data for " + list + "!\r\n\r\nCheck the data.";
}

// The check of one column: every data row converts, the range is found.
// False when Esc ended the whole read.
bool CheckColumn(const ColumnValues &values, int c, int rows, int cols) {
  UiHost &host = Host();
  double value;
  if (!values.Value(c, 1, value)) throw NumberConversionError("row 1");
  Reader.ColumnMin[c] = value;
  Reader.ColumnMax[c] = value;
  // Once per column, so the pump never slows the check down.
  host.ProcessMessages();
  const double total = static_cast<double>(cols) * (rows - 1);
  for (int r = 2; r <= rows - 1; ++r) {
    // A long column repaints too; its keys wait for the next column.
    if (r % 16384 == 0) PumpWhileReading();
    host.ShowProgress(static_cast<double>(rows - 1) * c + r, total);
    host.SetHourglassCursor();
    if (Model.EscPressed) return false;
    if (!values.Value(c, r, value)) throw NumberConversionError("row " + std::to_string(r));
    if (value > Reader.ColumnMax[c]) Reader.ColumnMax[c] = value;
    if (value < Reader.ColumnMin[c]) Reader.ColumnMin[c] = value;
  }
  return true;
}

// Every column in turn; one that fails in any way is unusable. False when
// Esc ended the whole read.
bool CheckColumns(const CellTable &grid) {
  const int rows = grid.RowCount();
  const int cols = grid.ColCount();
  ColumnValues values(grid);
  for (int c = 0; c < cols; ++c) {
    bool carryOn = true;
    try {
      values.Prepare(c);
      carryOn = CheckColumn(values, c, rows, cols);
    } catch (...) {
      Reader.ColumnUsable[c] = false;
    }
    if (!carryOn) return false;
  }
  return true;
}

}  // namespace

char LoadDataFile(const std::string &fileName, int filterIndex, CellTable &grid) {
  if (filterIndex < kFilterEuCsv || filterIndex > kFilterXls) throw FileReadError("unknown kind of data file");
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error)) throw FileReadError("no such file: " + fileName);
  // A CSV file's cells are its own bytes; beyond this it would not fit the
  // cell table anyway.
  constexpr std::uintmax_t kMaxCsvBytes = 1ull << 30;
  if (filterIndex <= kFilterUsCsv && std::filesystem::file_size(fileName, error) > kMaxCsvBytes)
    throw FileReadError("the file is too large");
  grid.Clear();
  char separator = Model.StartDecimalSeparator;
  switch (filterIndex) {
    case kFilterEuCsv:
      LoadCsv(fileName, ';', grid);
      separator = ',';
      break;
    case kFilterUsCsv:
      LoadCsv(fileName, ',', grid);
      separator = '.';
      break;
    case kFilterXlsx:
      ReadXlsxFile(fileName, grid, separator);
      break;
    case kFilterXls:
      ReadXlsFile(fileName, grid, separator);
      break;
  }
  if (grid.RowCount() == 0 || grid.ColCount() == 0) throw FileReadError("the file holds no data");
  return separator;
}

bool ReadDataFile(const std::string &FileName) {
  UiHost &host = Host();
  // The staging grid outlives the window that previews it.
  CellTable grid;
  ReadScope scope;
  host.SetHourglassCursor();
  scope.window = InHost().CreateImportWindow();
  if (!scope.window) return false;
  ImportWindowPort &window = *scope.window;

  // The window starts at the default level; Alpha itself changes only on OK.
  window.SetAlpha(0.05);
  window.SetAddCombinations(Model.AddCombinations);
  window.SetLogLinear(Model.UseLogLinear);

  try {
    Model.Numbers.DecimalSeparator = LoadDataFile(FileName, Reader.OpenFilterIndex, grid);
  } catch (const ReadCancelled &) {
    // As an Esc in the column check ends the read: nothing changes.
    InHost().RestoreCursor();
    host.InformationBox("Read data from file aborted by user.");
    return false;
  }

  const int cols = grid.ColCount();
  for (int c = 0; c < cols; ++c)
    if (grid.Cell(c, 0).empty()) grid.SetCell(c, 0, "var" + std::to_string(c + 1));
  InHost().RestoreCursor();

  if (cols - 1 > kMaxFileColumns - 1) {
    InHost().WarningBox("Too many variables!");
    return false;
  }

  host.EnableUi(false);
  Model.EscPressed = false;
  window.SetAlpha(0.05);
  window.DisableOk();

  Reader.ColumnNames.assign(cols, std::string());
  Reader.ColumnUsable.assign(cols, true);
  Reader.SavedXChecks.resize(cols, false);
  Reader.ItemColumn.assign(cols, 0);
  for (int c = 0; c < cols; ++c) Reader.ColumnNames[c] = grid.Cell(c, 0);

  if (!CheckColumns(grid)) {
    host.EnableUi(true);
    Model.EscPressed = false;
    host.InformationBox("Read data from file aborted by user.");
    return false;
  }
  host.EnableUi(true);
  host.ProcessMessages();

  const bool quiet = Model.ReopenRequested;
  const std::string warning = IncorrectDataWarning();
  if (!warning.empty() && !quiet) InHost().WarningBox(warning);

  for (int c = 0; c < cols; ++c) {
    if (!Reader.ColumnUsable[c] || Reader.ColumnMax[c] - Reader.ColumnMin[c] != 0) continue;
    Reader.ColumnUsable[c] = false;
    if (!quiet) InHost().WarningBox("The variable \"" + Reader.ColumnNames[c] + "\" is constant!");
  }

  Reader.LastItemIndex = -1;
  std::vector<std::string> items;
  for (int c = 0; c < cols; ++c) {
    if (!Reader.ColumnUsable[c]) continue;
    Reader.ItemColumn[++Reader.LastItemIndex] = c;
    items.push_back(Reader.ColumnNames[c]);
  }
  window.SetPreview(grid);
  window.SetColumnState(Reader.ColumnUsable, Reader.ItemColumn);
  window.SetItems(items);

  if (Model.ReopenRequested) {
    // Restored by position; a choice the new lists cannot take is skipped.
    for (int i = 0; i <= Reader.LastItemIndex; ++i) {
      try {
        window.SetXChecked(i, Reader.SavedXChecks.at(i));
      } catch (...) {
      }
    }
    try {
      window.SelectY(Reader.SavedYIndex);
    } catch (...) {
    }
  }

  window.SetCaption("Input Data [" + FileName + "]");
  Model.ReopenRequested = false;
  if (!window.ShowModal()) return false;

  scope.replacedDataSet = true;
  BuildDataSet(window, grid);
  return true;
}
