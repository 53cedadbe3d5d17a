#include "whole_text_tip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

QString PlainToolTip(const QString &text) {
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool WholeTextTipDelegate::TextCut(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  if (item.text.isEmpty()) return false;
  const QWidget *widget = item.widget;
  const QStyle *style = widget ? widget->style() : QApplication::style();
  // The style draws the text inside the item's text area less a margin on
  // each side, and shortens it when it is wider.
  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return QFontMetricsF(item.font).horizontalAdvance(item.text) > area.width() - 2 * margin;
}

bool WholeTextTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) {
  if (event && view && event->type() == QEvent::ToolTip && index.isValid() && TextCut(option, index)) {
    // Gone once the pointer leaves the cell.
    QToolTip::showText(event->globalPos(), PlainToolTip(index.data(Qt::DisplayRole).toString()), view->viewport(),
                       view->visualRect(index));
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}
