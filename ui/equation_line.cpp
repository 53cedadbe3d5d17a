#include "equation_line.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

EquationLine::EquationLine(QWidget *parent) : QPlainTextEdit(parent) {}

int EquationLine::WholeLinesBottom() const {
  const int height = viewport()->height();
  for (QTextBlock block = firstVisibleBlock(); block.isValid() && block.isVisible(); block = block.next()) {
    const qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QRectF line = layout->lineAt(i).rect().translated(0, top);
      if (line.bottom() > height) return qMax(0, qFloor(line.top()));
    }
    if (top > height) break;
  }
  return height;
}

void EquationLine::paintEvent(QPaintEvent *event) {
  QPlainTextEdit::paintEvent(event);
  const int bottom = WholeLinesBottom();
  if (bottom >= viewport()->height()) return;
  QPainter painter(viewport());
  painter.fillRect(0, bottom, viewport()->width(), viewport()->height() - bottom,
                   viewport()->palette().brush(viewport()->backgroundRole()));
}
