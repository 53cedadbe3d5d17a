#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "input/import_window_port.h"
#include "ui/main_menus.h"

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableView;
class ImportPreviewModel;

// The import window: the user picks Y and one X among the file's usable
// columns and sets the fitting options, with a preview of the file. The data
// reader creates one per read, fills it and shows it modally; OK closes it
// only when the choice passes the checks.
class TOpenFrm : public QDialog, public ImportWindowPort {
  Q_OBJECT

 public:
  explicit TOpenFrm(QWidget *parent = nullptr);
  ~TOpenFrm() override;

  // Opens the product web site (the answer Yes to the one-X question); by
  // default the desktop's browser. Tests put their own in.
  void SetProductSiteOpener(std::function<void()> opener) { openProductSite_ = std::move(opener); }

  // ImportWindowPort
  void SetAlpha(double alpha) override;
  void SetAddCombinations(bool on) override;
  void SetLogLinear(bool on) override;
  void DisableOk() override;
  void SetPreview(const CellTable &grid) override;
  void SetColumnState(const std::vector<bool> &usable, const std::vector<int> &itemColumn) override;
  void SetItems(const std::vector<std::string> &names) override;
  void SetXChecked(int item, bool checked) override;
  void SelectY(int item) override;
  void SetCaption(const std::string &caption) override;
  bool ShowModal() override;
  int TestSize() const override;
  bool Detecting() const override;
  int SearchLevelChoice() const override;
  bool Heuristics() const override;
  double AlphaValue() const override;
  bool LogLinearEnabled() const override;
  bool LogLinear() const override;
  bool CombinationsEnabled() const override;
  bool Combinations() const override;
  std::vector<bool> XChecks() const override;
  int YIndex() const override;
  int CheckedXCount() const override { return checkedXCount_; }
  int FirstCoefChoice() const override { return firstCoef_; }

  // The number of fit rows the current options leave: the data rows less the
  // test share, rounded to the nearest (ties to even).
  int FitRows() const;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void BuildControls();
  void KeepSearchOptionsWhole();
  void LoadOptions();
  void ConnectHandlers();

  // Handlers.
  void CheckListBox1Click();       // the state update
  void CheckListBox1ClickCheck();  // an X check mark toggled
  void CheckListBox2Click();       // the Y choice
  void DetectingClick();
  void SpeedButton1Click();  // Select All
  void SpeedButton2Click();  // Unselect All
  void BitBtn1Click();       // the OK checks
  // Runs a handler; a failure becomes an error box instead of ending the program.
  void Guarded(const std::function<void()> &handler);

  int XCount() const;
  int SelectedXItem() const;
  bool NoneSelected() const { return SelectedXItem() < 0 && YIndex() < 0; }
  bool YColumnHasValueAtOrBelowZero() const;
  void UpdatePreviewColours();
  int ColumnOfItem(int item) const;

  QListWidget *yList_ = nullptr;  // CheckListBox2
  QListWidget *xList_ = nullptr;  // CheckListBox1
  QPushButton *selectAll_ = nullptr;
  QPushButton *unselectAll_ = nullptr;
  QCheckBox *combinations_ = nullptr;  // CheckBox1
  QTableView *preview_ = nullptr;      // StringGrid1
  ImportPreviewModel *previewModel_ = nullptr;
  QGroupBox *searchGroup_ = nullptr;  // RadioGroup1
  QButtonGroup *searchLevel_ = nullptr;
  QCheckBox *detecting_ = nullptr;
  QLabel *testLabel_ = nullptr;  // Label4
  QSpinBox *testEdit_ = nullptr;
  QDoubleSpinBox *alpha_ = nullptr;     // FloatSpinEdit1
  QCheckBox *noIntercept_ = nullptr;    // CheckBox2
  QCheckBox *heuristics_ = nullptr;     // CheckBox3
  QCheckBox *logLinear_ = nullptr;      // CheckBox4
  QPushButton *ok_ = nullptr;           // BitBtn1
  QPushButton *cancel_ = nullptr;       // BitBtn2

  const CellTable *table_ = nullptr;
  std::vector<bool> usable_;
  std::vector<int> itemColumn_;
  int checkedXCount_ = 0;
  int firstCoef_ = 1;
  MainMenusWhileShown menus_;
  std::function<void()> openProductSite_;
};
