#pragma once

#include <QPlainTextEdit>

// The status bar's equation: a read-only text box one line high that
// scrolls a wrapped equation line by line. The box needs a few pixels more
// than one line to show it without a scroll bar; the top of the next line
// would show there, cut, so only whole lines are drawn.
class EquationLine : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit EquationLine(QWidget *parent = nullptr);

  // Where the lines shown whole end in the viewport (its height when all do).
  int WholeLinesBottom() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
};
