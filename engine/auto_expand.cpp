/*
 * Tries to add one new term per variable (rows 2 to VarCount, in shuffled order when heuristics
 * are on), keeping a candidate only when its R-squared beats the best so far, and stores each
 * accepted model in the history. All state is shared through Model: term count, design matrix,
 * term rows and best R-squared values. After every variable, or on Esc, the current model is
 * refitted, its statistics shown and the last stored model reloaded.
 */
#include <string>

#include "candidate_search.h"
#include "coefficient_stats.h"
#include "dyn_array.h"
#include "fit_check.h"
#include "host.h"
#include "model_history.h"
#include "model_state.h"
#include "number_format.h"
#include "regression.h"
#include "search_steps.h"
#include "searches.h"
#include "term_library.h"

namespace {

// Searches one new term on the variable of template row v; the term stays
// only when a candidate was accepted.
void SearchNewTerm(int position, int v, int &lastStored, CandidateSearch &candidates) {
  ModelState &m = Model;
  UiHost &host = Host();
  const int variables = m.VarCount;
  host.SetStatusText("Searching ... [" + std::to_string(position - 1) + "/" + std::to_string(variables - 1) +
                     "]; R-Squared = " + FormatStat(m.BestShownRSquared));

  // The term is added before searching so the design matrix has a column for the candidates; it is
  // removed again below if nothing was accepted.
  m.TermCount += 1;
  m.ColumnCount = m.TermCount + 1;
  SetLength(m.Design, m.ObsCount + 1, m.TermCount + 1);
  // The term tables only grow, so rows left by earlier removed terms are reused.
  if (static_cast<int>(m.TermFactors.size()) < m.TermCount + 1) {
    SetLength(m.TermFactors, m.TermCount + 1, m.VarCount + 2);
    SetLength(m.TermFuncs, m.TermCount + 1, m.VarCount + 2);
  }
  const int added = m.TermCount;
  const int templateFactors = m.TermFactors[v][0];
  bool accepted = false;

  for (int f = 1; f <= templateFactors && !m.Cancelled; ++f) {
    const auto [first, last] = TermRange(v);
    const int span = last - first;
    int c = -1;
    candidates.Begin(added, v, f, v, first, last);
    for (int id = first; id <= last; ++id) {
      bool better = false;
      try {
        // A candidate must beat BestRSquared, and Adopt can still turn it down by returning false.
        better = candidates.RSquared(id) > m.BestRSquared;
        if (better) better = candidates.Adopt(id, m.BestShownRSquared);  // the model now holds its fit
      } catch (...) {
        break;  // this factor's candidates end; the search goes on
      }
      if (better) {
        m.BestRSquared = m.NormalRSquared;
        m.BestShownRSquared = m.RSquared;
        m.TermFuncs[added][f] = id;
        m.TermFuncs[added][0] = templateFactors;
        // Copies the template's whole factor row, indices 0 to templateFactors + 1, into the new
        // term.
        for (int k = 0; k <= templateFactors + 1; ++k) m.TermFactors[added][k] = m.TermFactors[v][k];
        AddToHistory();
        lastStored = m.HistCount;
        accepted = true;
      }
      if (AfterCandidate(f == 1, c, position - 2, span, variables - 1)) break;
    }
  }

  // After acceptance, the column is rebuilt so the next variable's candidates are fitted against
  // it.
  if (accepted)
    candidates.RebuildColumn(added);
  else
    m.TermCount -= 1;
}

}  // namespace

void AutoExpand() {
  ModelState &m = Model;
  UiHost &host = Host();
  RestrictToOneVariable();
  m.Cancelled = false;
  // lastStored stays 0 when no candidate is accepted; ReloadTarget then gets this id.
  const int startModel = m.CurrentModelId;

  try {
    m.BestRSquared = RSquaredToBeat();
    m.BestShownRSquared = ShownRSquaredToBeat();
    host.EnableUi(false);
    m.EscPressed = false;
    if (m.UseHeuristics) ShuffleOrderFill(m.VarCount - 1);

    CandidateSearch candidates;
    int lastStored = 0;
    const int variables = m.VarCount;
    for (int i = 2; i <= variables; ++i) {
      const int v = m.UseHeuristics ? m.ShuffleOrder[i - 1] + 1 : i;
      // Skips rather than stops, so every remaining variable sets this status text again.
      if (!CanAddTerm(m.TermCount, m.FitCount)) {
        host.SetStatusText(
            "New equations cannot be added because the number of variables cannot exceed the number of "
            "observations minus 2. :/");
        continue;
      }
      SearchNewTerm(i, v, lastStored, candidates);
      if (m.Cancelled) break;
    }

    FitCurrentModel(true);
    ComputeCoefficientStats();
    host.ShowStatistics();
    host.FillHistoryGrid();
    host.ReloadModel(ReloadTarget(lastStored, startModel));
    host.EnableUi(true);
    if (m.Cancelled) host.InformationBox("Search aborted by user.");
  } catch (...) {
    RecoverFromFailure();
  }
  // Runs on both the normal and the failure path.
  host.ClickAutoFit();
}
