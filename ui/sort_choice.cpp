/*
 * Lays out the sort selector as a caption above one row of three radio buttons in an exclusive
 * group, whose ids 0 to 2 are the item indexes. index_ mirrors the checked id, and choiceClicked
 * fires only when that id changes.
 */
#include "sort_choice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

SortChoice::SortChoice(QWidget *parent)
    : QWidget(parent), caption_(new QLabel("Sort by:", this)), group_(new QButtonGroup(this)) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The caption keeps its line; the items take the rest, which is enough
  // for their text though less than the style would like.
  caption_->setFixedHeight(caption_->fontMetrics().height());
  column->addWidget(caption_);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(6, 0, 6, 0);
  const char *texts[] = {"id", "R-Squared", "Standard Error"};
  for (int i = 0; i < 3; ++i) {
    auto *button = new QRadioButton(texts[i], this);
    // With the Ignored vertical policy the row can shrink below the buttons' preferred height
    // instead of growing the widget.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    group_->addButton(button, i);
    row->addWidget(button);
  }
  column->addLayout(row, 1);
  group_->button(0)->setChecked(true);
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // A switch toggles two buttons, one unchecked and one checked, and only the check of a new id
    // counts.
    if (!checked || id == index_) return;
    index_ = id;
    emit choiceClicked();
  });
}

void SortChoice::SetItemIndex(int index) {
  if (index == index_) return;
  {
    // Blocking the group stops the lambda from emitting as well, so the signal below is raised
    // only once.
    const QSignalBlocker blocker(group_);
    group_->button(index)->setChecked(true);
  }
  index_ = index;
  emit choiceClicked();
}

void SortChoice::SetItemText(int index, const QString &text) { group_->button(index)->setText(text); }

QRadioButton *SortChoice::Item(int index) const { return qobject_cast<QRadioButton *>(group_->button(index)); }
