#pragma once

#include <QPlainTextEdit>

// The status bar's equation: a read-only text box without a border that
// grows with a wrapped equation up to kMostLines lines; a longer one scrolls
// a line at a time beside a scroll bar tall enough for its thumb. Whatever
// the scroll position, only whole lines show: the part of a line cut by the
// top or bottom edge is covered with the background.
class EquationLine : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kMostLines = 4;
  // The room around the text: the text box's usual 4 pixels would make one
  // line need a taller status bar.
  static constexpr int kTextMargin = 2;

  explicit EquationLine(QWidget *parent = nullptr);

  // The rows of the viewport, [top, bottom), that the lines shown whole fill.
  struct Band {
    int top, bottom;
  };
  Band WholeLines() const;
  // The lines the box is sized for.
  int LinesShown() const { return linesShown_; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  // The lines the text takes at `width`, wrapped as the box wraps it.
  int LinesAt(int width) const;
  void FitHeight();

  int linesShown_ = 1;
  bool fitting_ = false;
};
