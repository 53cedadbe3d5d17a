#include "chart_plot.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "focus_frame.h"

namespace {

constexpr double kMaxMarkSpacing = 100.0;  // pixels between two axis marks, at most
// Room around a label's text: the chart's padding on both sides, the text
// item's own margins and a gap to the next label; up the left axis a gap of a
// few pixels between lines is enough.
constexpr double kLabelRoom = 24.0;
constexpr double kLabelRowGap = 8.0;
// Room right of half the last bottom label: the text item's own margin and
// a gap to the window's edge.
constexpr double kLabelEdgeRoom = 6.0;
// Narrower ranges than this (relative to their values) would need more digits
// than a double holds to tell the marks apart.
constexpr double kMinRelativeSpan = 1e-12;

bool Finite(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Lowest and highest finite value, widened a little so that edge points stay
// inside the plot; a single value or none still gives a usable span.
std::pair<double, double> AxisRange(double lo, double hi) {
  if (!(lo <= hi)) return {0.0, 1.0};
  if (lo == hi) {
    const double pad = lo == 0 ? 1.0 : std::fabs(lo) * 0.1;
    return {lo - pad, hi + pad};
  }
  const double pad = (hi - lo) * 0.03;
  double a = lo - pad, b = hi + pad;
  if (!std::isfinite(a) || !std::isfinite(b)) return {lo, hi};  // near the end of double
  const double minSpan = std::max(std::fabs(a), std::fabs(b)) * kMinRelativeSpan;
  if (b - a < minSpan) {
    const double mid = a / 2 + b / 2;
    a = mid - minSpan / 2;
    b = mid + minSpan / 2;
  }
  return {a, b};
}

// Lies over the chart view, lets the mouse through, and draws a frame while
// the chart has the focus. A sibling of the view, so the view's picture
// (copy, save) leaves it out.
class FocusFrame : public QWidget {
 public:
  explicit FocusFrame(QWidget *chart) : QWidget(chart) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (parentWidget()->hasFocus()) DrawHighlightFrame(*this, rect(), 2);
  }
};

bool SameMarks(const AxisMarks &a, const AxisMarks &b) { return a.values == b.values && a.labels == b.labels; }

// One category per mark, its label shown at the mark. The first category
// starts outside the plot, so that its unlabelled start mark does not show.
// Only a change is applied: new labels change the left axis's width and with
// it the plot area, which calls back here.
void ApplyMarks(QCategoryAxis *axis, const AxisMarks &marks, AxisMarks &shown) {
  const double start = axis->min() - (axis->max() / 2 - axis->min() / 2);
  if (SameMarks(marks, shown)) {
    if (!shown.labels.isEmpty() && axis->startValue(shown.labels.first()) != start) axis->setStartValue(start);
    return;
  }
  for (const QString &label : axis->categoriesLabels()) axis->remove(label);
  axis->setStartValue(start);
  for (size_t i = 0; i < marks.values.size(); ++i) axis->append(marks.labels[static_cast<qsizetype>(i)], marks.values[i]);
  shown = marks;
}

}  // namespace

ChartPlot::ChartPlot(QWidget *parent) : QWidget(parent) {
  chart_ = new QChart;
  chart_->setBackgroundBrush(Qt::white);
  chart_->setBackgroundRoundness(0);

  auto *dataset = new QScatterSeries;
  dataset->setObjectName("Chart1LineSeries1");
  dataset->setName("Dataset");
  dataset->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  dataset->setMarkerSize(5);
  dataset->setPen(QPen(Qt::blue));
  dataset->setBrush(Qt::blue);

  auto *curve = new QLineSeries;
  curve->setObjectName("Chart1LineSeries2");

  auto *test = new QScatterSeries;
  test->setObjectName("Chart1LineSeries3");
  test->setName("Test data");
  test->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  test->setMarkerSize(5);
  test->setPen(QPen(QColor(0, 255, 0)));
  test->setBrush(Qt::yellow);

  series_ = {dataset, curve, test};

  bottomAxis_ = new QCategoryAxis;
  leftAxis_ = new QCategoryAxis;
  for (QCategoryAxis *axis : {bottomAxis_, leftAxis_}) {
    QFont font = axis->titleFont();
    font.setBold(true);
    axis->setTitleFont(font);
    axis->setTitleVisible(true);
    axis->setMinorTickCount(0);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTruncateLabels(false);  // the marks leave room for whole labels
  }
  chart_->addAxis(bottomAxis_, Qt::AlignBottom);
  chart_->addAxis(leftAxis_, Qt::AlignLeft);
  for (QXYSeries *s : series_) {
    chart_->addSeries(s);
    s->attachAxis(bottomAxis_);
    s->attachAxis(leftAxis_);
  }
  // Black: the theme's own colour for a second series is a green that hides
  // the lime-and-yellow test points lying on the curve.
  curve->setPen(QPen(Qt::black, 2));
  setSeriesInLegend(Curve, false);
  chart_->legend()->setAlignment(Qt::AlignTop);
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

  view_ = new QChartView(chart_, this);
  view_->setBackgroundBrush(Qt::white);
  view_->setRenderHint(QPainter::Antialiasing);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
  focusFrame_ = new FocusFrame(this);
  focusFrame_->raise();

  // The bottom axis keeps its marks at most 100 pixels apart whatever the size.
  rightMargin_ = chart_->margins().right();
  connect(chart_, &QChart::plotAreaChanged, this, [this] { fitAxes(); });
  fitAxes();
}

void ChartPlot::setPoints(Series series, const std::vector<QPointF> &points) {
  QList<QPointF> finite;
  finite.reserve(static_cast<qsizetype>(points.size()));
  for (const QPointF &p : points)
    if (Finite(p)) finite.append(p);
  series_[series]->replace(finite);
  fitAxes();
}

void ChartPlot::clearPoints() {
  for (QXYSeries *s : series_) s->clear();
  QMargins margins = chart_->margins();
  margins.setRight(rightMargin_);
  chart_->setMargins(margins);
  fitAxes();
}

void ChartPlot::setAxisTitles(const QString &bottom, const QString &left) {
  bottomAxis_->setTitleText(bottom.toHtmlEscaped());
  leftAxis_->setTitleText(left.toHtmlEscaped());
  bottomTitle_ = bottom;
  leftTitle_ = left;
}

void ChartPlot::setDecimalSeparator(QChar separator) {
  if (separator == decimalSeparator_) return;
  decimalSeparator_ = separator;
  fitAxes();
}

void ChartPlot::setLegendVisible(bool visible) { chart_->legend()->setVisible(visible); }

void ChartPlot::setSeriesInLegend(Series series, bool shown) {
  for (QLegendMarker *marker : chart_->legend()->markers(series_[series])) marker->setVisible(shown);
}

QPixmap ChartPlot::picture() { return view_->grab(); }

bool ChartPlot::saveToFile(const QString &path, const char *format) {
  const QPixmap pixmap = picture();
  if (pixmap.isNull()) return false;
  return pixmap.save(path, format, format == QByteArray("JPG") ? 90 : -1);
}

QList<QPointF> ChartPlot::points(Series series) const { return series_[series]->points(); }
QString ChartPlot::seriesName(Series series) const { return series_[series]->name(); }
QString ChartPlot::seriesObjectName(Series series) const { return series_[series]->objectName(); }
QString ChartPlot::bottomTitle() const { return bottomTitle_; }
QString ChartPlot::leftTitle() const { return leftTitle_; }
bool ChartPlot::legendVisible() const { return chart_->legend()->isVisible(); }

bool ChartPlot::seriesInLegend(Series series) const {
  const QList<QLegendMarker *> markers = chart_->legend()->markers(series_[series]);
  return !markers.isEmpty() && markers.first()->isVisible();
}

QSize ChartPlot::pictureSize() const { return view_->size(); }

QRectF ChartPlot::axisRanges() const {
  return QRectF(QPointF(bottomAxis_->min(), leftAxis_->min()), QPointF(bottomAxis_->max(), leftAxis_->max()));
}

void ChartPlot::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  focusFrame_->setGeometry(rect());
  fitAxes();
}

void ChartPlot::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  focusFrame_->update();
}

void ChartPlot::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  focusFrame_->update();
}

void ChartPlot::fitAxes() {
  if (fitting_) return;
  fitting_ = true;
  double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo;
  double ylo = xlo, yhi = -xlo;
  for (QXYSeries *s : series_) {
    for (const QPointF &p : s->points()) {
      xlo = std::min(xlo, p.x());
      xhi = std::max(xhi, p.x());
      ylo = std::min(ylo, p.y());
      yhi = std::max(yhi, p.y());
    }
  }
  const auto [x0, x1] = AxisRange(xlo, xhi);
  const auto [y0, y1] = AxisRange(ylo, yhi);
  if (bottomAxis_->min() != x0 || bottomAxis_->max() != x1) bottomAxis_->setRange(x0, x1);
  if (leftAxis_->min() != y0 || leftAxis_->max() != y1) leftAxis_->setRange(y0, y1);

  // Before the first layout the plot area is empty: guess from the widget.
  QRectF area = chart_->plotArea();
  if (area.width() < 50 || area.height() < 50) area = QRectF(0, 0, std::max(width() - 120, 200), std::max(height() - 120, 150));
  const QFontMetricsF across(bottomAxis_->labelsFont());
  const double rowHeight = QFontMetricsF(leftAxis_->labelsFont()).height() + kLabelRowGap;
  const AxisMarks bottom = ChooseAxisMarks(
      x0, x1, area.width(), kMaxMarkSpacing,
      [&](const QString &label) { return across.horizontalAdvance(label) + kLabelRoom; }, decimalSeparator_);
  const AxisMarks left = ChooseAxisMarks(
      y0, y1, area.height(), kMaxMarkSpacing * 0.6, [&](const QString &) { return rowHeight; }, decimalSeparator_);
  ApplyMarks(bottomAxis_, bottom, bottomMarks_);
  ApplyMarks(leftAxis_, left, leftMarks_);
  keepRoomForTheLastLabel(across);
  fitting_ = false;
}

// The last bottom label is centred on a mark that can lie at the plot's
// right edge, so the chart keeps room right of the plot for half the widest
// label, or the window's edge cuts it. The room only grows while the same
// points are shown (clearPoints starts it anew): a narrower plot can choose
// shorter labels, and shrinking the room again could go back and forth.
void ChartPlot::keepRoomForTheLastLabel(const QFontMetricsF &labelMetrics) {
  double widest = 0;
  for (const QString &label : bottomMarks_.labels) widest = std::max(widest, labelMetrics.horizontalAdvance(label));
  const int room = static_cast<int>(std::ceil(widest / 2 + kLabelEdgeRoom));
  QMargins margins = chart_->margins();
  if (room <= margins.right()) return;
  margins.setRight(room);
  chart_->setMargins(margins);
}
