/*
 * Tests the model-state helpers: the combination count and the term limit, SetLength's resizing,
 * ClearModelData, which empties and zeroes the data arrays but keeps counts, scalars and names,
 * and RemoveConstantVariables, which measures each X column's range and removes the columns
 * without one.
 */
#include <cmath>
#include <limits>

#include "engine_fixture.h"

namespace {

using ModelStateTest = EngineTest;

TEST_F(ModelStateTest, CombinationCountAndCanAddTerm) {
  // The expected counts are (n - 1) squared for n of 2 or more, such as 4 for n = 3 and 1000000
  // for n = 1001; n of 1 or less gives 0.
  const struct { int n, expected; } combos[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 4}, {4, 9}, {1001, 1000000}};
  for (const auto &c : combos) EXPECT_EQ(CombinationCount(c.n), c.expected) << "n = " << c.n;

  // A term can be added while the term count plus one is below the row count: 2 terms with 4 rows
  // yes, with 3 rows no, and 3 terms with 4 rows no. At 1000 terms it is refused even with 5000
  // rows.
  const struct { int terms, rows; bool expected; } adds[] = {
      {2, 4, true}, {3, 4, false}, {999, 2000, true}, {1000, 5000, false}, {2, 3, false}};
  for (const auto &a : adds) EXPECT_EQ(CanAddTerm(a.terms, a.rows), a.expected) << a.terms << ", " << a.rows;
}

TEST_F(ModelStateTest, SetLengthKeepsSharedPartZeroesTheRestAndReleasesAtZero) {
  TMacierz a;
  SetLength(a, 2, 3);
  a[1][2] = 7;
  SetLength(a, 4, 5);
  EXPECT_EQ(a[1][2], 7);
  EXPECT_EQ(a[3][4], 0);
  EXPECT_EQ(a[1][4], 0);
  const Extended *storage = a[1].data();
  SetLength(a, 4, 5);  // same shape: no new storage
  EXPECT_EQ(a[1].data(), storage);
  SetLength(a, 0);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);
}

TEST_F(ModelStateTest, ClearModelDataEmptiesArraysAndKeepsCountsAndScalars) {
  LoadDataSet({Range(1, 5), {1, 3, 2, 5, 4}});
  ModelState &m = Model;
  m.HistCount = 3;
  m.RSquared = 0.5;
  m.ModelText = "y = a0";
  // Entries far into the fixed arrays, such as CoefT[1000] and ShuffleOrder[5000], show that each
  // whole array is zeroed, not only its used part.
  m.CoefT[1000] = 4;
  m.XtY[5] = 1;
  m.ShuffleOrder[5000] = 9;
  SetLength(m.HistDesc, 4);

  ClearModelData();

  EXPECT_EQ(m.HistCount, 3);
  EXPECT_EQ(m.TermCount, 2);
  EXPECT_EQ(m.ObsCount, 5);
  EXPECT_EQ(m.RSquared, 0.5);
  EXPECT_EQ(m.ModelText, "y = a0");
  EXPECT_EQ(m.VarNames[2], "x");
  for (int i = 1; i <= kMaxTerms; ++i) {
    ASSERT_EQ(m.CoefT[i], 0);
    ASSERT_EQ(m.XtY[i], 0);
    ASSERT_EQ(m.VarMax[i], 0);
  }
  EXPECT_EQ(m.ShuffleOrder[5000], 0);
  EXPECT_TRUE(m.VarData.empty());
  EXPECT_TRUE(m.Design.empty());
  EXPECT_TRUE(m.YValues.empty());
  EXPECT_TRUE(m.YFitted.empty());
  EXPECT_TRUE(m.TermFactors.empty());
  EXPECT_TRUE(m.TermFuncs.empty());
  EXPECT_TRUE(m.HistDesc.empty());
}

// Places columns 2.. of a data matrix (one vector per column) into VarData.
void PlaceColumns(const std::vector<std::vector<Extended>> &columns) {
  ModelState &m = Model;
  m.ObsCount = static_cast<int>(columns[0].size());
  // VarCount includes the constant column 1, so one data column gives a VarCount of 2.
  m.VarCount = static_cast<int>(columns.size()) + 1;
  SetLength(m.VarData, m.ObsCount + 1, m.VarCount + 1);
  for (int i = 1; i <= m.ObsCount; ++i) {
    m.VarData[i][1] = 1;
    for (int j = 2; j <= m.VarCount; ++j) m.VarData[i][j] = columns[j - 2][i - 1];
  }
  for (int j = 2; j <= m.VarCount; ++j) m.VarNames[j] = "v" + std::to_string(j);
}

TEST_F(ModelStateTest, RemoveConstantVariablesComputesRangesOverAllRows) {
  PlaceColumns({{1, 5, 3}});
  EXPECT_EQ(RemoveConstantVariables(), -1);
  EXPECT_EQ(Model.VarCount, 2);
  EXPECT_EQ(Model.VarMin[2], 1);
  EXPECT_EQ(Model.VarMax[2], 5);
  EXPECT_EQ(Model.VarMin[1], 0);
  EXPECT_EQ(Model.VarMax[1], 0);

  // Ranges are rounded to doubles, so a spread below double precision is none.
  const Extended base = 1;
  // 1 + 2^-60 differs from 1 as an Extended but rounds to 1 as a double. So column v2 is removed
  // and v3 moves into slot 2.
  const Extended nudged = base + std::ldexp(1.0L, -60);
  ASSERT_NE(base, nudged);
  PlaceColumns({{base, nudged, base}, {1, 2, 3}});
  RemoveConstantVariables();
  EXPECT_EQ(Model.VarCount, 2);
  EXPECT_EQ(Model.VarNames[2], "v3");
  EXPECT_EQ(Model.VarMax[2], 3);
}

TEST_F(ModelStateTest, RemoveConstantVariablesShiftsLaterColumnsAndIgnoresNaN) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  // The constant column v2 is removed and v3 moves into slot 2 with its rows. The NaN in row 2 is
  // skipped, which leaves the range -2..7.
  PlaceColumns({{4, 4, 4}, {-2, nan, 7}});
  RemoveConstantVariables();
  EXPECT_EQ(Model.VarCount, 2);
  EXPECT_EQ(Model.VarNames[2], "v3");
  EXPECT_EQ(Model.VarData[3][2], 7);
  EXPECT_EQ(Model.VarMin[2], -2);
  EXPECT_EQ(Model.VarMax[2], 7);
}

}  // namespace
