/*
 * Stands in for the import window in tests: every setter writes into a WindowRecord the test owns,
 * and the getters answer from a WindowChoices copied at construction. The record is held by
 * reference, so it outlives the window, and a test can check counts and shown content after the
 * window is freed. ShowModal joins the two: on OK with applyChoices it overwrites the ticks and Y
 * item, which XChecks, YIndex and CheckedXCount then read from the record.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "input/import_window_port.h"

// What a fake import window saw while it existed, kept after it is freed.
struct WindowRecord {
  // Bumped by the constructor, destructor and ShowModal, so matching created and destroyed counts
  // show each window was freed.
  int created = 0, destroyed = 0, shown = 0;
  // One entry per SetAlpha call, in call order.
  std::vector<double> alphas;
  bool addCombinations = false, logLinear = false, okDisabled = false;
  int previewRows = -1, previewCols = -1;
  std::vector<std::vector<std::string>> preview;  // the cells, row by row
  std::vector<std::string> items;
  std::vector<bool> checks;
  // -1 means no Y item; SetItems resets it.
  int yIndex = -1;
  std::string caption;
};

// The user's answer in the window.
struct WindowChoices {
  bool ok = true;
  // Indices into the list given to SetItems; ShowModal's at() throws std::out_of_range for any
  // past it.
  std::vector<int> xItems{1};  // ticked X items
  int yItem = 0;
  bool applyChoices = true;    // false: keep what the reader restored
  int testSize = 20;
  bool detecting = false;
  int searchLevel = 2;
  bool heuristics = true;
  double alpha = 0.05;
  bool logLinearEnabled = true, logLinear = false;
  bool combinationsEnabled = false, combinations = true;
  int firstCoef = 1;
  bool failOnSearchLevel = false;  // reading the search level throws
};

class FakeImportWindow : public ImportWindowPort {
 public:
  FakeImportWindow(WindowRecord &record, const WindowChoices &choices) : r_(record), c_(choices) { ++r_.created; }
  ~FakeImportWindow() override { ++r_.destroyed; }

  void SetAlpha(double alpha) override { r_.alphas.push_back(alpha); }
  void SetAddCombinations(bool on) override { r_.addCombinations = on; }
  void SetLogLinear(bool on) override { r_.logLinear = on; }
  void DisableOk() override { r_.okDisabled = true; }
  void SetPreview(const CellTable &grid) override {
    r_.previewRows = grid.RowCount();
    r_.previewCols = grid.ColCount();
    // Rebuilt from empty so a later preview replaces an earlier one; Cell takes column first, then
    // row.
    r_.preview.assign(grid.RowCount(), {});
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int c = 0; c < grid.ColCount(); ++c) r_.preview[r].emplace_back(grid.Cell(c, r));
  }
  void SetColumnState(const std::vector<bool> &, const std::vector<int> &) override {}
  void SetItems(const std::vector<std::string> &names) override {
    r_.items = names;
    // A new list clears every tick, so marks never carry over from an earlier list.
    r_.checks.assign(names.size(), false);
    r_.yIndex = -1;
  }
  void SetXChecked(int item, bool checked) override { r_.checks.at(item) = checked; }
  void SelectY(int item) override {
    if (item < 0 || item >= static_cast<int>(r_.items.size())) throw std::out_of_range("no such item");
    r_.yIndex = item;
  }
  void SetCaption(const std::string &caption) override { r_.caption = caption; }
  bool ShowModal() override {
    ++r_.shown;
    if (c_.ok && c_.applyChoices) {
      r_.checks.assign(r_.items.size(), false);
      for (int i : c_.xItems) r_.checks.at(i) = true;
      // Unlike SelectY, yItem is not range-checked here.
      r_.yIndex = c_.yItem;
    }
    return c_.ok;
  }
  int TestSize() const override { return c_.testSize; }
  bool Detecting() const override { return c_.detecting; }
  int SearchLevelChoice() const override {
    // Lets a test see how the caller copes when reading a control throws.
    if (c_.failOnSearchLevel) throw std::runtime_error("control gone");
    return c_.searchLevel;
  }
  bool Heuristics() const override { return c_.heuristics; }
  double AlphaValue() const override { return c_.alpha; }
  bool LogLinearEnabled() const override { return c_.logLinearEnabled; }
  bool LogLinear() const override { return c_.logLinear; }
  bool CombinationsEnabled() const override { return c_.combinationsEnabled; }
  bool Combinations() const override { return c_.combinations; }
  std::vector<bool> XChecks() const override { return r_.checks; }
  int YIndex() const override { return r_.yIndex; }
  int CheckedXCount() const override {
    int n = 0;
    // Each true adds 1: checks {true, false, true} give 2.
    for (bool b : r_.checks) n += b;
    return n;
  }
  int FirstCoefChoice() const override { return c_.firstCoef; }

 private:
  // The record must outlive the window, since the window writes into it until destroyed.
  WindowRecord &r_;
  WindowChoices c_;
};

