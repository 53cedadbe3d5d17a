/*
 * Appends the current model to the history arrays held in Model, and builds equation texts from
 * the stored entries. AddToHistory first formats the description, then grows the two term tables
 * and the three per-model arrays to HistCount + 2 slots. If growing throws, it shrinks every array
 * back to its earlier shape. It then copies the term tables and statistics into slot HistCount + 1
 * and raises HistCount only at the end. HistoryEquationText reads the same slots back through
 * lambdas that index the chosen model.
 */
#include "model_history.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "dyn_array.h"
#include "equation_text.h"
#include "model_state.h"
#include "number_format.h"

namespace {

std::string Description() {
  const ModelState &m = Model;
  if (m.FitFailed) return kFailedFitDescription;
  std::string text;
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
    // Coefficient j is labelled a(j-1), so with an intercept (FirstCoef 1) the labels start at a0,
    // and without one (FirstCoef 2) they start at a1.
    text += "a" + std::to_string(j - 1) + " = " + FormatStat(m.Coef[j]) + "; ";
  }
  text += " R-Squared = " + FormatStat(m.RSquared);
  text += "; Adjusted R-Squared = " + FormatStat(m.AdjRSquared);
  text += " Standard error Se = " + FormatStat(m.StdErrSe);
  // An exact fit computes no F.
  text += "; F computed = " + (std::isfinite(m.FComputed) ? FormatStat(m.FComputed) : std::string("N/A"));
  return text;
}

// The shape of a term table, to put it back after a store that failed
// half-way: no new term row, column or model may stay behind.
struct TableShape {
  std::size_t rows, columns, models;
};

TableShape ShapeOf(const THistoria &table) {
  const std::size_t columns = table.empty() ? 0 : table[0].size();
  // A table with no rows counts as having no columns, and one with no columns as having no models,
  // so the chained index never reads an empty vector.
  const std::size_t models = columns == 0 ? 0 : table[0][0].size();
  return {table.size(), columns, models};
}

// Shrinking only, which frees and never allocates.
void Restore(THistoria &table, const TableShape &shape) {
  if (table.size() > shape.rows) table.resize(shape.rows);
  for (auto &plane : table) {
    if (plane.size() > shape.columns) plane.resize(shape.columns);
    for (auto &cell : plane)
      if (cell.size() > shape.models) cell.resize(shape.models);
  }
}

template <class T>
void Restore(std::vector<T> &array, std::size_t size) {
  if (array.size() > size) array.resize(size);
}

}  // namespace

void AddToHistory() {
  ModelState &m = Model;
  const int k = m.HistCount + 1;
  const long long columns = m.VarCount + 2;
  // The term rows never shrink, so the table stays as tall as the largest model stored. For
  // example, with 6 rows already present and a model of 3 terms, max(4, 6) keeps 6.
  const long long termRows = std::max<long long>(m.TermCount + 1, static_cast<long long>(m.HistFactors.size()));
  // The description is built before any resize, so a throw while formatting leaves every history
  // array unchanged.
  std::string description = Description();

  const TableShape factorsShape = ShapeOf(m.HistFactors), funcsShape = ShapeOf(m.HistFuncs);
  const std::size_t rSquaredSize = m.HistRSquared.size(), seSize = m.HistSe.size(), descSize = m.HistDesc.size();
  try {
    SetLength(m.HistFactors, termRows, columns, k + 1);
    SetLength(m.HistFuncs, termRows, columns, k + 1);
    SetLength(m.HistRSquared, k + 1);
    SetLength(m.HistSe, k + 1);
    SetLength(m.HistDesc, k + 1);
  } catch (...) {
    // Out of memory: every array back to the shape it had, so that every
    // model-indexed dimension still holds HistCount + 1 entries.
    Restore(m.HistFactors, factorsShape);
    Restore(m.HistFuncs, funcsShape);
    Restore(m.HistRSquared, rSquaredSize);
    Restore(m.HistSe, seSize);
    Restore(m.HistDesc, descSize);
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
