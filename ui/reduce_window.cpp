/*
 * Runs the custom-reduce dialog: a checkable list of term labels in which the user ticks the terms
 * to remove. ChooseTerms fills the list with signals blocked, runs the dialog modally and, on OK,
 * copies each tick into the caller's vector. OK is enabled only while at least one term, but not
 * every term, is ticked. Every tick change, the two select buttons and each showing of the dialog
 * recompute that, and accept() checks it again.
 */
#include "reduce_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TReduceFrm::TReduceFrm(QWidget *parent) : QDialog(parent) {
  setObjectName("ReduceFrm");
  setWindowTitle("Custom-Reduce ");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(640, 479);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto *body = new QVBoxLayout;
  body->setContentsMargins(20, 12, 20, 8);
  body->setSpacing(8);
  auto *label = new QLabel("Select to remove equation(s) from the model:", this);
  label->setObjectName("Label1");
  body->addWidget(label);

  list_ = new QListWidget(this);
  list_->setObjectName("CheckListBox1");
  list_->setFixedSize(600, 344);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  label->setBuddy(list_);
  body->addWidget(list_);

  auto *choices = new QHBoxLayout;
  choices->setSpacing(8);
  auto addChoice = [&](const char *name, const QString &caption) {
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    // Tab focus only, so a click on these buttons leaves the focus in the list.
    b->setFocusPolicy(Qt::TabFocus);
    choices->addWidget(b);
    return b;
  };
  QToolButton *selectAll = addChoice("SpeedButton1", "Select All");
  QToolButton *unselectAll = addChoice("SpeedButton2", "Unselect All");
  choices->addStretch(1);
  body->addLayout(choices);
  body->addStretch(1);
  layout->addLayout(body, 1);

  auto *panel = new QWidget(this);
  panel->setObjectName("Panel1");
  panel->setFixedHeight(50);
  auto *buttons = new QHBoxLayout(panel);
  buttons->setContentsMargins(20, 8, 20, 8);
  buttons->addStretch(1);
  ok_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", panel);
  ok_->setObjectName("BitBtn1");
  // The default button, so Enter confirms through accept(), which rechecks the choice.
  ok_->setDefault(true);
  auto *cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", panel);
  cancel->setObjectName("BitBtn2");
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addWidget(panel);

  // A tick changed by mouse or Space, and a programmatic one alike.
  connect(list_, &QListWidget::itemChanged, this, &TReduceFrm::CheckListBox1Click);
  connect(selectAll, &QToolButton::clicked, this, &TReduceFrm::SpeedButton1Click);
  connect(unselectAll, &QToolButton::clicked, this, &TReduceFrm::SpeedButton2Click);
  connect(ok_, &QPushButton::clicked, this, &TReduceFrm::accept);
  connect(cancel, &QPushButton::clicked, this, &TReduceFrm::reject);

  // The list is empty here, so OK starts disabled.
  CheckListBox1Click();
}

bool TReduceFrm::ChooseTerms(const std::vector<std::string> &labels, std::vector<bool> &ticked) {
  {
    // Blocked so that filling does not fire itemChanged for each item; OK is recomputed when the
    // dialog shows.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const std::string &text : labels) {
      auto *item = new QListWidgetItem(QString::fromStdString(text));  // plain text
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      item->setSizeHint(QSize(0, 23));
      list_->addItem(item);
    }
  }
  // Gives the list a current row for keyboard use without selecting or ticking it.
  if (list_->count() > 0) list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  list_->setFocus();
  if (exec() != QDialog::Accepted) return false;
  // The result always has one entry per label; the loop stops at whichever of the list and the
  // vector is shorter.
  ticked.assign(labels.size(), false);
  for (int k = 0; k < list_->count() && k < static_cast<int>(ticked.size()); ++k)
    ticked[k] = list_->item(k)->checkState() != Qt::Unchecked;
  return true;
}

void TReduceFrm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Recomputes OK after the silent refill in ChooseTerms.
  CheckListBox1Click();
}

bool TReduceFrm::ChoiceMakesSense() const {
  const int n = list_->count();
  int t = 0;
  for (int k = 0; k < n; ++k)
    if (list_->item(k)->checkState() != Qt::Unchecked) ++t;
  // For 3 terms, 1 or 2 ticked pass, while 0 or 3 do not; an empty list never passes.
  return t > 0 && t < n;
}

void TReduceFrm::CheckListBox1Click() { ok_->setEnabled(ChoiceMakesSense()); }

// Enter reaches accept() through the default button only while OK is usable;
// this keeps any other road from confirming a choice that removes nothing or
// everything.
void TReduceFrm::accept() {
  if (ChoiceMakesSense()) QDialog::accept();
}

void TReduceFrm::SetAllChecks(Qt::CheckState state) {
  {
    // Signals blocked so the bulk change runs one check instead of one per item; the list is
    // repainted and OK recomputed once afterwards.
    const QSignalBlocker block(list_);
    for (int k = 0; k < list_->count(); ++k) list_->item(k)->setCheckState(state);
  }
  list_->viewport()->update();
  CheckListBox1Click();
}

void TReduceFrm::SpeedButton1Click() { SetAllChecks(Qt::Checked); }

void TReduceFrm::SpeedButton2Click() { SetAllChecks(Qt::Unchecked); }
