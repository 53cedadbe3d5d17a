/*
 * Draws the status-bar progress: a lime child frame stretched from the left edge to the
 * percentage, with a centred label over it. SetPercent records every value in pending_ but shows
 * it only if 40 ms have passed since the last Show. Otherwise the single-shot timer shows the
 * latest pending value when the interval ends. Clear resets both values to -1, and resizeEvent
 * rescales the bar to the new width.
 */
#include "progress_panel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

ProgressPanel::ProgressPanel(QWidget *parent) : QFrame(parent) {
  setObjectName("Panel9");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  bar_ = new QFrame(this);
  bar_->setObjectName("Shape2");
  bar_->setStyleSheet("background-color: lime; border: none;");
  bar_->setGeometry(0, 0, 0, height());

  label_ = new QLabel(this);
  label_->setObjectName("Label1");
  label_->setAlignment(Qt::AlignCenter);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  // Keeps the label above the bar.
  label_->raise();
  flush_.setSingleShot(true);
  connect(&flush_, &QTimer::timeout, this, [this] {
    if (pending_ >= 0 && pending_ != percent_) Show(pending_, std::chrono::steady_clock::now());
  });
}

void ProgressPanel::SetPercent(long long p) {
  pending_ = p;
  if (p == percent_) return;
  const auto now = std::chrono::steady_clock::now();
  // A cleared panel (percent_ -1) shows its first value at once.
  if (percent_ >= 0 && now - shownAt_ < kRedrawInterval) {
    // Shown when the interval is over, should no newer value come first.
    if (!flush_.isActive()) flush_.start(kRedrawInterval);
    return;
  }
  Show(p, now);
}

void ProgressPanel::Show(long long p, std::chrono::steady_clock::time_point now) {
  shownAt_ = now;
  percent_ = p;
  label_->setText(QString::number(p) + " %");
  PlaceBar();
}

void ProgressPanel::Clear() {
  flush_.stop();
  pending_ = -1;
  percent_ = -1;
  label_->clear();
  bar_->resize(0, height());
}

void ProgressPanel::PlaceBar() {
  // With width 201 and 50 % the product is 10050, giving 100.5, which nearbyint rounds to 100 in
  // the default rounding mode.
  const long long product = static_cast<long long>(width()) * (percent_ < 0 ? 0 : percent_);
  const int barWidth = static_cast<int>(std::nearbyint(static_cast<long double>(product) / 100.0L));
  // Touches the bar only when its size has changed.
  if (bar_->width() != barWidth || bar_->height() != height()) bar_->setGeometry(0, 0, barWidth, height());
}

void ProgressPanel::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  PlaceBar();
}
