#include "sort_choice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>

SortChoice::SortChoice(QWidget *parent) : QGroupBox("Sort by:", parent), group_(new QButtonGroup(this)) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 0, 6, 0);
  const char *texts[] = {"id", "R-Squared", "Standard Error"};
  for (int i = 0; i < 3; ++i) {
    auto *button = new QRadioButton(texts[i], this);
    group_->addButton(button, i);
    layout->addWidget(button);
  }
  group_->button(0)->setChecked(true);
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!checked || id == index_) return;
    index_ = id;
    emit choiceClicked();
  });
}

void SortChoice::SetItemIndex(int index) {
  if (index == index_) return;
  {
    const QSignalBlocker blocker(group_);
    group_->button(index)->setChecked(true);
  }
  index_ = index;
  emit choiceClicked();
}

void SortChoice::SetItemText(int index, const QString &text) { group_->button(index)->setText(text); }

QRadioButton *SortChoice::Item(int index) const { return qobject_cast<QRadioButton *>(group_->button(index)); }
