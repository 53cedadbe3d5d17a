/*
 * Declares TForm1, the main window that the engine and the data reader drive through the UiHost
 * and InputHost interfaces, and whose buttons and menus start the commands. Most commands go
 * through runner_, which refuses a new one while another runs. During a command the engine calls
 * back into the host methods: EnableUi(false) makes the window busy, the progress and status
 * methods report, and EnableUi(true) makes it idle again. The results list and the engine share
 * the current model id through Model and selectedRow_, and a model is reloaded only when the
 * selected row actually changes.
 */
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <memory>

#include "command_runner.h"
#include "engine/host.h"
#include "equation_line.h"
#include "input/input_host.h"

// Forward declarations: the window holds these types only through pointers, so their full
// definitions are needed only by the source files that use them.
class BannerPanel;
class EscKeyFilter;
class ProgressPanel;
class QAction;
class QActionGroup;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTableView;
class QToolButton;
class ResultsListModel;
class SortChoice;
class StatisticsGridModel;
class TGraphFrm;
class TReduceFrm;

// The main window: commands, statistics grid, results list, busy state and
// progress. The engine and the data reader report to it through UiHost and
// InputHost; it displays, wires and calls, and computes nothing itself.
class TForm1 : public QMainWindow, public UiHost, public InputHost {
 public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // UiHost
  void EnableUi(bool idle) override;
  // Turns done out of total into a whole percentage rounded to nearest (done 2 of total 3 gives
  // 66.67, shown as 67) and hands it to Panel9, which redraws at most every 40 ms.
  void ShowProgress(double done, double total) override;
  void SetStatusText(const std::string &text) override;
  void SetEscPromptText(const std::string &text) override;
  // Runs the event loop at most once a millisecond, timed by lastPump_; calls in between return at
  // once.
  void ProcessMessages() override;
  void SetHourglassCursor() override;
  void ShowStatistics() override;
  void FillHistoryGrid() override;
  // Selects the list row that holds id and reloads that model; an id with no listed row is
  // reloaded without touching the selection.
  void ReloadModel(int id) override;
  void SetAutoReduceEnabled(bool enabled) override;
  void EnableAutoExpand() override;
  void ShowReduceCommands() override;
  void InformationBox(const std::string &text) override;
  void ErrorBox(const std::string &text) override;
  // Reads the first column of statistics grid row kFirstTermRow + term - Model.FirstCoef, or
  // returns an empty string when that row lies outside the grid.
  std::string TermLabel(int term) override;
  bool ChooseTermsToRemove(const std::vector<std::string> &labels, std::vector<bool> &ticked) override;
  // Calls AutoFit directly rather than through RunCommand, so it runs inside the command already
  // in progress.
  void ClickAutoFit() override;

  // InputHost
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override;
  void ResetAll() override;
  void WarningBox(const std::string &text) override;
  void RestoreCursor() override;
  void KeepAliveWhileReading(bool letKeysThrough) override;
  void SetTestSetCaptions(bool testSet) override;
  // Shows the open dialog and returns false on cancel. Otherwise it sets path in the local
  // file-name encoding and remembers the chosen filter.
  bool ChooseDataFile(std::string &path) override;
  void SetMainCaption(const std::string &caption) override;
  void EnableReopen() override;
  void ShowDataSetCommands() override;
  void SetEquationText(const std::string &text) override;

  void EnableMainMenus(bool enabled);
  // True from EnableUi(false) until EnableUi(true), whether or not runner_ has a command going.
  bool Busy() const { return busy_; }
  bool CommandRunning() const { return runner_.Running(); }

  // The commands (each refuses to start while another runs).
  void OpenBtnClick();
  void ReopenBtnClick();
  void ExitBtnClick();
  void FindBtnClick();
  void AddBtnClick();
  void RemoveBtnClick();
  void Remove2BtnClick();
  void DataBtnClick();
  void GraphBtnClick();
  void SpeedButton1Click();  // copy statistics
  void SpeedButton2Click();  // save statistics
  void SpeedButton3Click();  // copy results
  void SpeedButton4Click();  // save results
  void HelpIClick();
  void VideoIClick();
  void MenuItem2Click();
  void AboutIClick();
  void RadioGroup1Click();
  void StringGrid2Click();

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  void FormCreate();
  void FormShow();
  void BuildButtonBar();
  void BuildClientArea();
  void BuildStatusBar();
  void BuildMenus();
  void BuildDialogs();
  void ApplyMenuGates();
  bool FormCloseQuery();
  void FormClose();
  // Returns false without running command when runner_ refuses it; callers use that to undo their
  // own setup.
  bool RunCommand(const std::function<void()> &command);
  // Moves the selection with the selection model's signals blocked, so no reload follows.
  void SelectResultsRow(int row);
  void OnResultsRowChanged(int row);
  void CopyGrid(const class QAbstractItemModel &model, bool headerRow);
  void SaveGrid(const class QAbstractItemModel &model, bool headerRow);
  void MessageBox(int icon, const std::string &text);
  void GiveFocusBack();

 public:
  // Controls, by the names the program's scripts and tests look for.
  QWidget *Panel1, *Panel8, *Panel7, *Panel5, *Panel4, *Panel6, *Panel10, *Panel11;
  QFrame *Panel2;
  QToolButton *OpenBtn, *ReopenBtn, *ExitBtn, *FindBtn, *AddBtn, *RemoveBtn, *Remove2Btn, *DataBtn, *GraphBtn;
  QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;
  QLabel *Label2, *Panel3, *Panel12;
  ProgressPanel *Panel9;
  EquationLine *Memo2;
  QSplitter *Splitter1;
  QTableView *StringGrid1, *StringGrid2;
  SortChoice *RadioGroup1;
  BannerPanel *IpHtmlPanel1;
  QMenu *FileI, *ActionI, *ViewI, *MenuItem1;
  QAction *OpenI, *ReopenI, *ExitI, *FindI, *AddI, *RemoveI, *Reduce, *DataI, *GraphI, *HelpI, *VideoI,
      *MenuItem2, *AboutI;
  QFileDialog *OpenDialog1, *SaveDialog1, *SavePictureDialog1;
  // Null until set; handed to ShowGraphWindow and ChooseTermsIn.
  TGraphFrm *GraphFrm = nullptr;
  TReduceFrm *ReduceFrm = nullptr;
  StatisticsGridModel *statistics_;
  ResultsListModel *results_;

 private:
  CommandRunner runner_;
  QActionGroup *fileGate_, *runGate_, *viewGate_, *aboutGate_;
  bool menusEnabled_ = true;
  bool busy_ = false;
  QPointer<QWidget> focusBeforeBusy_;  // the control that had the focus when a long operation began
  bool shownOnce_ = false;
  int statisticsWidth_ = 0;  // set once, when the area first shows
  int selectedRow_ = -1;  // the results list's selected row, kept across refills
  // The texts last put on Panel12 and Panel3, so that a repeated text skips the widget update.
  std::string statusText_, escPromptText_;
  // The time of the last event-loop pass made by ProcessMessages.
  std::chrono::steady_clock::time_point lastPump_{};
};
