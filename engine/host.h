#pragma once

#include <string>
#include <vector>

// What the engine needs of the main window while it fits and searches. The
// window implements it; tests fake it. The engine never sees a widget.
// The default implementation is a headless host: it shows nothing, answers
// no question, and runs the reload and AutoFit directly in the engine.
class UiHost {
 public:
  virtual ~UiHost() = default;

  // Busy state and progress.
  virtual void EnableUi(bool idle);
  virtual void ShowProgress(double done, double total);
  virtual void SetStatusText(const std::string &text);     // the search's status line
  virtual void SetEscPromptText(const std::string &text);  // the Esc prompt at the left
  virtual void ProcessMessages();                          // repaint; Esc sets Model.EscPressed
  virtual void SetHourglassCursor();

  // Displays of the current model and the history.
  virtual void ShowStatistics();
  virtual void FillHistoryGrid();
  // Select the results-list row of stored model `id` and run its reload,
  // which ends in ReloadStoredModel (that shows the statistics itself).
  virtual void ReloadModel(int id);

  // Command states.
  virtual void SetAutoReduceEnabled(bool enabled);
  virtual void EnableAutoExpand();     // after an AutoFit that was not cancelled
  virtual void ShowReduceCommands();   // Auto-Reduce and Custom-Reduce visible

  // Message boxes.
  virtual void InformationBox(const std::string &text);
  virtual void ErrorBox(const std::string &text);

  // Custom-Reduce: the statistics grid's label of term j, and the modal
  // check list. Returns true on OK; `ticked` then holds one flag per label.
  virtual std::string TermLabel(int term);
  virtual bool ChooseTermsToRemove(const std::vector<std::string> &labels, std::vector<bool> &ticked);

  // The AutoFit command as the window runs it (a click on its button).
  virtual void ClickAutoFit();
};

// The host the engine reports to; the headless host until one is set.
UiHost &Host();
void SetHost(UiHost *host);  // nullptr restores the headless host
