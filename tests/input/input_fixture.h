#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/model_state.h"
#include "input/data_reader.h"
#include "input/input_host.h"
#include "input/fake_import_window.h"

// The main window, as far as the reader and the Open command see it.
struct FakeMainWindow : UiHost, InputHost {
  WindowRecord window;
  WindowChoices choices;
  std::vector<std::string> warnings, informations, errors;
  std::vector<std::pair<double, double>> progress;
  std::vector<bool> uiStates;
  int pumps = 0;
  int escAtPump = 0;  // the pump that "sees" Esc (0: never)
  int readPumps = 0, keyReadPumps = 0;  // the readers' pumps, and those that let keys through
  int escAtKeyReadPump = 0;             // the one of those that "sees" Esc (0: never)
  int resets = 0, dialogs = 0, reopenEnabled = 0, commandsShown = 0, statistics = 0, historyFills = 0;
  std::string dialogAnswer;  // "" cancels the open dialog
  int dialogFilter = 0;      // the filter chosen in the dialog (0: keep)
  std::string mainCaption, equation;
  std::vector<bool> testSetCaptions;

  // UiHost
  void EnableUi(bool idle) override { uiStates.push_back(idle); }
  void ShowProgress(double done, double total) override { progress.emplace_back(done, total); }
  void ProcessMessages() override {
    if (++pumps == escAtPump) Model.EscPressed = true;
  }
  void InformationBox(const std::string &text) override { informations.push_back(text); }
  void ErrorBox(const std::string &text) override { errors.push_back(text); }
  void ShowStatistics() override { ++statistics; }
  void FillHistoryGrid() override { ++historyFills; }

  // InputHost
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override {
    return std::make_unique<FakeImportWindow>(window, choices);
  }
  void ResetAll() override {
    ++resets;
    InputHost::ResetAll();
  }
  void WarningBox(const std::string &text) override { warnings.push_back(text); }
  void KeepAliveWhileReading(bool letKeysThrough) override {
    ++readPumps;
    if (letKeysThrough && ++keyReadPumps == escAtKeyReadPump) Model.EscPressed = true;
  }
  void SetTestSetCaptions(bool testSet) override { testSetCaptions.push_back(testSet); }
  bool ChooseDataFile(std::string &path) override {
    ++dialogs;
    if (dialogAnswer.empty()) return false;
    path = dialogAnswer;
    if (dialogFilter) Reader.OpenFilterIndex = dialogFilter;
    return true;
  }
  void SetMainCaption(const std::string &caption) override { mainCaption = caption; }
  void EnableReopen() override { ++reopenEnabled; }
  void ShowDataSetCommands() override { ++commandsShown; }
  void SetEquationText(const std::string &text) override { equation = text; }
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModelState();
    ResetDataReaderState();
    SetHost(&main);
    SetInputHost(&main);
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    SetHost(nullptr);
    SetInputHost(nullptr);
    ResetModelState();
    ResetDataReaderState();
  }

  // Writes a file into the test's own directory and returns its path.
  std::string WriteFile(const std::string &name, const std::string &content) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A USA/UK CSV file read with the given filter.
  bool Read(const std::string &content, int filter = kFilterUsCsv, const std::string &name = "data.csv") {
    Reader.OpenFilterIndex = filter;
    return ReadDataFile(WriteFile(name, content));
  }

  FakeMainWindow main;
  QTemporaryDir dir;
};
