#pragma once

#include <QGroupBox>

class QButtonGroup;
class QRadioButton;

// "Sort by:" with three items. Changing the item, by a click or from code,
// raises `choiceClicked` once, as the list's sort order follows it.
class SortChoice : public QGroupBox {
  Q_OBJECT
 public:
  explicit SortChoice(QWidget *parent = nullptr);

  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);
  void SetItemText(int index, const QString &text);
  QRadioButton *Item(int index) const;

 signals:
  void choiceClicked();

 private:
  QButtonGroup *group_;
  int index_ = 0;
};
