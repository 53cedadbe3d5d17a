#include "axis_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// More marks than this means a range the step does not suit.
constexpr double kMaxMarks = 1000;

// floor(log10(v)) for v > 0, exact at the powers of ten themselves.
int DecadeOf(double v) {
  int e = static_cast<int>(std::floor(std::log10(v)));
  if (std::pow(10.0, e + 1) <= v) ++e;
  else if (std::pow(10.0, e) > v) --e;
  return e;
}

// A step of the 1-2-5 series: mantissa · 10^exponent.
struct NiceStep {
  int mantissa = 1;  // 1, 2 or 5
  int exponent = 0;
  double value() const { return mantissa * std::pow(10.0, exponent); }
  NiceStep next() const {
    if (mantissa == 1) return {2, exponent};
    if (mantissa == 2) return {5, exponent};
    return {1, exponent + 1};
  }
};

NiceStep NiceStepAtMost(double limit) {
  const int e = DecadeOf(limit);
  for (int m : {5, 2}) {
    if (m * std::pow(10.0, e) <= limit * (1 + 1e-12)) return {m, e};
  }
  return {1, e};
}

bool NeighboursDiffer(const QStringList &labels) {
  for (qsizetype i = 1; i < labels.size(); ++i)
    if (labels[i] == labels[i - 1]) return false;
  return true;
}

}  // namespace

AxisLabelFormat ChooseAxisLabelFormat(double magnitude, double step) {
  const int stepDecade = DecadeOf(step);
  const int topDecade = magnitude > 0 && std::isfinite(magnitude) ? std::max(DecadeOf(magnitude), stepDecade)
                                                                  : stepDecade;
  // Fixed: every digit down to the step's decade. Scientific: the mantissa
  // needs as many decimals as there are decades between the largest value
  // and the step.
  const int decimals = std::max(0, -stepDecade);
  const int fixedLength = std::max(topDecade, 0) + 1 + (decimals > 0 ? decimals + 1 : 0);
  const int mantissaDecimals = topDecade - stepDecade;
  const int exponentLength = std::abs(topDecade) >= 100 ? 5 : 4;  // "e+09", "e-300"
  const int scientificLength = 1 + (mantissaDecimals > 0 ? mantissaDecimals + 1 : 0) + exponentLength;
  // Beyond 1e15 a fixed text would show digits that a double does not hold.
  if (topDecade < 15 && fixedLength <= scientificLength + 2) return {false, decimals};
  return {true, mantissaDecimals};
}

QString FormatAxisLabel(double value, AxisLabelFormat format, QChar decimalSeparator) {
  if (value == 0) value = 0;  // no "-0"
  QString text;
  if (format.scientific)
    text = value == 0 ? QStringLiteral("0") : QString::number(value, 'e', format.digits);
  else
    text = QString::number(value, 'f', format.digits);
  // A value that rounds to zero reads without its sign.
  if (text.startsWith('-')) {
    const QString mantissa = text.section('e', 0, 0);
    if (std::none_of(mantissa.begin(), mantissa.end(), [](QChar c) { return c >= '1' && c <= '9'; }))
      text.remove(0, 1);
  }
  text.replace('.', decimalSeparator);
  return text;
}

AxisMarks MarksEvery(double lo, double hi, double step, QChar decimalSeparator) {
  AxisMarks marks;
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return marks;
  const double first = std::ceil(lo / step), last = std::floor(hi / step);
  if (!(last - first < kMaxMarks)) return marks;
  // k · step can round to just outside the range; + 0.0 turns -0 into 0.
  for (double k = first; k <= last; ++k) marks.values.push_back(std::clamp(k * step, lo, hi) + 0.0);
  if (marks.values.empty()) return marks;

  const double magnitude = std::max(std::fabs(marks.values.front()), std::fabs(marks.values.back()));
  const AxisLabelFormat format = ChooseAxisLabelFormat(magnitude, step);
  for (double v : marks.values) marks.labels.append(FormatAxisLabel(v, format, decimalSeparator));
  return marks;
}

AxisMarks ChooseAxisMarks(double lo, double hi, double length, double maxSpacing,
                          const std::function<double(const QString &)> &labelExtent, QChar decimalSeparator) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || !(length > 0) || !(maxSpacing > 0)) return {};
  // Value per pixel, without forming hi - lo (which can overflow).
  // At most half the range, so that the first try has two marks at least.
  const double limit = std::min((hi / length - lo / length) * maxSpacing, hi / 2 - lo / 2);
  if (!(limit > 0) || !std::isfinite(limit)) return {};

  AxisMarks previous;
  NiceStep step = NiceStepAtMost(limit);
  for (int tries = 0; tries < 60; ++tries, step = step.next()) {
    AxisMarks marks = MarksEvery(lo, hi, step.value(), decimalSeparator);
    if (marks.values.empty()) return previous;
    if (marks.values.size() == 1) return marks;  // nothing left to collide with
    const double share = length / static_cast<double>(marks.values.size() + 1);
    const bool fit = std::all_of(marks.labels.begin(), marks.labels.end(),
                                 [&](const QString &label) { return labelExtent(label) <= share; });
    if (fit && NeighboursDiffer(marks.labels)) return marks;
    previous = std::move(marks);
  }
  return previous;
}
