/*
 * Checks what AddToHistory stores for each fitted model: the description text, the R-squared and
 * Se columns, and the term tables HistFactors and HistFuncs, indexed by term, factor slot and
 * model number, where slot [0][0] holds that model's term count. Model numbers start at 1, so each
 * per-model dimension is one longer than HistCount. HistoryEquationText rebuilds an equation from
 * these tables, and a store that runs out of memory must leave them all unchanged.
 */
#include "engine/model_history.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/number_format.h"
#include "engine/regression.h"
#include "allocation_probe.h"
#include "engine_fixture.h"

namespace {

using HistoryTest = EngineTest;

TEST_F(HistoryTest, DescriptionLayoutWithIntercept) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitModel(false);
  Model.Coef[1] = 0.6L;  // a plain value for a fixed text
  AddToHistory();
  const ModelState &m = Model;
  ASSERT_EQ(m.HistCount, 1);
  // Worked through: over x = 1..5 the fit has a1 = 0.8, a0 = 3 - 0.8 * 3 = 0.6 and SSE = 10 * (1 -
  // 0.64) = 3.6. So adjusted R-squared is 1 - 0.36 * 4 / 3 = 0.52, Se = sqrt(3.6 / 3) and F = 0.64
  // / (0.36 / 3).
  EXPECT_EQ(m.HistDesc[1],
            "a0 = 0.6000000; a1 = 0.8000000;  R-Squared = 0.6400000; Adjusted R-Squared = 0.5200000"
            " Standard error Se = 1.0954451; F computed = 5.3333333");
  // Term 2 of model 1 has factors {1, 2, 2, 0} and function 0, as LoadDataSet sets them.
  EXPECT_EQ(m.HistFactors[0][0][1], 2);
  EXPECT_EQ(m.HistRSquared[1], m.RSquared);
  EXPECT_EQ(m.HistSe[1], m.StdErrSe);
  EXPECT_EQ(m.HistFuncs[2][1][1], 0);
  EXPECT_EQ(m.HistFactors[2][2][1], 2);
}

TEST_F(HistoryTest, DescriptionWithoutInterceptAndNegativeCoefficient) {
  LoadDataSet({Range(1, 4), {-2, -4, -6, -8.5L}, {0}, false});
  FitModel(false);
  AddToHistory();
  const std::string &d = Model.HistDesc[1];
  EXPECT_EQ(d.rfind("a1 = -2.", 0), 0u) << d;
  EXPECT_NE(d.find("E+00;  R-Squared = "), std::string::npos) << d;
}

TEST_F(HistoryTest, TestSetStoresTheRmsRatioButDescribesSe) {
  LoadDataSet({Range(1, 8), {1, 3, 2, 5, 4, 6, 9, 7}, {0}, true, 2});
  FitModel(false);
  AddToHistory();
  EXPECT_EQ(Model.HistSe[1], Model.RmsRatio);
  EXPECT_NE(Model.HistSe[1], Model.StdErrSe);
  EXPECT_NE(Model.HistDesc[1].find(" Standard error Se = " + std::string(FormatStat(Model.StdErrSe))),
            std::string::npos);
}

TEST_F(HistoryTest, SmallerModelAfterLargerKeepsTheTermDimension) {
  std::vector<Extended> x = Range(1, 12), y;
  for (int i = 1; i <= 12; ++i) y.push_back(i * i * 0.5L + (i % 3));
  LoadDataSet({x, y, {0, 1, 2, 3}});
  FitModel(false);
  AddToHistory();
  const std::string big = HistoryEquationText(1);
  FitModel(true);
  EXPECT_EQ(big, Model.ModelText);

  // Lowering TermCount drops terms 4 and 5 from the next fit and store without touching the term
  // tables.
  Model.TermCount = 3;
  FitModel(false);
  AddToHistory();
  const ModelState &m = Model;
  EXPECT_EQ(m.HistCount, 2);
  EXPECT_EQ(m.HistFactors.size(), 6u);  // rows 0..5 stay
  EXPECT_EQ(m.HistFactors[0][0][2], 3);
  // Rows 4 and 5 of model 2 are zero, while model 1 keeps its own values there.
  for (int j = 4; j <= 5; ++j)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(m.HistFactors[j][c][2], 0);
      EXPECT_EQ(m.HistFuncs[j][c][2], 0);
    }
  EXPECT_EQ(m.HistFuncs[5][1][1], 3);  // model 1 untouched
  EXPECT_EQ(HistoryEquationText(2), "y = a0  + a1 \xC2\xB7 x + a2 \xC2\xB7 x^2");
  for (auto *dim : {&m.HistRSquared, &m.HistSe}) EXPECT_EQ(dim->size(), 3u);
  EXPECT_EQ(m.HistDesc.size(), 3u);
}

TEST_F(HistoryTest, StoreThatRunsOutOfMemoryLeavesEveryArrayAsItWas) {
  // A smaller model after a larger one, and a larger one that grows the term
  // dimension: a failure at any allocation leaves all five arrays, shapes
  // included, exactly as before; a store that succeeds counts its model.
  const struct {
    int storedTerms, nextTerms;
  } cases[] = {{3, 2}, {2, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.storedTerms) + " terms, then " + std::to_string(c.nextTerms));
    ResetModelState();
    LoadDataSet({Range(1, 8), {1, 3, 2, 5, 4, 6, 9, 7}, {0, 1, 2}});
    Model.TermCount = c.storedTerms;
    FitModel(false);
    AddToHistory();
    Model.TermCount = c.nextTerms;
    FitModel(false);
    const ModelState &m = Model;
    // The copies are taken before any attempt, so each failed store is compared with the state
    // from before storing.
    const auto factors = m.HistFactors, funcs = m.HistFuncs;
    const auto rSquared = m.HistRSquared, se = m.HistSe;
    const auto desc = m.HistDesc;
    bool stored = false;
    // Each pass makes AddToHistory fail at a later allocation, for up to 200 tries, until one
    // store goes through. FailAllocationAfter(-1) is called before the asserts run.
    for (long n = 0; n < 200 && !stored; ++n) {
      FailAllocationAfter(n);
      try {
        AddToHistory();
        stored = true;
      } catch (const std::bad_alloc &) {
      }
      FailAllocationAfter(-1);
      if (stored) break;
      ASSERT_EQ(m.HistCount, 1) << "failure at allocation " << n;
      ASSERT_TRUE(m.HistFactors == factors) << "failure at allocation " << n;
      ASSERT_TRUE(m.HistFuncs == funcs) << "failure at allocation " << n;
      ASSERT_TRUE(m.HistRSquared == rSquared && m.HistSe == se) << "failure at allocation " << n;
      ASSERT_TRUE(m.HistDesc == desc) << "failure at allocation " << n;
    }
    ASSERT_TRUE(stored);
    const std::size_t models = 3;
    ASSERT_EQ(m.HistCount, 2);
    // The term dimension becomes the larger model plus row 0: 4 rows for 3 then 2 terms, and 5
    // rows for 2 then 4 terms.
    EXPECT_EQ(m.HistFactors.size(), static_cast<std::size_t>(std::max(c.storedTerms, c.nextTerms) + 1));
    for (const auto *table : {&m.HistFactors, &m.HistFuncs})
      for (const auto &plane : *table) {
        ASSERT_EQ(plane.size(), 4u);
        for (const auto &cell : plane) ASSERT_EQ(cell.size(), models);
      }
    EXPECT_EQ(m.HistFactors[0][0][1], c.storedTerms);
    EXPECT_EQ(m.HistFactors[0][0][2], c.nextTerms);
    EXPECT_EQ(m.HistDesc[1], desc[1]);
  }
}

TEST_F(HistoryTest, ThousandsOfModelsGrowLinearly) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  FitModel(false);
  for (int k = 0; k < 3000; ++k) AddToHistory();
  EXPECT_EQ(Model.HistCount, 3000);
  EXPECT_EQ(Model.HistFactors[1][1][3000], 1);
  // Capacity may not exceed twice the 3001 entries needed, which are models 1..3000 plus index 0.
  EXPECT_LE(Model.HistFactors[1][1].capacity(), 2 * 3001u);
}

}  // namespace
