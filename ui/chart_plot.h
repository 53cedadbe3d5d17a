#pragma once

#include <array>
#include <vector>

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "ui/axis_labels.h"

// The graph window's chart behind a small interface of its own: three point
// series, two axis titles, the legend, a picture of the chart and saving it
// to a file. Only this file pair knows the chart library, so a move to
// another one stays here.
//
// Points whose x or y is not a finite number are left out: the chart shows
// every finite point, and a NaN or an infinity never reaches the axes.
//
// The axes label their marks themselves (axis_labels.h): whole texts that
// differ from mark to mark at any range, with the decimal separator given.

class QCategoryAxis;
class QFontMetricsF;
class QChart;
class QChartView;
class QXYSeries;

// The chart takes the focus as one piece and shows it with a frame in the
// highlight colour over its white edge; the frame is not in its picture.
class ChartPlot : public QWidget {
  Q_OBJECT

 public:
  enum Series { Dataset = 0, Curve = 1, TestData = 2 };
  static constexpr int kSeriesCount = 3;

  explicit ChartPlot(QWidget *parent = nullptr);

  // Replaces every point of one series (non-finite points dropped) and fits
  // both axes to the finite points of all series.
  void setPoints(Series series, const std::vector<QPointF> &points);
  void clearPoints();

  void setAxisTitles(const QString &bottom, const QString &left);
  void setDecimalSeparator(QChar separator);
  void setLegendVisible(bool visible);
  void setSeriesInLegend(Series series, bool shown);

  // The chart as drawn now, at its current size in the window.
  QPixmap picture();
  // Writes the picture; format "BMP" or "JPG". False when it cannot be written.
  bool saveToFile(const QString &path, const char *format);

  // What the chart shows (for tests and for whoever needs to read it back).
  QList<QPointF> points(Series series) const;
  QString seriesName(Series series) const;
  QString seriesObjectName(Series series) const;
  QString bottomTitle() const;
  QString leftTitle() const;
  bool legendVisible() const;
  bool seriesInLegend(Series series) const;
  QSize pictureSize() const;
  // The axes' ranges: x from left() to right(), y from top() to bottom().
  QRectF axisRanges() const;
  // The marks each axis shows now, with their labels.
  const AxisMarks &bottomMarks() const { return bottomMarks_; }
  const AxisMarks &leftMarks() const { return leftMarks_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  void fitAxes();
  void keepRoomForTheLastLabel(const QFontMetricsF &labelMetrics);

  QChart *chart_ = nullptr;
  QChartView *view_ = nullptr;
  QWidget *focusFrame_ = nullptr;
  QCategoryAxis *bottomAxis_ = nullptr;
  QCategoryAxis *leftAxis_ = nullptr;
  AxisMarks bottomMarks_, leftMarks_;
  int rightMargin_ = 0;  // the chart's own, before any room for a label
  QChar decimalSeparator_ = '.';
  std::array<QXYSeries *, kSeriesCount> series_{};
  QString bottomTitle_, leftTitle_;  // as given; the chart shows them escaped
  bool fitting_ = false;             // the axes' own relayout calls back in
};
