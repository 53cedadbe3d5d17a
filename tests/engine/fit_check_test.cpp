// The fit that is shown and stored: the normal equations where their numbers
// hold, QR where they do not, a failed fit where neither can be computed.

#include "engine/fit_check.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/candidate_search.h"
#include "engine/regression.h"
#include "engine/searches.h"
#include "engine_fixture.h"

namespace {

using FitCheckTest = EngineTest;

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

// |computed / reference - 1| <= 1e-9: nine digits right.
::testing::AssertionResult NineDigits(const char *ec, const char *, Extended computed, Extended reference) {
  const Extended error = std::fabs(computed / reference - 1);
  if (error <= 1e-9L) return ::testing::AssertionSuccess();
  std::ostringstream out;
  out << std::setprecision(19) << ec << " = " << computed << ", reference " << reference << ", relative error "
      << error;
  return ::testing::AssertionFailure() << out.str();
}
#define EXPECT_NINE_DIGITS(a, b) EXPECT_PRED_FORMAT2(NineDigits, a, b)

// A data logger's clock: X = 1,700,000,000 s plus 1/16 s steps, Y a line in
// the elapsed time with a little noise. Every value is exact in binary, so
// the reference below is the exact least-squares fit of these very numbers.
DataSet OffsetClock(int term) {
  DataSet d;
  d.terms = {term};
  for (int i = 0; i < 40; ++i) {
    d.x.push_back(1700000000.0L + i / 16.0L);
    d.y.push_back(3 + 0.5L * (i / 16.0L) + (((i * 37) % 11) - 5) / 128.0L);
  }
  return d;
}

struct Reference {
  const char *name;
  int term;  // library index of the one term
  Extended a0, a1, se0, se1, rSquared, se, sse;
};

// Exact rational arithmetic on the data above.
const Reference kOffsetReferences[] = {
    {"y = a0 + a1 t", 0, -8.518339557266893e+08L, 5.010787992495309e-01L, 9498865.641628081679L,
     0.005587568020481313620L, 9.952970549361246e-01L, 0.02549567091960816862L, 2.470111095435624e-02L},
    {"y = a0 + a1 t^10", 9, -8.518339232424133e+07L, 4.225379615621987e-85L, 949886.5666284510427L,
     4.711753143732452711e-87L, 9.952970549117095e-01L, 0.02549567098578788042L, 2.470111108259074e-02L},
};

TEST_F(FitCheckTest, AnXFarFromZeroIsRefittedToItsReferenceValues) {
  for (const Reference &r : kOffsetReferences) {
    SCOPED_TRACE(r.name);
    LoadDataSet(OffsetClock(r.term));
    EXPECT_EQ(FitCurrentModel(true), FitOutcome::Stable);
    ComputeCoefficientStats();
    const ModelState &m = Model;
    EXPECT_FALSE(m.FitFailed);
    EXPECT_NINE_DIGITS(m.Coef[1], r.a0);
    EXPECT_NINE_DIGITS(m.Coef[2], r.a1);
    EXPECT_NINE_DIGITS(m.CoefStdErr[1], r.se0);
    EXPECT_NINE_DIGITS(m.CoefStdErr[2], r.se1);
    EXPECT_NINE_DIGITS(m.RSquared, r.rSquared);
    EXPECT_NINE_DIGITS(m.StdErrSe, r.se);
    EXPECT_NINE_DIGITS(m.SSE, r.sse);
    EXPECT_NINE_DIGITS(m.SSR + m.SSE, m.SST);
    EXPECT_GT(m.PValueF, 0);
    EXPECT_LT(m.PValueF, 1e-30L);
    // The fitted values follow the data, test rows and all.
    for (int i = 1; i <= m.ObsCount; ++i) EXPECT_LT(std::fabs(m.YFitted[i] - m.YValues[i]), 0.05L) << i;
  }
}

// Every extended value of a fit, bit for bit.
std::string FitBits() {
  const ModelState &m = Model;
  std::string bits;
  auto add = [&](Extended v) { bits.append(reinterpret_cast<const char *>(&v), 10); };
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
    add(m.Coef[j]);
    for (int k = m.FirstCoef; k <= m.TermCount; ++k) add(m.NormalInv[j][k]);
  }
  for (int i = 1; i <= m.ObsCount; ++i) add(m.YFitted[i]);
  for (Extended v : {m.SSE, m.SST, m.SSR, m.RSquared, m.AdjRSquared, m.StdErrSe, m.MSR, m.MSE, m.FComputed,
                     m.RmsFit, m.RmsTest, m.RmsRatio})
    add(v);
  return bits + m.ModelText;
}

TEST_F(FitCheckTest, AWellPosedFitKeepsTheNormalEquationsNumbersToTheBit) {
  const std::vector<DataSet> cases = {
      GeneratedCurve(30, {0}),
      GeneratedCurve(200, {-1, 7, 30}),
      {Range(1, 10), {2, 4.5L, 5.5L, 8, 9, 12.5L, 13, 16, 17.5L, 20}, {0}, false},
      {{-1, 1, -1, 1, 2, 3}, {1, 5, 1, 5, 7, 9}, {0}, true, 2},  // an exact fit, with test rows
      // A slope of exactly 0 (y symmetric about the middle x), and a line
      // exact in decimals, not in binary: rounding in any computation.
      {Range(1, 10), {20.25L, 12.25L, 6.25L, 2.25L, 0.25L, 0.25L, 2.25L, 6.25L, 12.25L, 20.25L}},
      {Range(1, 10), {0.3L, 0.4L, 0.5L, 0.6L, 0.7L, 0.8L, 0.9L, 1.0L, 1.1L, 1.2L}},
  };
  for (const DataSet &d : cases) {
    LoadDataSet(d);
    FitModel(true);
    const std::string normal = FitBits();
    EXPECT_EQ(FitCurrentModel(true), FitOutcome::Normal);
    EXPECT_EQ(FitBits(), normal);
  }
}

// A sound fit of a well-posed model, then one sign of an unsound one.
struct Sign {
  const char *name;
  std::function<void()> spoil;
};

TEST_F(FitCheckTest, EachSignOfAnUnsoundFitRefitsTheModel) {
  const Sign signs[] = {
      {"the inversion stopped", [] { Model.NormalInverted = false; }},
      {"a variance of 0", [] { Model.NormalInv[2][2] = 0; }},
      {"a negative variance", [] { Model.NormalInv[1][1] = -Model.NormalInv[1][1]; }},
      {"a variance not a number", [] { Model.NormalInv[2][2] = kNaN; }},
      {"a negative regression sum of squares", [] { Model.SSR = -1; }},
      {"an infinite standard error", [] { Model.StdErrSe = std::numeric_limits<Extended>::infinity(); }},
      {"a fitted value not a number", [] { Model.YFitted[3] = kNaN; }},
      {"coefficients off in the 7th digit",
       [] {
         ModelState &m = Model;
         m.Coef[2] *= 1 + 1e-7L;
         for (int i = 1; i <= m.ObsCount; ++i) m.YFitted[i] = m.Coef[1] + m.Coef[2] * m.Design[i][2];
       }},
      {"an inverse off in the 7th digit", [] { Model.NormalInv[2][2] *= 1 + 1e-7L; }},
  };
  const DataSet data = GeneratedCurve(30, {0});
  LoadDataSet(data);
  FitModel(true);
  const Extended slope = Model.Coef[2], variance = Model.NormalInv[2][2];
  for (const Sign &sign : signs) {
    SCOPED_TRACE(sign.name);
    LoadDataSet(data);
    FitModel(true);
    sign.spoil();
    EXPECT_EQ(CheckCurrentFit(), FitOutcome::Stable);
    EXPECT_FALSE(Model.FitFailed);
    // The refit has the numbers of the sound fit.
    EXPECT_NINE_DIGITS(Model.Coef[2], slope);
    EXPECT_NINE_DIGITS(Model.NormalInv[2][2], variance);
  }
}

TEST_F(FitCheckTest, SumsThatCancelAreRefitted) {
  // Y far from zero against its spread: SumY2 - n MeanY^2 keeps no digit of
  // SST. Y in steps of 2^-10, so that 2^40 + Y is exact.
  DataSet plain = GeneratedCurve(30, {0});
  for (Extended &y : plain.y) y = std::nearbyint(y * 1024) / 1024;
  DataSet d = plain;
  for (Extended &y : d.y) y += 0x1p40L;
  LoadDataSet(d);
  EXPECT_EQ(FitCurrentModel(true), FitOutcome::Stable);
  const ModelState &m = Model;
  const Extended sse = m.SSE, sst = m.SST, slope = m.Coef[2];
  LoadDataSet(plain);
  FitModel(true);
  EXPECT_NINE_DIGITS(sse, Model.SSE);
  EXPECT_NINE_DIGITS(sst, Model.SST);
  EXPECT_NINE_DIGITS(slope, Model.Coef[2]);
}

TEST_F(FitCheckTest, AFitThatCannotBeComputedFailsWithoutANumber) {
  struct Case {
    const char *name;
    DataSet data;
  };
  DataSet twice = GeneratedCurve(30, {0, 0});  // the same column twice
  DataSet huge = GeneratedCurve(30, {0});
  for (Extended &y : huge.y) y *= 1e3000L;  // SST beyond the largest extended
  DataSet twiceNoIntercept = GeneratedCurve(30, {1, 1});
  twiceNoIntercept.intercept = false;
  const Case cases[] = {{"a term twice", twice}, {"sums beyond range", huge}, {"no intercept, a term twice", twiceNoIntercept}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoadDataSet(c.data);
    EXPECT_EQ(FitCurrentModel(true), FitOutcome::Failed);
    ComputeCoefficientStats();
    const ModelState &m = Model;
    EXPECT_TRUE(m.FitFailed);
    EXPECT_EQ(RSquaredToBeat(), 0);
    for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
      EXPECT_TRUE(std::isnan(m.Coef[j]));
      EXPECT_TRUE(std::isnan(m.CoefStdErr[j]));
    }
    for (Extended v : {m.RSquared, m.SSE, m.SSR, m.SST, m.StdErrSe, m.FComputed}) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(m.WorstTerm, -1);  // Auto-Reduce has nothing to remove
    // The equation still names the model.
    EXPECT_NE(m.ModelText.find("a1 "), std::string::npos);
  }
}

TEST_F(FitCheckTest, ASearchAcceptsNoCandidateWhoseFitFails) {
  // Term 3 tries every function; the one that repeats term 2 cannot be fitted.
  LoadDataSet(GeneratedCurve(30, {0, 1}));
  ASSERT_EQ(FitCurrentModel(true), FitOutcome::Normal);
  for (SearchMode mode : {SearchMode::Reference, SearchMode::Fast}) {
    SearchSettings().mode = mode;
    CandidateSearch candidates;
    candidates.Begin(3, 3, 1, 2, 0, 0);
    candidates.RSquared(0);
    EXPECT_FALSE(candidates.Adopt(0, -1)) << static_cast<int>(mode);
    EXPECT_TRUE(Model.FitFailed);
    candidates.Begin(3, 3, 1, 2, 1, 1);
    candidates.RSquared(1);
    EXPECT_TRUE(candidates.Adopt(1, -1)) << static_cast<int>(mode);
    EXPECT_FALSE(Model.FitFailed);
  }
  SearchSettings() = SearchOptions{};
}

TEST_F(FitCheckTest, ACandidateRankedAboveTheModelIsKeptOnlyIfItIsBetterAsShown) {
  // Over the offset clock the normal equations rate the line at R-squared 0
  // and t^10 far higher; computed right, t^10 is a little worse.
  OpenDataSetAsPlaced(OffsetClock(0));
  ASSERT_FALSE(Model.FitFailed);
  const Extended shownLine = Model.RSquared;
  for (SearchMode mode : {SearchMode::Reference, SearchMode::Fast}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SearchSettings().mode = mode;
    OpenDataSetAsPlaced(OffsetClock(0));
    const Extended ranked = RSquaredToBeat(), shown = ShownRSquaredToBeat();
    EXPECT_EQ(shown, shownLine);
    CandidateSearch candidates;
    candidates.Begin(2, 2, 1, 2, 9, 9);
    EXPECT_GT(candidates.RSquared(9), ranked);  // ranked above the line
    EXPECT_FALSE(candidates.Adopt(9, shown));
    EXPECT_LT(Model.RSquared, shownLine);
    // AutoFit stores only models that are better as shown.
    OpenDataSetAsPlaced(OffsetClock(0));
    AutoFit();
    for (int k = 2; k <= Model.HistCount; ++k) EXPECT_GT(Model.HistRSquared[k], Model.HistRSquared[k - 1]) << k;
  }
  SearchSettings() = SearchOptions{};
}

TEST_F(FitCheckTest, AutoFitFromAFailedModelFindsOneThatCanBeComputed) {
  OpenDataSetAsPlaced(GeneratedCurve(30, {0, 0}));
  ASSERT_TRUE(Model.FitFailed);
  AutoFit();
  const ModelState &m = Model;
  ASSERT_GT(m.HistCount, 1);
  EXPECT_TRUE(std::isnan(m.HistRSquared[1]));
  for (int k = 2; k <= m.HistCount; ++k) EXPECT_GT(m.HistRSquared[k], 0.9L) << k;
  EXPECT_FALSE(m.FitFailed);
  EXPECT_EQ(m.CurrentModelId, m.HistCount);
}

}  // namespace
