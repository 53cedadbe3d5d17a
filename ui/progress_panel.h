#pragma once

#include <QFrame>

class QLabel;

// The progress panel of the status bar: a lime bar from the left edge and the
// percentage centred over it. Setting the same percentage again costs
// nothing, so a search may report after every candidate.
class ProgressPanel : public QFrame {
 public:
  explicit ProgressPanel(QWidget *parent = nullptr);

  // p in whole percent; the bar is width x p / 100, a half to the even pixel.
  void SetPercent(long long p);
  void Clear();  // no bar, empty label

  QFrame *Bar() const { return bar_; }
  QLabel *Text() const { return label_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void PlaceBar();
  QFrame *bar_;
  QLabel *label_;
  long long percent_ = -1;  // -1: cleared
};
