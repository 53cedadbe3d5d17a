#include "coefficient_stats.h"

#include <specialfunctions.h>

#include <cmath>
#include <limits>

#include "model_state.h"
#include "host.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Extended kNaNx = std::numeric_limits<Extended>::quiet_NaN();
}  // namespace

double StudentTDistribution(int df, double t) {
  if (df < 1 || std::isnan(t)) return kNaN;
  if (std::isinf(t)) return t < 0 ? 0.0 : 1.0;
  try {
    return alglib::studenttdistribution(df, t);
  } catch (const alglib::ap_error &) {
    return kNaN;
  }
}

double InverseStudentT(int df, double p) {
  if (df < 1 || !(p > 0 && p < 1)) return kNaN;
  try {
    return alglib::invstudenttdistribution(df, p);
  } catch (const alglib::ap_error &) {
    return kNaN;
  }
}

double FUpperTail(int dfNum, int dfDen, double f) {
  if (dfNum < 1 || dfDen < 1 || !(f >= 0)) return kNaN;
  if (std::isinf(f)) return 0.0;
  try {
    // The upper tail directly: 1 - P(F <= f) cancels to 0 or to a few
    // correct digits for strong models.
    return alglib::fcdistribution(dfNum, dfDen, f);
  } catch (const alglib::ap_error &) {
    return kNaN;
  }
}

void ComputeCoefficientStats() {
  ModelState &m = Model;
  const int s = m.FirstCoef;

  for (int j = s; j <= m.TermCount; ++j) {
    const Extended d = m.NormalInv[j][j];
    m.CoefStdErr[j] = (d >= 0) ? std::sqrt(d) * m.StdErrSe : kNaNx;
  }

  // F is +Inf for an exact fit (p = 0) and NaN when nothing is explained;
  // a negative or NaN F has no p-value.
  m.PValueF = (m.FComputed >= 0) ? FUpperTail(m.DfRegression, m.DfError, static_cast<double>(m.FComputed)) : kNaNx;

  const Extended q = InverseStudentT(m.DfError, static_cast<double>(1 - static_cast<Extended>(m.Alpha) * 0.5L));
  for (int j = s; j <= m.TermCount; ++j) {
    const Extended se = m.CoefStdErr[j];
    m.CoefT[j] = (se == 0) ? 0 : m.Coef[j] / se;
    if (se != 0)
      m.CoefP[j] = 2 * static_cast<Extended>(StudentTDistribution(m.DfError, static_cast<double>(-std::fabs(m.CoefT[j]))));
    else
      m.CoefP[j] = kNaNx;  // no spread, no test
    m.CoefLower[j] = m.Coef[j] - q * se;
    m.CoefUpper[j] = m.Coef[j] + q * se;
  }

  // The scans start at term 2: the intercept is never chosen. Strict
  // comparisons: the lowest-numbered of equal candidates wins, NaN never.
  m.MaxTTerm = -1;
  double best = 0;
  for (int j = 2; j <= m.TermCount; ++j) {
    if (std::fabs(m.CoefT[j]) > best && m.CoefP[j] < m.Alpha) {
      best = static_cast<double>(std::fabs(m.CoefT[j]));
      m.MaxTTerm = j;
    }
  }
  m.WorstTerm = -1;
  double worst = 0;
  for (int j = 2; j <= m.TermCount; ++j) {
    if (m.CoefP[j] > m.Alpha && m.CoefP[j] > worst) {
      worst = static_cast<double>(m.CoefP[j]);
      m.WorstTerm = j;
    }
  }

  Host().SetAutoReduceEnabled(m.WorstTerm != -1 && m.TermCount > 2);
}
