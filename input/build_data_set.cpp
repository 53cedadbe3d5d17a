/*
 * Copies the import window's choices into the shared model state and fills the model's observation
 * arrays from the cell table. TakeOptions reads the fitting options and falls back to fixed
 * defaults when a read throws. BuildDataSet then gathers the ticked X columns and the Y column,
 * sizes arrays indexed from 1, puts the constant 1 in column 1, converts each data row, and ends
 * with RestrictToOneVariable.
 */
#include <cmath>

#include "data_reader.h"
#include "engine/dyn_array.h"
#include "engine/host.h"
#include "engine/model_state.h"
#include "engine/number_format.h"
#include "input_host.h"

namespace {

// The fitting options from the window's controls. When reading them fails,
// the options fall back to safe values; what was already written stays.
void TakeOptions(const ImportWindowPort &window) {
  ModelState &m = Model;
  try {
    m.UseTestSet = window.TestSize() != 0 && window.Detecting();
    // TestSize is a percentage: 20 gives a TestFraction of 0.2.
    m.TestFraction = m.UseTestSet ? static_cast<float>(static_cast<Extended>(window.TestSize()) / 100) : 0.0f;
    InHost().SetTestSetCaptions(m.UseTestSet);
    m.SearchLevel = window.SearchLevelChoice();
    m.UseHeuristics = window.Heuristics();
    m.Alpha = window.AlphaValue();
    m.UseLogLinear = window.LogLinearEnabled() && window.LogLinear();
    const std::vector<bool> checks = window.XChecks();
    for (size_t i = 0; i < checks.size(); ++i) Reader.SavedXChecks.at(i) = checks[i];
    Reader.SavedYIndex = window.YIndex();
  } catch (...) {
    m.Alpha = 0.05;
    m.UseTestSet = false;
    m.TestFraction = 0;
    m.UseHeuristics = true;
    m.SearchLevel = 0;
    m.UseLogLinear = false;
  }
}

}  // namespace

void BuildDataSet(const ImportWindowPort &window, const CellTable &grid) {
  ModelState &m = Model;
  // The window hands these over only now that it closed with OK.
  m.VarCount = window.CheckedXCount();
  m.FirstCoef = window.FirstCoefChoice();

  InHost().ResetAll();
  Reader.DataSetFilterIndex = Reader.OpenFilterIndex;
  TakeOptions(window);
  m.AddCombinationsEnabled = window.CombinationsEnabled();
  m.AddCombinations = window.Combinations();

  const std::vector<bool> checks = window.XChecks();
  std::vector<int> xColumns;
  // k starts at 1 because column 1 holds the constant, so the first ticked X is named VarNames[2];
  // with one X ticked, k ends at 2 and ColumnCount is 3.
  int k = 1;
  for (int i = 0; i < static_cast<int>(checks.size()) && i <= Reader.LastItemIndex; ++i) {
    if (!checks[i]) continue;
    xColumns.push_back(Reader.ItemColumn[i]);
    if (++k <= kMaxVariables) m.VarNames[k] = Reader.ColumnNames[Reader.ItemColumn[i]];
  }
  const int yColumn = Reader.ItemColumn.at(window.YIndex());
  m.YName = Reader.ColumnNames[yColumn];
  if (m.UseLogLinear) m.YName = "ln(" + m.YName + ")";

  Host().SetHourglassCursor();
  m.ColumnCount = k + 1;
  // Grid row 0 is the header, so a grid of 101 rows gives 100 observations, stored at indices 1 to
  // 100.
  m.ObsCount = grid.RowCount() - 1;
  SetLength(m.YFitted, m.ObsCount + 1);
  SetLength(m.VarData, m.ObsCount + 1, m.ColumnCount);
  SetLength(m.YValues, m.ObsCount + 1);
  for (int i = 1; i <= m.ObsCount; ++i) m.VarData[i][1] = 1.0L;
  for (int i = 1; i <= m.ObsCount; ++i) {
    // Every ticked X writes column 2; the window admits exactly one.
    for (int column : xColumns) m.VarData[i][2] = TextToFloat(grid.Cell(column, i));
    const Extended y = TextToFloat(grid.Cell(yColumn, i));
    m.YValues[i] = m.UseLogLinear ? std::log(y) : y;
  }
  RestrictToOneVariable();
}
