#include "chart_plot.h"

#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMaxMarkSpacing = 100.0;  // pixels between two axis marks, at most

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
  const double a = lo - pad, b = hi + pad;
  if (!std::isfinite(a) || !std::isfinite(b)) return {lo, hi};  // near the end of double
  return {a, b};
}

// The largest step of the 1-2-5 series not above `limit`.
double NiceStepAtMost(double limit) {
  if (!(limit > 0) || !std::isfinite(limit)) return 0;
  const double decade = std::pow(10.0, std::floor(std::log10(limit)));
  for (double m : {5.0, 2.0, 1.0})
    if (m * decade <= limit * (1 + 1e-12)) return m * decade;
  return decade / 2;
}

// Marks every `step` from a multiple of it; labels with as many decimals as
// the step needs.
void SetMarks(QValueAxis *axis, double lo, double hi, double pixels, double maxSpacing) {
  const double span = hi - lo;
  const double step = NiceStepAtMost(span * maxSpacing / std::max(pixels, 1.0));
  if (!(step > 0) || !std::isfinite(span) || span / step > 1000) {
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(5);
    axis->setLabelFormat("%.4g");
    return;
  }
  // Step and anchor before the switch to dynamic marks: an axis that still
  // had the step of a much smaller range would lay out thousands of marks.
  axis->setTickInterval(step);
  axis->setTickAnchor(std::ceil(lo / step) * step);
  axis->setTickType(QValueAxis::TicksDynamic);
  const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
  if (magnitude >= 1e7 || step < 1e-6) {
    axis->setLabelFormat("%.6g");
  } else {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    axis->setLabelFormat(QString("%.%1f").arg(decimals));
  }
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

  bottomAxis_ = new QValueAxis;
  leftAxis_ = new QValueAxis;
  for (QValueAxis *axis : {bottomAxis_, leftAxis_}) {
    QFont font = axis->titleFont();
    font.setBold(true);
    axis->setTitleFont(font);
    axis->setTitleVisible(true);
    axis->setMinorTickCount(0);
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

  // The bottom axis keeps its marks at most 100 pixels apart whatever the size.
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
  fitAxes();
}

void ChartPlot::setAxisTitles(const QString &bottom, const QString &left) {
  bottomAxis_->setTitleText(bottom.toHtmlEscaped());
  leftAxis_->setTitleText(left.toHtmlEscaped());
  bottomTitle_ = bottom;
  leftTitle_ = left;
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
  fitAxes();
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
  // A new range under the old step can mean thousands of marks (seconds of
  // layout for 0 .. 1000 after 0 .. 1): fixed marks until SetMarks below
  // gives the step that suits the new range.
  if (bottomAxis_->min() != x0 || bottomAxis_->max() != x1) {
    bottomAxis_->setTickType(QValueAxis::TicksFixed);
    bottomAxis_->setRange(x0, x1);
  }
  if (leftAxis_->min() != y0 || leftAxis_->max() != y1) {
    leftAxis_->setTickType(QValueAxis::TicksFixed);
    leftAxis_->setRange(y0, y1);
  }

  // Before the first layout the plot area is empty: guess from the widget.
  QRectF area = chart_->plotArea();
  if (area.width() < 50 || area.height() < 50) area = QRectF(0, 0, std::max(width() - 120, 200), std::max(height() - 120, 150));
  SetMarks(bottomAxis_, x0, x1, area.width(), kMaxMarkSpacing);
  SetMarks(leftAxis_, y0, y1, area.height(), kMaxMarkSpacing * 0.6);
  fitting_ = false;
}
