#pragma once

#include <memory>
#include <string>

#include "import_window_port.h"

// What the data reader and the Open command need of the main window beyond
// the engine's host (busy state, progress, message pump, information and
// error boxes: engine/host.h). The main window implements it; tests fake it.
// The default is headless: no window to show, no file to choose.
class InputHost {
 public:
  virtual ~InputHost() = default;

  // A new import window for one read; nullptr when there is none (the read
  // then ends as if cancelled).
  virtual std::unique_ptr<ImportWindowPort> CreateImportWindow();

  // The main window and the engine back to the no-data state. The default
  // does the engine's half: no history, empty engine arrays, model 1 current.
  virtual void ResetAll();

  virtual void WarningBox(const std::string &text);
  virtual void RestoreCursor();

  // A read that lasts: repaint, keep the busy cursor, and with
  // `letKeysThrough` let the keys in (Esc sets Model.EscPressed). Called
  // through PumpWhileReading, a few times a second at most.
  virtual void KeepAliveWhileReading(bool letKeysThrough);

  // The results list's error column and sort item: "Test/Dataset RMS" with a
  // test set, "Error Se" / "Standard Error" without.
  virtual void SetTestSetCaptions(bool testSet);

  // The Open command: the open dialog (true with a file chosen; it updates
  // the reader's OpenFilterIndex), the main caption, Reopen enabled, and the
  // commands and panels shown once a model exists, with the equation line.
  virtual bool ChooseDataFile(std::string &path);
  virtual void SetMainCaption(const std::string &caption);
  virtual void EnableReopen();
  virtual void ShowDataSetCommands();
  virtual void SetEquationText(const std::string &text);
};

InputHost &InHost();
void SetInputHost(InputHost *host);  // nullptr restores the headless host
