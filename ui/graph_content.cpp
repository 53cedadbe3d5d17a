#include "graph_content.h"

#include "engine/model_state.h"
#include "engine/term_library.h"

namespace {

QString Text(const std::string &s) { return QString::fromStdString(s); }

QPointF Point(Extended x, Extended y) { return {static_cast<double>(x), static_cast<double>(y)}; }

// Rows 1..FitCount are the fit rows and the rest the test rows, as an open
// leaves them; without a test set every row is a data point.
template <typename PointOf>
void AddRows(GraphContent &content, PointOf pointOf) {
  const ModelState &m = Model;
  const int fitRows = m.UseTestSet ? m.FitCount : m.ObsCount;
  for (int i = 1; i <= m.ObsCount; ++i) (i <= fitRows ? content.dataset : content.testData).push_back(pointOf(i));
}

}  // namespace

GraphContent BuildGraphContent() {
  const ModelState &m = Model;
  GraphContent content;
  content.withLegend = m.UseTestSet;
  content.decimalSeparator = QChar::fromLatin1(m.Numbers.DecimalSeparator);

  // The variable column of term 2's first factor: the X column in every model
  // of this program.
  int c = m.TermCount >= 2 ? m.TermFactors[2][2] : 2;
  if (c < 1 || c > kMaxVariables) c = 2;  // never read outside the arrays
  // A model that could not be computed has no curve and no estimates: its
  // chart shows the data against X.
  const bool modelPlot = (m.TermCount == 2 && m.TermFactors[2][0] == 1) || m.VarCount < m.TermCount || m.FitFailed;

  if (!modelPlot) {
    content.observedAgainstEstimated = true;
    content.bottomTitle = Text(m.YName);
    content.leftTitle = Text(m.YName) + " estimated";
    AddRows(content, [&](int i) { return Point(m.YValues[i], m.YFitted[i]); });
    return content;
  }

  content.bottomTitle = Text(m.VarNames[c]);
  content.leftTitle = Text(m.YName);
  AddRows(content, [&](int i) { return Point(m.VarData[i][c], m.YValues[i]); });

  if (m.FitFailed) return content;
  // The curve from the lowest to the highest X of all rows, test rows included.
  const Extended lo = m.VarMin[c], hi = m.VarMax[c];
  content.curve.reserve(kCurvePoints);
  for (int k = 0; k < kCurvePoints; ++k) {
    const Extended x = lo + k * (hi - lo) / 500;
    Extended y = m.FirstCoef == 1 ? m.Coef[1] : 0;
    for (int t = 2; t <= m.TermCount; ++t) y += m.Coef[t] * TermValue(m.TermFuncs[t][1], x);
    content.curve.push_back(Point(x, y));
  }
  return content;
}
