#include "focus_frame.h"

#include <QFrame>
#include <QPainter>

void PaintFocusFrame(QFrame &frame) {
  if (!frame.hasFocus() || frame.frameWidth() <= 0) return;
  QPainter painter(&frame);
  painter.setPen(frame.palette().color(QPalette::Highlight));
  for (int i = 0; i < frame.frameWidth(); ++i) painter.drawRect(frame.rect().adjusted(i, i, -1 - i, -1 - i));
}
