#pragma once

#include <string>
#include <vector>

#include "cell_table.h"

// What the data reader needs of the import window: fill its preview and lists,
// show it modally, and read the user's choices after OK. The window is created
// for one read and loads the current options into its controls itself.
class ImportWindowPort {
 public:
  virtual ~ImportWindowPort() = default;

  // Filled by the reader before the window is shown.
  virtual void SetAlpha(double alpha) = 0;
  virtual void SetAddCombinations(bool on) = 0;
  virtual void SetLogLinear(bool on) = 0;
  virtual void DisableOk() = 0;
  // The loaded file; the reader keeps it alive while the window exists.
  virtual void SetPreview(const CellTable &grid) = 0;
  // Which file columns passed the check, and list item -> file column; the
  // preview's colouring follows them.
  virtual void SetColumnState(const std::vector<bool> &usable, const std::vector<int> &itemColumn) = 0;
  // Both lists: cleared, selections cleared, then these items in order.
  virtual void SetItems(const std::vector<std::string> &names) = 0;
  // Throw std::out_of_range for an item the lists do not have.
  virtual void SetXChecked(int item, bool checked) = 0;
  virtual void SelectY(int item) = 0;
  virtual void SetCaption(const std::string &caption) = 0;

  // True when the window closed with OK.
  virtual bool ShowModal() = 0;

  // The choices, read after OK.
  virtual int TestSize() const = 0;  // percent
  virtual bool Detecting() const = 0;
  virtual int SearchLevelChoice() const = 0;
  virtual bool Heuristics() const = 0;
  virtual double AlphaValue() const = 0;
  virtual bool LogLinearEnabled() const = 0;
  virtual bool LogLinear() const = 0;
  virtual bool CombinationsEnabled() const = 0;
  virtual bool Combinations() const = 0;
  virtual std::vector<bool> XChecks() const = 0;
  virtual int YIndex() const = 0;  // -1 when none is selected

  // Handed over when the window closed with OK: the number of ticked X items
  // and the intercept choice (1 with a0, 2 without).
  virtual int CheckedXCount() const = 0;
  virtual int FirstCoefChoice() const = 0;
};
