#pragma once

#include <vector>

#include <QPointF>
#include <QString>

// What the graph window shows of the current model, read from the engine's
// globals: the data points (fit rows and test rows apart), the model's curve
// over the whole X range, the axis titles and whether the legend is shown.
// Values go over unchanged, NaN and infinities included; the chart decides
// what it can draw.
struct GraphContent {
  QString bottomTitle;
  QString leftTitle;
  std::vector<QPointF> dataset;   // the fit rows (every row without a test set)
  std::vector<QPointF> curve;     // empty in the observed-against-estimated plot
  std::vector<QPointF> testData;  // the test rows
  bool withLegend = false;        // only with a test set
  bool observedAgainstEstimated = false;
  QChar decimalSeparator = '.';  // the one in force, for the axis labels
};

// Number of points of the model's curve.
inline constexpr int kCurvePoints = 501;

GraphContent BuildGraphContent();
