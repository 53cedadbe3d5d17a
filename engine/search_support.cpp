/*
 * Helpers for the searches: a random order of positions, ordinal texts, removing a term from the
 * current model, and reloading a model from the history arrays. All of them except OrdinalText
 * work on the shared Model.
 */
#include <chrono>
#include <random>

#include "coefficient_stats.h"
#include "dyn_array.h"
#include "fit_check.h"
#include "host.h"
#include "model_state.h"
#include "regression.h"
#include "search_steps.h"
#include "searches.h"

void ShuffleOrderFill(int n) {
  ModelState &m = Model;
  // n is clamped to the array's size. Positions 1..n are set before the early return, and index 0
  // is never touched.
  if (n > kShuffleSize) n = kShuffleSize;
  for (int i = 1; i <= n; ++i) m.ShuffleOrder[i] = i;
  if (n < 1) return;
  std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> draw(1, n);
  // Every position swaps with one drawn from the whole range, itself included.
  for (int i = 1; i <= n; ++i) std::swap(m.ShuffleOrder[i], m.ShuffleOrder[draw(generator)]);
}

std::string OrdinalText(int n) {
  std::string text = std::to_string(n);
  // The magnitude is taken in long long so that the lowest int negates without overflow. -21 gives
  // "-21st", and 112, whose tens digit is 1, gives "112th".
  const long long a = n < 0 ? -static_cast<long long>(n) : n;
  if ((a / 10) % 10 == 1) return text + "th";
  switch (a % 10) {
    case 1: return text + "st";
    case 2: return text + "nd";
    case 3: return text + "rd";
    default: return text + "th";
  }
}

void RemoveTerm(int w) {
  ModelState &m = Model;
  for (int i = 1; i <= m.ObsCount; ++i) {
    auto &row = m.Design[i];
    // Column c takes column c + 1 up to the lowered TermCount: with 5 terms now 4 and w = 2,
    // columns 2..4 take 3..5.
    for (int c = w; c <= m.TermCount; ++c) row[c] = row[c + 1];
  }
  for (int c = w; c <= m.TermCount; ++c) {
    const int last = m.TermFactors[c + 1][0] + 1;
    for (int k = 0; k <= last; ++k) {
      m.TermFuncs[c][k] = m.TermFuncs[c + 1][k];
      m.TermFactors[c][k] = m.TermFactors[c + 1][k];
    }
  }
}

bool ReloadStoredModel(int id) {
  ModelState &m = Model;
  if (id < 1 || id > m.HistCount) return false;
  m.CurrentModelId = id;
  // Entry [0][0] of the history holds the stored term count. Copying starts at term 2, and each
  // column is rebuilt before the refit that reads it.
  m.TermCount = m.HistFactors[0][0][id];
  m.ColumnCount = m.TermCount + 1;
  SetLength(m.Design, m.ObsCount + 1, m.ColumnCount);
  // The term table only grows while a data set is open; make sure it holds
  // the stored model whatever shape it was left in.
  if (static_cast<int>(m.TermFactors.size()) < m.TermCount + 1) {
    SetLength(m.TermFactors, m.TermCount + 1, m.VarCount + 2);
    SetLength(m.TermFuncs, m.TermCount + 1, m.VarCount + 2);
  }
  for (int j = 2; j <= m.TermCount; ++j) {
    for (int c = 0; c <= m.VarCount + 1; ++c) {
      m.TermFactors[j][c] = m.HistFactors[j][c][id];
      m.TermFuncs[j][c] = m.HistFuncs[j][c][id];
    }
    RebuildTermColumn(j);
  }
  FitCurrentModel(true);
  ComputeCoefficientStats();
  Host().ShowStatistics();
  return true;
}
