#pragma once

#include <QFrame>
#include <QTimer>
#include <chrono>

class QLabel;

// The progress panel of the status bar: a lime bar from the left edge and the
// percentage centred over it. A search reports after every candidate, up to
// 100,000 times a second: the same percentage again costs nothing, and a new
// one is drawn at most every 40 ms (each redraw costs a repaint), so the
// display never lags more than that behind.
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
  static constexpr std::chrono::milliseconds kRedrawInterval{40};
  void Show(long long p, std::chrono::steady_clock::time_point now);
  void PlaceBar();
  QFrame *bar_;
  QLabel *label_;
  long long percent_ = -1;  // shown; -1: cleared
  long long pending_ = -1;  // the latest value asked for
  std::chrono::steady_clock::time_point shownAt_{};
  QTimer flush_;
};
