/*
 * Paints four filled bands along the rect's inner edges, each `width` pixels thick, so the corners
 * are filled twice.
 */
#include "focus_frame.h"

#include <QFrame>
#include <QPainter>

void DrawHighlightFrame(QWidget &widget, const QRect &rect, int width) {
  QPainter painter(&widget);
  const QColor colour = widget.palette().color(QPalette::Highlight);
  painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), width), colour);
  // bottom() is top + height − 1, so the +1 keeps the band inside: width 2 in a height of 100 from
  // 0 covers rows 98 and 99.
  painter.fillRect(QRect(rect.left(), rect.bottom() - width + 1, rect.width(), width), colour);
  painter.fillRect(QRect(rect.left(), rect.top(), width, rect.height()), colour);
  painter.fillRect(QRect(rect.right() - width + 1, rect.top(), width, rect.height()), colour);
}

void PaintFocusFrame(QFrame &frame) {
  if (!frame.hasFocus() || frame.frameWidth() <= 0) return;
  DrawHighlightFrame(frame, frame.rect(), frame.frameWidth());
}
