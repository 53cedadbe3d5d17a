#include "eliding_check_list.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "focus_frame.h"
#include "whole_text_tip.h"

namespace {

// Items no wider than the list shows them: a list lays every item out as
// wide as the widest one, and the style shortens a text only to its item.
class FitToListDelegate : public WholeTextTipDelegate {
 public:
  explicit FitToListDelegate(QListView *list) : WholeTextTipDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = WholeTextTipDelegate::sizeHint(option, index);
    size.setWidth(std::min(size.width(), Room()));
    return size;
  }

 private:
  // The list's inside less a vertical scroll bar, whether one shows or not:
  // the items are laid out before the bar comes, and then stretched to the
  // inside as it is.
  int Room() const {
    const int bar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_->verticalScrollBar());
    return std::max(1, list_->contentsRect().width() - bar - 2 * list_->spacing());
  }

  QListView *list_;
};

}  // namespace

ElidingCheckList::ElidingCheckList(QWidget *parent) : QListWidget(parent) {
  setItemDelegate(new FitToListDelegate(this));
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The frame is repainted with the widget at every change of focus.
bool ElidingCheckList::event(QEvent *event) {
  const bool done = QListWidget::event(event);
  if (event->type() == QEvent::Paint) PaintFocusFrame(*this);
  return done;
}
