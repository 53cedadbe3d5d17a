#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

// The Custom-Reduce window: the user ticks the terms of the current model to
// remove. OK is usable only while at least one term is ticked and at least
// one left unticked, so a model always keeps a term besides the constant.
class TReduceFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TReduceFrm(QWidget *parent = nullptr);

  // Empties and refills the list with `labels` (all unticked), shows the
  // window modally and returns true on OK, `ticked` then holding one flag
  // per label. Cancel, Esc and the close box return false and leave
  // `ticked` as it was.
  bool ChooseTerms(const std::vector<std::string> &labels, std::vector<bool> &ticked);

  void accept() override;

 protected:
  void showEvent(QShowEvent *event) override;

 private slots:
  void CheckListBox1Click();  // the OK rule
  void SpeedButton1Click();   // Select All
  void SpeedButton2Click();   // Unselect All

 private:
  void SetAllChecks(Qt::CheckState state);
  bool ChoiceMakesSense() const;

  QListWidget *list_ = nullptr;
  QPushButton *ok_ = nullptr;
};
