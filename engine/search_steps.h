#pragma once

#include "host.h"
#include "model_state.h"
#include "term_library.h"

// Pieces shared by the searches and the reload of a stored model.

// Design column `target` := the product over the factors of template term
// `term` (their functions and variables), with factor f's function replaced
// by library index `id` evaluated on `variable`.
inline void FillCandidateColumn(int target, int term, int f, int id, int variable) {
  ModelState &m = Model;
  const int factors = m.TermFactors[term][0];
  for (int i = 1; i <= m.ObsCount; ++i) {
    const auto &data = m.VarData[i];
    Extended value = 1;
    for (int k = 1; k <= factors; ++k) {
      const Extended factor = (k == f) ? TermValue(id, data[variable])
                                       : TermValue(m.TermFuncs[term][k], data[m.TermFactors[term][k + 1]]);
      value = factor * value;
    }
    m.Design[i][target] = value;
  }
}

// Design column `term` from the term's own functions: the product over its
// factors, each multiplied onto the running value, starting from 1.
inline void RebuildTermColumn(int term) {
  ModelState &m = Model;
  const int factors = m.TermFactors[term][0];
  for (int i = 1; i <= m.ObsCount; ++i) {
    const auto &data = m.VarData[i];
    Extended value = 1;
    for (int k = 1; k <= factors; ++k) value = TermValue(m.TermFuncs[term][k], data[m.TermFactors[term][k + 1]]) * value;
    m.Design[i][term] = value;
  }
}

// The model a search shows at its end: the last model it stored, or, when it
// stored none, the model that was current when it started (never a newer,
// unrelated one); the newest stored model when neither is known.
inline int ReloadTarget(int lastStored, int startModel) {
  const int target = lastStored > 0 ? lastStored : startModel;
  return (target >= 1 && target <= Model.HistCount) ? target : Model.HistCount;
}

// The Esc test after a step of a search: back to idle at once, the abort in
// the status line, and Cancelled set for the search to wind down. True when
// Esc was pressed.
inline bool CancelOnEsc() {
  ModelState &m = Model;
  if (!m.EscPressed) return false;
  UiHost &host = Host();
  host.EnableUi(true);
  host.SetStatusText("Search aborted by user.");
  m.EscPressed = false;
  m.Cancelled = true;
  return true;
}

// Polling after each candidate: messages, progress (for the first factor
// only: `counter` counts its candidates, the bar runs over `span` of them
// from `base` out of `total`), the hourglass again, and Esc.
inline bool AfterCandidate(bool firstFactor, int &counter, int base, int span, int total) {
  UiHost &host = Host();
  host.ProcessMessages();
  if (firstFactor) {
    ++counter;
    host.ShowProgress(base + static_cast<double>(counter) / span, total);
  }
  host.SetHourglassCursor();
  return CancelOnEsc();
}

// A search that failed (out of memory) may hold a half-tried model while the
// grids show another: show the newest stored model again, then the error.
inline void RecoverFromFailure() {
  UiHost &host = Host();
  host.EnableUi(true);
  try {
    host.FillHistoryGrid();
    host.ReloadModel(Model.HistCount);
  } catch (...) {
  }
  host.ErrorBox("Calculation error.");
}
