#include "model_history.h"

#include <algorithm>

#include "dyn_array.h"
#include "equation_text.h"
#include "model_state.h"
#include "number_format.h"

namespace {

std::string Description() {
  const ModelState &m = Model;
  std::string text;
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
    text += "a" + std::to_string(j - 1) + " = " + FormatStat(m.Coef[j]) + "; ";
  }
  text += " R-Squared = " + FormatStat(m.RSquared);
  text += "; Adjusted R-Squared = " + FormatStat(m.AdjRSquared);
  text += " Standard error Se = " + FormatStat(m.StdErrSe);
  text += "; F computed = " + FormatStat(m.FComputed);
  return text;
}

// Model-indexed length of the five arrays back to `models` entries.
void TrimModels(long long models) {
  ModelState &m = Model;
  for (auto &plane : m.HistFactors)
    for (auto &cell : plane) cell.resize(std::min<std::size_t>(cell.size(), models));
  for (auto &plane : m.HistFuncs)
    for (auto &cell : plane) cell.resize(std::min<std::size_t>(cell.size(), models));
  if (m.HistRSquared.size() > static_cast<std::size_t>(models)) m.HistRSquared.resize(models);
  if (m.HistSe.size() > static_cast<std::size_t>(models)) m.HistSe.resize(models);
  if (m.HistDesc.size() > static_cast<std::size_t>(models)) m.HistDesc.resize(models);
}

}  // namespace

void AddToHistory() {
  ModelState &m = Model;
  const int k = m.HistCount + 1;
  const long long columns = m.VarCount + 2;
  const long long termRows = std::max<long long>(m.TermCount + 1, static_cast<long long>(m.HistFactors.size()));
  std::string description = Description();

  try {
    SetLength(m.HistFactors, termRows, columns, k + 1);
    SetLength(m.HistFuncs, termRows, columns, k + 1);
    SetLength(m.HistRSquared, k + 1);
    SetLength(m.HistSe, k + 1);
    SetLength(m.HistDesc, k + 1);
  } catch (...) {
    // Out of memory: no array may hold more models than HistCount counts.
    TrimModels(m.HistCount + 1);
    throw;
  }

  m.HistFactors[0][0][k] = m.TermCount;
  m.HistRSquared[k] = m.RSquared;
  m.HistSe[k] = m.UseTestSet ? m.RmsRatio : m.StdErrSe;
  for (int j = 1; j <= m.TermCount; ++j) {
    for (int c = 0; c < columns; ++c) {
      m.HistFactors[j][c][k] = m.TermFactors[j][c];
      m.HistFuncs[j][c][k] = m.TermFuncs[j][c];
    }
  }
  m.HistDesc[k] = std::move(description);
  m.HistCount = k;
}

std::string HistoryEquationText(int k) {
  const ModelState &m = Model;
  return BuildEquationText(
      m.HistFactors[0][0][k], [&](int j) { return m.HistFactors[j][0][k]; },
      [&](int j, int f) { return m.HistFuncs[j][f][k]; }, [&](int j, int f) { return m.HistFactors[j][f + 1][k]; });
}
