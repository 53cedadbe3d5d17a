#include <cmath>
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

constexpr int kMaxLoops = 1000;
constexpr Extended kMinLoopGain = 1e-7L;

}  // namespace

void AutoFit() {
  ModelState &m = Model;
  UiHost &host = Host();
  RestrictToOneVariable();
  m.Cancelled = false;
  const int startModel = m.CurrentModelId;

  try {
    host.EnableUi(false);
    m.EscPressed = false;
    m.ColumnCount = m.TermCount + 1;
    SetLength(m.Design, m.ObsCount + 1, m.ColumnCount);
    m.BestRSquared = RSquaredToBeat();
    m.BestShownRSquared = ShownRSquaredToBeat();
    double loopRSquared[kMaxLoops + 1] = {};
    loopRSquared[0] = static_cast<double>(m.BestRSquared);
    if (m.UseHeuristics) ShuffleOrderFill(m.TermCount - 1);

    CandidateSearch candidates;
    int lastStored = 0;         // history id of the last model this run stored
    bool heldUnstored = false;  // the model held now holds an acceptance not stored
    int n = 0;
    for (;;) {
      ++n;
      host.SetStatusText("**** Loop " + std::to_string(n) + " **** ");
      host.SetEscPromptText("Press [Esc] to Cancel the " + OrdinalText(n) + " loop");
      const int terms = m.TermCount;
      bool acceptedInLoop = false;

      for (int t = 2; t <= terms; ++t) {
        const int term = m.UseHeuristics ? m.ShuffleOrder[t - 1] + 1 : t;
        const int factors = m.TermFactors[term][0];
        for (int f = 1; f <= factors && !m.Cancelled; ++f) {
          const auto [first, last] = TermRange(m.TermFactors[term][2]);
          const int span = last - first;
          int c = -1;
          candidates.Begin(term, term, f, m.TermFactors[term][f + 1], first, last);
          for (int id = first; id <= last; ++id) {
            bool better = false;
            try {
              better = candidates.RSquared(id) > m.BestRSquared;
              if (better) better = candidates.Adopt(id, m.BestShownRSquared);  // the model now holds its fit
            } catch (...) {
              break;  // this factor's candidates end; the search goes on
            }
            if (better) {
              m.BestRSquared = m.NormalRSquared;
              m.BestShownRSquared = m.RSquared;
              m.TermFuncs[term][f] = id;
              acceptedInLoop = true;
              // Loop 1 stores only at its last position, whichever term stands there.
              if (n > 1 || t == terms) {
                AddToHistory();
                lastStored = m.HistCount;
                heldUnstored = false;
              } else {
                heldUnstored = true;
              }
            }
            if (AfterCandidate(f == 1, c, t - 2, span, terms - 1)) break;
          }
        }
        candidates.RebuildColumn(term);
        host.SetStatusText("Searching ... [" + std::to_string(t - 1) + "/" + std::to_string(terms - 1) +
                           "]; R-Squared = " + FormatStat(m.BestShownRSquared));
        if (m.Cancelled) break;
      }
      if (m.Cancelled) break;

      loopRSquared[n] = static_cast<double>(m.BestRSquared);
      const Extended gain = static_cast<Extended>(loopRSquared[n]) - static_cast<Extended>(loopRSquared[n - 1]);
      // A loop that accepted nothing would be repeated exactly by the next one
      // (with a NaN R-squared every gain is NaN and nothing is ever accepted).
      if (!acceptedInLoop || n >= kMaxLoops) break;
      if (!(gain > kMinLoopGain || std::isnan(gain))) break;
    }

    FitCurrentModel(true);
    ComputeCoefficientStats();
    // An improvement found in loop 1 before its last position has not been
    // stored yet; store it, after Esc too, so that the final reload shows
    // what was found.
    if (heldUnstored) {
      AddToHistory();
      lastStored = m.HistCount;
    }
    host.ShowStatistics();
    host.FillHistoryGrid();
    if (!m.Cancelled) host.EnableAutoExpand();
    host.ShowReduceCommands();
    host.ReloadModel(ReloadTarget(lastStored, startModel));
    host.EnableUi(true);
    if (m.Cancelled) host.InformationBox("Search aborted by user.");
  } catch (...) {
    host.EnableAutoExpand();
    host.ShowReduceCommands();
    RecoverFromFailure();
  }
}
