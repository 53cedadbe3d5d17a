/*
 * Trims terms from the current model in two ways. AutoReduce repeatedly removes the term in
 * WorstTerm, refits, stores each step in the history and updates progress, until Esc is pressed,
 * WorstTerm is -1 or two terms remain. CustomReduce removes every term the user ticks in one pass
 * and refits once. Both reload a stored model into the host when they finish and hand any
 * exception to RecoverFromFailure.
 */
#include <string>
#include <vector>

#include "coefficient_stats.h"
#include "fit_check.h"
#include "host.h"
#include "model_history.h"
#include "model_state.h"
#include "number_format.h"
#include "regression.h"
#include "search_steps.h"
#include "searches.h"

void AutoReduce() {
  ModelState &m = Model;
  UiHost &host = Host();
  m.Cancelled = false;
  const int startModel = m.CurrentModelId;

  try {
    host.EnableUi(false);
    m.EscPressed = false;
    // The bar shows start - TermCount out of start, so after the first removal it stands at 0.
    const int start = m.TermCount - 1;
    int lastStored = 0;
    if (m.WorstTerm > 0) {
      for (;;) {
        m.TermCount -= 1;
        RemoveTerm(m.WorstTerm);
        FitCurrentModel(true);
        ComputeCoefficientStats();
        AddToHistory();
        // Stays 0 when no step ran; ReloadTarget then falls back to startModel.
        lastStored = m.HistCount;
        host.SetStatusText("Removing ... [" + std::to_string(m.TermCount) + "]; R-Squared = " + FormatStat(m.RSquared));
        host.ShowProgress(start - m.TermCount, start);
        host.ProcessMessages();
        host.SetHourglassCursor();
        if (CancelOnEsc()) break;
        if (m.WorstTerm == -1 || m.TermCount == 2) break;
      }
    }
    host.ShowStatistics();
    host.FillHistoryGrid();
    host.ReloadModel(ReloadTarget(lastStored, startModel));
    host.EnableUi(true);
    m.BestRSquared = RSquaredToBeat();
    m.BestShownRSquared = ShownRSquaredToBeat();
    if (m.Cancelled) host.InformationBox("Search aborted by user.");
  } catch (...) {
    RecoverFromFailure();
  }
  // Runs after a cancel or a failure too, unlike in CustomReduce.
  host.ClickAutoFit();
}

void CustomReduce() {
  ModelState &m = Model;
  UiHost &host = Host();
  std::vector<std::string> labels;
  // Label k stands for term k + 2; term 1 is never offered.
  for (int j = 2; j <= m.TermCount; ++j) labels.push_back(host.TermLabel(j));
  std::vector<bool> ticked(labels.size(), false);
  if (!host.ChooseTermsToRemove(labels, ticked)) return;
  // Keeps ticked as long as labels whatever size the dialog left it.
  ticked.resize(labels.size(), false);

  int remaining = static_cast<int>(labels.size());
  for (bool t : ticked) remaining -= t ? 1 : 0;
  if (remaining < 1) return;  // a model keeps at least one term besides the constant

  try {
    // From the last item to the first, so the numbers still to come stay valid.
    for (int k = static_cast<int>(ticked.size()) - 1; k >= 0; --k) {
      if (!ticked[k]) continue;
      m.TermCount -= 1;
      RemoveTerm(k + 2);
    }
    FitCurrentModel(true);
    ComputeCoefficientStats();
    AddToHistory();
    host.ShowStatistics();
    host.FillHistoryGrid();
    host.ReloadModel(m.HistCount);
  } catch (...) {
    RecoverFromFailure();  // AutoFit does not follow a failed reduce
    return;
  }
  host.ClickAutoFit();
}
