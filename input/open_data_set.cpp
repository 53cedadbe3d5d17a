#include "open_data_set.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "data_reader.h"
#include "engine/coefficient_stats.h"
#include "engine/dyn_array.h"
#include "engine/fit_check.h"
#include "engine/host.h"
#include "engine/model_history.h"
#include "engine/regression.h"
#include "input_host.h"

bool FileExists(const std::string &path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

namespace {

// The fit rows need at least one X plus two.
constexpr int kLeastFitRows = 3;

// Term v = variable column v with the identity function; term 1 is the
// constant, fitted only with an intercept.
void BuildInitialModel() {
  ModelState &m = Model;
  SetLength(m.TermFactors, m.VarCount + 2, m.VarCount + 2);
  SetLength(m.TermFuncs, m.VarCount + 2, m.VarCount + 2);
  for (int v = 1; v <= m.VarCount; ++v) {
    m.TermFactors[v][0] = 1;
    m.TermFactors[v][1] = v >= m.FirstCoef ? v : 0;
    m.TermFactors[v][2] = v;
    m.TermFuncs[v][0] = 1;
    m.TermFuncs[v][1] = 0;
  }
}

// TestCount and FitCount. A test set that would round to no rows gets one
// row when the fit rows can spare it, otherwise the open goes on without.
void SizeTestSet() {
  ModelState &m = Model;
  m.TestCount = static_cast<int>(std::nearbyint(static_cast<Extended>(m.ObsCount) * m.TestFraction));
  if (m.UseTestSet && m.TestCount == 0) {
    if (m.ObsCount - 1 >= kLeastFitRows) {
      m.TestCount = 1;
    } else {
      m.UseTestSet = false;
      m.TestFraction = 0;
      InHost().SetTestSetCaptions(false);
    }
  }
  if (!m.UseTestSet) m.TestCount = 0;
  m.FitCount = m.UseTestSet ? m.ObsCount - m.TestCount : m.ObsCount;
}

// Fit rows first, then the drawn test rows, each group in file order.
void SplitOffTestRows() {
  ModelState &m = Model;
  RandomDistinctIndices(m.TestCount, m.ObsCount, m.TestRows);
  std::vector<bool> drawn(m.ObsCount + 1, false);
  for (int k = 1; k <= m.TestCount; ++k) drawn[m.TestRows[k]] = true;
  const TMacierz rows = m.VarData;
  const TY ys = m.YValues;
  int p = 0, q = m.FitCount;
  for (int r = 1; r <= m.ObsCount; ++r) {
    const int target = drawn[r] ? ++q : ++p;
    m.VarData[target] = rows[r];
    m.YValues[target] = ys[r];
  }
}

}  // namespace

void RandomDistinctIndices(int Count, int Range, TTablica &Rows) {
  if (Count < 0 || Count > Range) throw std::invalid_argument("more rows to draw than there are");
  Rows.assign(Count + 1, 0);
  if (Count == 0) return;
  std::random_device device;
  std::seed_seq seed{static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count()),
                     device(), device()};
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> draw(1, Range);
  std::vector<bool> taken(Range + 1, false);
  for (int k = 1; k <= Count; ++k) {
    int r;
    do r = draw(generator);
    while (taken[r]);
    taken[r] = true;
    Rows[k] = r;
  }
}

void OpenDataSet() {
  ModelState &m = Model;
  UiHost &host = Host();
  InputHost &input = InHost();
  // The Reopen request lasts for this one command, however it ends.
  struct EndReopen {
    ~EndReopen() { Model.ReopenRequested = false; }
  } endReopen;

  try {
    const bool reopen = m.ReopenRequested && FileExists(m.LastFileName) &&
                        Reader.OpenFilterIndex >= kFilterEuCsv && Reader.OpenFilterIndex <= kFilterXls;
    if (!reopen) {
      // A file chosen in the dialog is a new open, read without the Reopen
      // behaviour.
      m.ReopenRequested = false;
      std::string path;
      if (!input.ChooseDataFile(path)) return;
      m.LastFileName = path;
    }
    if (!ReadDataFile(m.LastFileName)) return;

    input.EnableReopen();
    host.SetHourglassCursor();
    m.VarCountRead = m.VarCount;
    m.ColumnCount = CombinationCount(m.VarCount) + m.VarCount + 2;
    SetLength(m.VarData, m.ObsCount + 1, m.ColumnCount);
    BuildInitialModel();
    RemoveConstantVariables();
    input.SetMainCaption(std::string(kApplicationTitle) + " [" + m.LastFileName + "]");
    m.TermCount = m.VarCount;
    SizeTestSet();
    if (m.UseTestSet) SplitOffTestRows();
    m.Design = m.VarData;

    try {
      FitCurrentModel(true);
      ComputeCoefficientStats();
    } catch (...) {
      input.RestoreCursor();
      host.ErrorBox("Calculation error.\r\nCheck the data.");
      return;
    }
    AddToHistory();
    host.EnableUi(true);
    m.BestRSquared = RSquaredToBeat();
    m.BestShownRSquared = ShownRSquaredToBeat();
    host.ShowStatistics();
    host.FillHistoryGrid();
    input.SetEquationText(m.ModelText);
    input.ShowDataSetCommands();
    input.RestoreCursor();
    if (m.FitFailed) input.WarningBox(kFailedFitMessage);
  } catch (...) {
    input.RestoreCursor();
    host.ErrorBox("Error reading data from file.");
  }
}
