#pragma once

#include <functional>
#include <vector>

#include <QChar>
#include <QString>
#include <QStringList>

// The marks of a chart axis and their texts, apart from the chart library.
// Every label is written whole, with just enough digits that two neighbouring
// marks read differently at any range (Unix times over a few hours, a span of
// 1e-12 around 1, ±1e12), and with the decimal separator in force.

struct AxisMarks {
  std::vector<double> values;  // ascending, inside the axis range
  QStringList labels;          // one per value
};

// How the labels of one axis are written: fixed ("1700005000", "0.25") or
// scientific ("2.5e-10"), with `digits` decimals (of the mantissa when
// scientific).
struct AxisLabelFormat {
  bool scientific = false;
  int digits = 0;
};

// The shorter of the two forms that shows marks `step` apart as different
// texts over values up to `magnitude` (the largest absolute value labelled);
// the fixed form wins near a tie and whenever doubles still hold all its
// digits.
AxisLabelFormat ChooseAxisLabelFormat(double magnitude, double step);

// One label; the value 0 (of either sign) reads "0" when scientific.
QString FormatAxisLabel(double value, AxisLabelFormat format, QChar decimalSeparator);

// Marks at every multiple of `step` inside [lo, hi], labelled in the format
// that step asks for.
AxisMarks MarksEvery(double lo, double hi, double step, QChar decimalSeparator);

// Marks for an axis `length` pixels long showing lo .. hi: the densest 1-2-5
// step with marks at most `maxSpacing` pixels apart whose labels all differ
// and each fit an equal share of the axis, one share more than there are
// marks (so a label never overlaps its neighbour nor gets cut); wider steps
// when the labels need the room. `labelExtent` gives the room a label takes
// along the axis, margins included. Empty when the range is unusable.
AxisMarks ChooseAxisMarks(double lo, double hi, double length, double maxSpacing,
                          const std::function<double(const QString &)> &labelExtent, QChar decimalSeparator);
