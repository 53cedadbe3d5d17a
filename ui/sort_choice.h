#pragma once

#include <QWidget>

class QButtonGroup;
class QLabel;
class QRadioButton;

// "Sort by:" with three items. Changing the item, by a click or from code,
// raises `choiceClicked` once, as the list's sort order follows it.
// The caption stands above one row of items, without a frame of its own: a
// group box's frame and margins would not leave the items their height in the
// header's 31 pixels.
class SortChoice : public QWidget {
  Q_OBJECT
 public:
  explicit SortChoice(QWidget *parent = nullptr);

  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);
  void SetItemText(int index, const QString &text);
  QRadioButton *Item(int index) const;
  QLabel *Caption() const { return caption_; }

 signals:
  void choiceClicked();

 private:
  QLabel *caption_;
  QButtonGroup *group_;
  int index_ = 0;
};
