#pragma once

#include <QStyledItemDelegate>

// A tooltip that shows `text` as written, on the lines it is written on: a
// tooltip that looks like markup is otherwise shown as markup, and a wrapped
// one is a narrow column.
QString PlainToolTip(const QString &text);

// For item views whose cells can be narrower than their texts (a column the
// program caps or the user narrows): a cell whose text the style draws
// shortened shows the whole text as its tooltip, as plain text. A cell shown
// whole keeps its own tooltip, if it has one.
class WholeTextTipDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                 const QModelIndex &index) override;

  // Whether the cell's text is wider than the room the style gives it in
  // `option.rect`.
  bool TextCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
