#pragma once

#include <array>
#include <string>
#include <vector>

#include "cell_table.h"
#include "import_window_port.h"

// The kinds of data file, as the open dialog's filters number them.
constexpr int kFilterEuCsv = 1;   // ";" between values, decimal comma
constexpr int kFilterUsCsv = 2;   // "," between values, decimal full stop
constexpr int kFilterXlsx = 3;
constexpr int kFilterXls = 4;

// The data reader's own state: the columns of the file read last, the choices
// kept for Reopen, and the open dialog's filter index. One instance (`Reader`).
struct DataReaderState {
  // Per column of the file read last (from 0).
  std::vector<std::string> ColumnNames;
  std::vector<bool> ColumnUsable;
  std::array<double, kLoadColumnCap> ColumnMin{};
  std::array<double, kLoadColumnCap> ColumnMax{};
  // List item -> file column; LastItemIndex = usable columns - 1.
  std::vector<int> ItemColumn;
  int LastItemIndex = -1;

  // The import window's X checks and Y item at the last OK, for Reopen.
  std::vector<bool> SavedXChecks;
  int SavedYIndex = 0;

  // The open dialog's filter: the kind of the next file read.
  int OpenFilterIndex = kFilterXlsx;
  // The kind of the data set in memory (the stored filter before any open);
  // CSV saves take their delimiter from it.
  int DataSetFilterIndex = kFilterXlsx;
};

extern DataReaderState Reader;

// Back to the state of a freshly started program (tests start from here).
void ResetDataReaderState();

// Loads a data file of the given kind into `grid` and returns the decimal
// separator its numbers carry. Throws FileReadError when the file cannot be
// read (a missing file included) or the kind is unknown.
char LoadDataFile(const std::string &fileName, int filterIndex, CellTable &grid);

// The delimiter of every CSV save: by the style of the data set in memory and
// the decimal separator at start-up; 0 when nothing is to be written.
char SaveDelimiterForDataSet();

// Reads a data file through the import window and, when the user confirms
// it, builds the new data set. True when a data set was built. A read that
// ends without one leaves the data set, model, history, options and number
// settings in memory as they were. File failures throw FileReadError.
bool ReadDataFile(const std::string &FileName);

// The second half of the read, after OK: options, names, VarData and YValues
// from the staging grid.
void BuildDataSet(const ImportWindowPort &window, const CellTable &grid);
