#include "equation_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

EquationLine::EquationLine(QWidget *parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setBackgroundRole(QPalette::Button);
  viewport()->setBackgroundRole(QPalette::Button);
  document()->setDocumentMargin(kTextMargin);
  connect(this, &QPlainTextEdit::textChanged, this, &EquationLine::FitHeight);
  FitHeight();
}

// As the plain-text layout breaks them: the document's font and text
// options, its margins on both sides, leading included.
int EquationLine::LinesAt(int width) const {
  const QTextDocument &doc = *document();
  const qreal lineWidth = std::max<qreal>(1, width - 2 * doc.documentMargin());
  int lines = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextLayout layout(block.text(), doc.defaultFont());
    layout.setTextOption(doc.defaultTextOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(lineWidth);
      ++lines;
    }
    layout.endLayout();
  }
  return std::max(1, lines);
}

// The box takes the lines the equation needs at its whole width, up to
// kMostLines; only past that does the scroll bar show. Deciding the bar here
// rather than leaving it to the text box keeps it from staying up for a text
// that fits once the bar is gone.
void EquationLine::FitHeight() {
  if (fitting_) return;
  fitting_ = true;
  const int lines = LinesAt(contentsRect().width());
  linesShown_ = std::min(lines, kMostLines);
  const Qt::ScrollBarPolicy bar = lines > kMostLines ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (verticalScrollBarPolicy() != bar) setVerticalScrollBarPolicy(bar);
  // The text box counts a line as shown only with a pixel to spare below it.
  const int height = linesShown_ * QFontMetrics(document()->defaultFont()).lineSpacing() +
                     2 * kTextMargin + 1 + 2 * frameWidth();
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  fitting_ = false;
}

EquationLine::Band EquationLine::WholeLines() const {
  const int height = viewport()->height();
  const QPointF offset = contentOffset();
  std::optional<QRectF> band;
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    if (!block.isVisible()) continue;
    const qreal blockTop = blockBoundingGeometry(block).translated(offset).top();
    if (blockTop >= height) break;
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QRectF line = layout->lineAt(i).rect().translated(0, blockTop);
      if (line.top() < 0 || line.bottom() > height) continue;
      band = band ? band->united(line) : line;
    }
  }
  if (!band) return {0, 0};  // no whole line
  return {static_cast<int>(std::floor(band->top())), static_cast<int>(std::ceil(band->bottom()))};
}

void EquationLine::paintEvent(QPaintEvent *event) {
  QPlainTextEdit::paintEvent(event);
  const Band band = WholeLines();
  const int width = viewport()->width(), height = viewport()->height();
  const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
  QPainter painter(viewport());
  if (band.top > 0) painter.fillRect(0, 0, width, band.top, background);
  if (band.bottom < height) painter.fillRect(0, band.bottom, width, height - band.bottom, background);
}

// The text box moves what it has drawn and paints only the rows uncovered;
// the moved rows would carry the cover into the middle of the text.
void EquationLine::scrollContentsBy(int dx, int dy) {
  QPlainTextEdit::scrollContentsBy(dx, dy);
  viewport()->update();
}

void EquationLine::resizeEvent(QResizeEvent *event) {
  QPlainTextEdit::resizeEvent(event);
  FitHeight();
}

void EquationLine::showEvent(QShowEvent *event) {
  QPlainTextEdit::showEvent(event);
  FitHeight();
}

void EquationLine::changeEvent(QEvent *event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitHeight();
}
