#include "engine/regression.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "engine_fixture.h"

namespace {

using FitTest = EngineTest;
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

TEST_F(FitTest, SimpleRegressionStatistics) {
  // Slope 0.8, intercept 0.6; SST 10, SSR 6.4, SSE 3.6.
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitModel(false);
  const ModelState &m = Model;
  EXPECT_XNEAR(m.Coef[1], 0.6L, 1e-17L);
  EXPECT_XNEAR(m.Coef[2], 0.8L, 1e-17L);
  EXPECT_XNEAR(m.SST, 10, 1e-16L);
  EXPECT_XNEAR(m.SSE, 3.6L, 1e-16L);
  EXPECT_XNEAR(m.SSR, 6.4L, 1e-16L);
  EXPECT_XNEAR(m.RSquared, 0.64L, 1e-17L);
  EXPECT_XNEAR(m.AdjRSquared, 0.52L, 1e-17L);
  EXPECT_XNEAR(m.StdErrSe, std::sqrt(1.2L), 1e-17L);
  EXPECT_XNEAR(m.FComputed, 6.4L / 1.2L, 1e-15L);
  EXPECT_EQ(m.DfTotal, 4);
  EXPECT_EQ(m.DfRegression, 1);
  EXPECT_EQ(m.DfError, 3);
  EXPECT_XNEAR(m.YFitted[5], 4.6L, 1e-17L);
  EXPECT_EQ(m.ColumnCount, 3);
}

TEST_F(FitTest, ExactFit) {
  // x = +-1 keeps every step of the solution exact; the test rows lie on the line too.
  LoadDataSet({{-1, 1, -1, 1, 2, 3}, {1, 5, 1, 5, 7, 9}, {0}, true, 2});
  FitModel(false);
  const ModelState &m = Model;
  EXPECT_EQ(m.Coef[1], 3);
  EXPECT_EQ(m.Coef[2], 2);
  EXPECT_EQ(m.SSE, 0);
  EXPECT_EQ(m.RSquared, 1);
  EXPECT_EQ(m.AdjRSquared, 1);
  EXPECT_EQ(m.StdErrSe, 0);
  EXPECT_EQ(m.RmsFit, 0);
  EXPECT_EQ(m.RmsTest, 0);
  EXPECT_EQ(m.RmsRatio, 0);  // both RMS values are 0
  EXPECT_EQ(m.MSE, 0);
  EXPECT_EQ(m.FComputed, kInf);
}

TEST_F(FitTest, ConstantYGivesNaNRSquaredAndNoF) {
  LoadDataSet({{-1, 1, -1, 1}, {3, 3, 3, 3}});
  FitModel(false);
  ASSERT_EQ(Model.SST, 0);
  ASSERT_EQ(Model.SSE, 0);
  EXPECT_TRUE(std::isnan(Model.RSquared));
  EXPECT_TRUE(std::isnan(Model.FComputed));
}

TEST_F(FitTest, WithoutInterceptSumsAboutZeroAndLeavesTermOneOut) {
  LoadDataSet({Range(1, 4), {2, 4.5L, 5.5L, 8}, {0}, false});
  Model.Coef[1] = 42;
  FitModel(false);
  const ModelState &m = Model;
  // Through the origin: b = sum(xy) / sum(x^2) = 59.5 / 30.
  EXPECT_XNEAR(m.Coef[2], 59.5L / 30, 1e-17L);
  EXPECT_EQ(m.Coef[1], 42);
  EXPECT_EQ(m.MeanY, 0);
  EXPECT_EQ(m.SST, m.SumY2);
  EXPECT_EQ(m.DfTotal, 4);
  EXPECT_EQ(m.DfRegression, 1);
  EXPECT_EQ(m.DfError, 3);
  EXPECT_XNEAR(m.YFitted[1], 59.5L / 30, 1e-17L);
}

TEST_F(FitTest, TestRowsAreFittedButOnlyEnterTheTestError) {
  // Fit rows lie on y = 1 + x; the two test rows miss it by 1 and 3.
  LoadDataSet({Range(1, 6), {2, 3, 4, 5, 7, 10}, {0}, true, 2});
  FitModel(false);
  const ModelState &m = Model;
  EXPECT_EQ(m.FitCount, 4);
  EXPECT_XNEAR(m.YFitted[5], 6, 1e-17L);
  EXPECT_XNEAR(m.YFitted[6], 7, 1e-17L);
  EXPECT_EQ(m.SSE, 0);
  EXPECT_XNEAR(m.SSETest, 10, 1e-16L);
  EXPECT_XNEAR(m.RmsTest, std::sqrt(5.0L), 1e-17L);
  // Exact on the fit rows, wrong on the test rows: infinitely overfitted.
  EXPECT_EQ(m.RmsRatio, kInf);
}

TEST_F(FitTest, StatisticsOfAStraightLineAgreeWithAHandSolution) {
  // y rises with x and misses the line by a little on the fit rows and by
  // more on the test rows (the last ones), so every statistic is off its
  // exact-fit value and fit rows, test rows and all rows differ.
  const std::vector<Extended> y = {2.1L, 3.9L, 6.2L, 7.8L, 10.1L, 12.3L, 13.8L, 16.1L, 19.2L, 18.7L};
  const struct {
    bool intercept;
    int testCount;
  } cases[] = {{true, 0}, {false, 0}, {true, 3}, {false, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.intercept ? "with" : "without") + " intercept, " + std::to_string(c.testCount) +
                 " test rows");
    LoadDataSet({Range(1, 10), y, {0}, c.intercept, c.testCount});
    FitModel(false);
    const ModelState &m = Model;
    const int n = 10 - c.testCount;
    Extended sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int i = 1; i <= n; ++i) {
      sx += i, sy += y[i - 1], sxx += i * i, sxy += i * y[i - 1], syy += y[i - 1] * y[i - 1];
    }
    Extended a = 0, b = sxy / sxx, sst = syy;
    if (c.intercept) {
      b = (sxy - sx * sy / n) / (sxx - sx * sx / n);
      a = sy / n - b * sx / n;
      sst = syy - sy * sy / n;
    }
    Extended sse = 0, sseTest = 0;
    for (int i = 1; i <= 10; ++i) {
      const Extended e = y[i - 1] - (a + b * i);
      (i <= n ? sse : sseTest) += e * e;
    }
    const int p = c.intercept ? 2 : 1;
    const Extended r2 = 1 - sse / sst;
    EXPECT_XNEAR(m.SSE, sse, 1e-14L);
    EXPECT_XNEAR(m.SST, sst, 1e-13L);
    EXPECT_XNEAR(m.RSquared, r2, 1e-15L);
    EXPECT_XNEAR(m.AdjRSquared, 1 - (1 - r2) * (n - 1) / (n - p), 1e-15L);
    EXPECT_XNEAR(m.StdErrSe, std::sqrt(sse / (n - p)), 1e-15L);
    EXPECT_XNEAR(m.RmsFit, std::sqrt(sse / n), 1e-15L);
    if (c.testCount > 0) {
      EXPECT_XNEAR(m.SSETest, sseTest, 1e-14L);
      EXPECT_XNEAR(m.RmsTest, std::sqrt(sseTest / c.testCount), 1e-15L);
      EXPECT_XNEAR(m.RmsRatio, std::sqrt(sseTest / c.testCount) / std::sqrt(sse / n), 1e-14L);
      EXPECT_GT(m.RmsRatio, 1);
    }
  }
}

TEST_F(FitTest, NegativeRSquaredIsReportedAsZero) {
  // A duplicated term stops the inversion; the coefficients it leaves miss
  // the data by far more than the mean does.
  LoadDataSet({Range(1, 6), {8, 6, 3, 3, 9, 5}, {0, 0}});
  FitModel(false);
  ASSERT_LT(Model.SSR, 0);
  EXPECT_EQ(Model.RSquared, 0);
  EXPECT_EQ(Model.AdjRSquared, 0);
}

TEST_F(FitTest, ModelTextWithAndWithoutIntercept) {
  LoadDataSet({Range(1, 6), {1, 4, 9, 16, 25, 37}, {0, 1}});
  FitModel(true);
  EXPECT_EQ(Model.ModelText, "y = a0  + a1 \xC2\xB7 x + a2 \xC2\xB7 x^2");

  LoadDataSet({Range(1, 6), {1, 4, 9, 16, 25, 37}, {0, 1}, false});
  FitModel(true);
  EXPECT_EQ(Model.ModelText, "y =  a1 \xC2\xB7 x + a2 \xC2\xB7 x^2");
  const std::string text = Model.ModelText;
  FitModel(false);
  EXPECT_EQ(Model.ModelText, text);
}

// Fills NormalInv with a square matrix given for rows/columns FirstCoef.. .
void SetMatrix(const std::vector<std::vector<Extended>> &a) {
  const int s = Model.FirstCoef;
  const int n = s + static_cast<int>(a.size()) - 1;
  SetLength(Model.NormalInv, n + 1, n + 1);
  for (int i = 0; i < static_cast<int>(a.size()); ++i)
    for (int j = 0; j < static_cast<int>(a.size()); ++j) Model.NormalInv[s + i][s + j] = a[i][j];
}

TEST_F(FitTest, InvertMatrixUndoesOffDiagonalPivots) {
  // Row 1 pivots on column 2 (|2| > |1|): the unscrambling must put it back.
  SetMatrix({{1, 2}, {3, 4}});
  ASSERT_TRUE(InvertMatrix(Model.NormalInv, 2));
  const auto &a = Model.NormalInv;
  EXPECT_XNEAR(a[1][1], -2, 1e-18L);
  EXPECT_XNEAR(a[1][2], 1, 1e-18L);
  EXPECT_XNEAR(a[2][1], 1.5L, 1e-18L);
  EXPECT_XNEAR(a[2][2], -0.5L, 1e-18L);
  EXPECT_EQ(a[0][0], 0);

  // Without intercept only rows and columns 2.. take part; the rest becomes 0.
  Model.FirstCoef = 2;
  SetLength(Model.NormalInv, 0);
  SetMatrix({{4, 0}, {0, 8}});
  Model.NormalInv[1][1] = 99;
  ASSERT_TRUE(InvertMatrix(Model.NormalInv, 3));
  EXPECT_EQ(Model.NormalInv[2][2], 0.25L);
  EXPECT_EQ(Model.NormalInv[3][3], 0.125L);
  EXPECT_EQ(Model.NormalInv[1][1], 0);
}

TEST_F(FitTest, PivotThresholdIsAbsoluteAndInclusive) {
  const Extended threshold = 1e-7L;
  SetMatrix({{threshold, 0}, {0, 1}});
  EXPECT_TRUE(InvertMatrix(Model.NormalInv, 2));
  SetMatrix({{std::nextafter(threshold, Extended(0)), 0}, {0, 1}});
  EXPECT_FALSE(InvertMatrix(Model.NormalInv, 2));
}

TEST_F(FitTest, DuplicatedTermFailsTheInversionAndStillFits) {
  LoadDataSet({Range(1, 10), {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, {0}});
  FitModel(false);
  const Extended singleTerm = Model.RSquared;

  LoadDataSet({Range(1, 10), {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, {0, 0}});
  ModelState &m = Model;
  m.ColumnCount = 4;
  SetLength(m.NormalInv, 4, 4);
  TransposeDesign(m.Design, m.DesignT, 3, 10);
  BuildNormalMatrix(m.DesignT, m.NormalInv, 3, 10);
  EXPECT_FALSE(InvertMatrix(m.NormalInv, 3));
  // Row 3 is exactly 0 after the first two pivots: nothing left to pivot on.
  EXPECT_EQ(m.NormalInv[3][3], 0);

  FitModel(false);
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(m.Coef[j]));
  EXPECT_LE(m.RSquared, singleTerm);
}

// NormalInv as the plain inversion of the current model's normal matrix leaves it.
TMacierzK PlainInversion(bool &ok) {
  ModelState &m = Model;
  TMacierzK a;
  SetLength(a, m.TermCount + 1, m.TermCount + 1);
  TransposeDesign(m.Design, m.DesignT, m.TermCount, m.FitCount);
  BuildNormalMatrix(m.DesignT, a, m.TermCount, m.FitCount);
  ok = InvertMatrix(a, m.TermCount);
  return a;
}

TEST_F(FitTest, TheFitUsesThePlainInversionWheneverItSucceedsOrBothFail) {
  // x = 1..10: the first row pivots off the diagonal (sum x > n).
  const std::vector<std::vector<int>> models = {{0, 1}, {0, 0}};
  for (const auto &terms : models) {
    LoadDataSet({Range(1, 10), {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, terms});
    FitModel(false);
    bool ok = false;
    const TMacierzK plain = PlainInversion(ok);
    EXPECT_EQ(ok, terms[1] == 1);
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(std::memcmp(&plain[a][b], &Model.NormalInv[a][b], 10), 0) << a << "," << b;
  }
}

TEST_F(FitTest, DataInSmallUnitsFitsExactly) {
  // X from 1e-5 to 1e-4: the second pivot of the raw normal matrix is about
  // 1e-8, below the threshold; the scaled inversion solves it.
  std::vector<Extended> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i * 1e-5L);
    y.push_back(2 + 3e5L * x.back());
  }
  LoadDataSet({x, y});
  ModelState &m = Model;
  m.ColumnCount = 3;
  SetLength(m.NormalInv, 3, 3);
  TransposeDesign(m.Design, m.DesignT, 2, 10);
  BuildNormalMatrix(m.DesignT, m.NormalInv, 2, 10);
  ASSERT_FALSE(InvertMatrix(m.NormalInv, 2));

  FitModel(false);
  EXPECT_XNEAR(m.Coef[1], 2, 1e-12L);
  EXPECT_XNEAR(m.Coef[2], 3e5L, 1e-6L);
  EXPECT_XNEAR(m.RSquared, 1, 1e-15L);
  // The inverse is the true one: its product with the normal matrix is I.
  BuildNormalMatrix(m.DesignT, m.NormalSaved, 2, 10);
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b) {
      Extended sum = 0;
      for (int k = 1; k <= 2; ++k) sum += m.NormalSaved[a][k] * m.NormalInv[k][b];
      EXPECT_XNEAR(sum, a == b ? 1 : 0, 1e-12L) << a << "," << b;
    }
}

// Bit-for-bit equality of two extended values (NaN included).
bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

TEST_F(FitTest, RefitAfterColumnChangesEqualsAFullRebuildToTheBit) {
  std::vector<Extended> x, y;
  for (int i = 1; i <= 25; ++i) {
    x.push_back(0.5L + i * 0.37L);
    y.push_back(std::sqrt(x.back()) + std::sin(static_cast<Extended>(i)));
  }
  LoadDataSet({x, y, {0, 1, 227}});
  FitModel(false);
  ModelState &m = Model;
  // Candidate-like changes: one column, two columns, a NaN column, back again.
  const std::vector<std::vector<std::pair<int, int>>> steps = {
      {{2, 26}}, {{3, 240}}, {{2, 26}, {4, 1}}, {{4, -1}}, {{3, 300}}, {{3, 1}}, {{2, 0}, {3, 0}, {4, 0}}};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    for (const auto &[term, id] : steps[k]) {
      m.TermFuncs[term][1] = id;
      FillTermColumn(term);
    }
    if (k == 3)
      for (int i = 1; i <= m.ObsCount; ++i) m.Design[i][4] = std::numeric_limits<Extended>::quiet_NaN();
    FitModel(false);
    const ModelState incremental = m;
    m.NormalSavedRows = 0;  // forget the last fit: full rebuild
    FitModel(false);
    SCOPED_TRACE("step " + std::to_string(k));
    for (int a = 1; a <= m.TermCount; ++a) {
      EXPECT_TRUE(SameBits(incremental.Coef[a], m.Coef[a])) << a;
      for (int b = 1; b <= m.TermCount; ++b) EXPECT_TRUE(SameBits(incremental.NormalInv[a][b], m.NormalInv[a][b]));
    }
    EXPECT_TRUE(SameBits(incremental.RSquared, m.RSquared));
    EXPECT_TRUE(SameBits(incremental.SSE, m.SSE));
  }
  // A different row split or term count is never taken for the old shape.
  m.FitCount = 20;
  m.UseTestSet = true;
  m.TestCount = 5;
  FitModel(false);
  const Extended split = m.RSquared;
  m.NormalSavedRows = 0;
  FitModel(false);
  EXPECT_TRUE(SameBits(split, m.RSquared));
}

TEST_F(FitTest, RefitOfAnUnchangedModelAllocatesNothing) {
  std::vector<Extended> x, y;
  for (int i = 1; i <= 40; ++i) {
    x.push_back(i);
    y.push_back(std::log(static_cast<Extended>(i)) + (i % 3));
  }
  LoadDataSet({x, y, {0, 1, 26}, true, 5});
  FitModel(false);
  const long before = AllocationCount();
  for (int k = 0; k < 5; ++k) FitModel(false);
  EXPECT_EQ(AllocationCount(), before);
}

}  // namespace
