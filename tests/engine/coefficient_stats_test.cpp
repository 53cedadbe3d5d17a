#include "engine/coefficient_stats.h"

#include <cmath>
#include <limits>

#include "engine/regression.h"
#include "engine_fixture.h"

namespace {

using CoefficientStatsTest = EngineTest;

void FitAndCompute() {
  FitModel(true);
  ComputeCoefficientStats();
}

TEST_F(CoefficientStatsTest, SimpleRegression) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitAndCompute();
  const ModelState &m = Model;
  // SE(b) = Se / sqrt(Sxx) = sqrt(1.2 / 10); SE(a) = Se * sqrt(1/n + mean^2/Sxx).
  EXPECT_XNEAR(m.CoefStdErr[2], std::sqrt(0.12L), 1e-17L);
  EXPECT_XNEAR(m.CoefStdErr[1], std::sqrt(1.2L * (0.2L + 0.9L)), 1e-17L);
  EXPECT_XNEAR(m.CoefT[2], 0.8L / std::sqrt(0.12L), 1e-16L);
  // Two-sided p of t = 2.3094 with 3 df, and the 97.5 % quantile 3.18245.
  EXPECT_NEAR(static_cast<double>(m.CoefP[2]), 0.104088, 1e-5);
  const Extended q = 3.182446305284263L;
  EXPECT_XNEAR(m.CoefLower[2], m.Coef[2] - q * m.CoefStdErr[2], 1e-11L);
  EXPECT_XNEAR(m.CoefUpper[2], m.Coef[2] + q * m.CoefStdErr[2], 1e-11L);
  // One X: the F test is the t test of its coefficient.
  EXPECT_XNEAR(m.PValueF, m.CoefP[2], 1e-14L);
  EXPECT_EQ(m.MaxTTerm, -1);  // p = 0.104 is not below 0.05
  EXPECT_EQ(m.WorstTerm, 2);
}

TEST_F(CoefficientStatsTest, ConfidenceLimitsUseTheStudentQuantileOfDfError) {
  LoadDataSet({Range(1, 12), {2, 4, 3, 6, 8, 7, 9, 12, 10, 13, 15, 14}});
  FitAndCompute();
  ASSERT_EQ(Model.DfError, 10);
  const Extended q = 2.228138851986274L;
  for (int j = 1; j <= 2; ++j) {
    EXPECT_XNEAR(Model.CoefLower[j], Model.Coef[j] - q * Model.CoefStdErr[j], 1e-12L);
    EXPECT_XNEAR(Model.CoefUpper[j], Model.Coef[j] + q * Model.CoefStdErr[j], 1e-12L);
  }
}

TEST_F(CoefficientStatsTest, TinyPValueOfFKeepsItsDigits) {
  // A strong line with a little deterministic noise: p of F far below 1e-10.
  std::vector<Extended> x = Range(1, 30), y;
  for (int i = 1; i <= 30; ++i) y.push_back(1 + 2 * i + 0.3L * std::sin(static_cast<Extended>(i)));
  LoadDataSet({x, y});
  FitAndCompute();
  const ModelState &m = Model;
  ASSERT_LT(m.PValueF, 1e-10L);
  ASSERT_GT(m.PValueF, 0);
  // With one X, F = t^2 and both tests give one p-value: an independent check
  // that 1 - P(F <= f) would fail (it cancels to 0 or 5.55e-16).
  EXPECT_XNEAR(m.PValueF / m.CoefP[2], 1, 1e-9L);
  EXPECT_EQ(m.MaxTTerm, 2);
  EXPECT_EQ(m.WorstTerm, -1);
}

TEST_F(CoefficientStatsTest, ExactFitHasNoSpread) {
  RecordingHost host;
  SetHost(&host);
  LoadDataSet({{-1, 1, -1, 1}, {1, 5, 1, 5}});
  FitAndCompute();
  ASSERT_EQ(Model.SSE, 0);
  const ModelState &m = Model;
  EXPECT_EQ(m.PValueF, 0);  // F = +Inf
  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ(m.CoefStdErr[j], 0);
    EXPECT_EQ(m.CoefT[j], 0);
    EXPECT_TRUE(std::isnan(m.CoefP[j]));
    EXPECT_EQ(m.CoefLower[j], m.Coef[j]);
    EXPECT_EQ(m.CoefUpper[j], m.Coef[j]);
  }
  EXPECT_EQ(m.MaxTTerm, -1);
  EXPECT_EQ(m.WorstTerm, -1);
  ASSERT_EQ(host.autoReduceStates.size(), 1u);
  EXPECT_FALSE(host.autoReduceStates[0]);
}

TEST_F(CoefficientStatsTest, NoExplainedVarianceGivesNaNPValueOfF) {
  LoadDataSet({{-1, 1, -1, 1}, {3, 3, 3, 3}});
  FitAndCompute();
  EXPECT_TRUE(std::isnan(Model.FComputed));
  EXPECT_TRUE(std::isnan(Model.PValueF));
}

TEST_F(CoefficientStatsTest, ZeroCoefficientHasTZeroAndPOne) {
  // Symmetric data: the slope is exactly 0.
  LoadDataSet({Range(1, 5), {1, 2, 3, 2, 1}});
  FitAndCompute();
  ASSERT_EQ(Model.Coef[2], 0);
  EXPECT_EQ(Model.CoefT[2], 0);
  EXPECT_EQ(Model.CoefP[2], 1);
}

TEST_F(CoefficientStatsTest, PValueEqualToAlphaIsNeitherBestNorWorst) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitAndCompute();
  ASSERT_EQ(Model.WorstTerm, 2);
  Model.Alpha = static_cast<double>(Model.CoefP[2]);  // twice a double: exact
  ASSERT_EQ(Model.CoefP[2], static_cast<Extended>(Model.Alpha));
  ComputeCoefficientStats();
  EXPECT_EQ(Model.WorstTerm, -1);
  EXPECT_EQ(Model.MaxTTerm, -1);
}

TEST_F(CoefficientStatsTest, AutoReduceNeedsAWorstTermAndMoreThanTwoTerms) {
  RecordingHost host;
  SetHost(&host);
  // Two terms with an insignificant X: still nothing to reduce.
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitAndCompute();
  ASSERT_EQ(Model.WorstTerm, 2);
  // Three terms: y is a clean line, x^3 adds noise fitting only.
  std::vector<Extended> x = Range(1, 12), y;
  for (int i = 1; i <= 12; ++i) y.push_back(5 + 3 * i + ((i * 7) % 5) * 0.5L);
  LoadDataSet({x, y, {0, 2}});
  FitAndCompute();
  ASSERT_EQ(host.autoReduceStates.size(), 2u);
  EXPECT_FALSE(host.autoReduceStates[0]);
  EXPECT_EQ(Model.WorstTerm, 3);
  EXPECT_TRUE(host.autoReduceStates[1]);
}

TEST_F(CoefficientStatsTest, InterceptIsNeverOfferedForRemoval) {
  // Intercept near 0 (p ~ 1), slope strong.
  std::vector<Extended> x = Range(1, 10), y;
  for (int i = 1; i <= 10; ++i) y.push_back(2 * i + ((i % 2) ? 0.5L : -0.5L));
  LoadDataSet({x, y});
  FitAndCompute();
  ASSERT_GT(Model.CoefP[1], Model.Alpha);
  EXPECT_EQ(Model.WorstTerm, -1);
  EXPECT_EQ(Model.MaxTTerm, 2);
}

TEST_F(CoefficientStatsTest, TermScansSkipTheConstantAndKeepTheLowestOfEqualTerms) {
  // Coefficients with standard error 1 (t = coefficient) and 10 error df,
  // where |t| 5 has p ~ 5e-4 and |t| 0.5 has p ~ 0.63.
  const struct {
    const char *name;
    int firstCoef;
    std::vector<Extended> coef;  // terms 1, 2, ...
    int maxT, worst;
  } cases[] = {
      {"constant most significant", 1, {9, 5, 3}, 2, -1},
      {"equal |t|, opposite signs", 1, {1, -5, 5, 0.5L}, 2, 4},
      {"equal p above alpha", 1, {0.1L, 0.5L, 5, -0.5L}, 3, 2},
      {"constant least significant", 1, {0.1L, 0.5L, 5}, 3, 2},
      {"no intercept: term 2 takes part", 2, {0, 5, 5, 0.5L, 0.5L}, 2, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ModelState &m = Model;
    m.FirstCoef = c.firstCoef;
    m.TermCount = static_cast<int>(c.coef.size());
    SetLength(m.NormalInv, m.TermCount + 1, m.TermCount + 1);
    for (int j = 1; j <= m.TermCount; ++j) {
      m.NormalInv[j][j] = 1;
      m.Coef[j] = c.coef[j - 1];
    }
    m.StdErrSe = 1;
    m.DfError = 10;
    m.DfRegression = m.TermCount - 1;
    m.FComputed = 1;
    m.Alpha = 0.05;
    ComputeCoefficientStats();
    EXPECT_EQ(m.MaxTTerm, c.maxT);
    EXPECT_EQ(m.WorstTerm, c.worst);
  }
}

TEST_F(CoefficientStatsTest, NegativeDiagonalGivesNaNStandardError) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitModel(true);
  Model.NormalInv[2][2] = -1;
  ComputeCoefficientStats();
  EXPECT_TRUE(std::isnan(Model.CoefStdErr[2]));
  EXPECT_TRUE(std::isnan(Model.CoefT[2]));
  EXPECT_TRUE(std::isnan(Model.CoefP[2]));
  EXPECT_NE(Model.MaxTTerm, 2);
  EXPECT_NE(Model.WorstTerm, 2);
}

}  // namespace
