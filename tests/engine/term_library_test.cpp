/*
 * Checks the term library at search levels 0, 1 and 2. Each level's names and values are compared
 * against hand-built layouts (kLevels, kRuns), exact run-time fractions, the Power rule and its
 * own value function. The tests cover indices outside the window, values at zero and below zero,
 * TermRange's choice of window from a variable's minimum and maximum, and whole columns from
 * TermColumn matched bit for bit against TermValue. SearchLevel, VarMin/VarMax and VarData live in
 * the global Model, so each test sets them before calling the library and resets state first.
 */
#include "engine/term_library.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/model_state.h"

namespace {

// Expected results for overflow, poles at zero and failed roots; every NaN expectation is checked
// with std::isnan, since NaN never compares equal.
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

// Where each level puts its blocks.
struct LevelLayout {
  int level;
  int size;
  // Last index that is finite at x = 0; the ln x block starts right after it, and TermRange ends
  // the window here when the minimum is zero or just above it.
  int lastNonNeg;
  // Highest named index; size counts -16..last, e.g. level 0: 124 + 16 + 1 = 141, level 2: 361 +
  // 17 = 378.
  int last;
  int ln;         // ln x; (ln x)^2..8 follow
  int firstRoot;  // x^(-1/k) for the ks in `roots`
  std::vector<int> roots;
  int reciprocal;  // 1/x; x^-2 .. x^-11 follow
};

// One row per level in field order; the ln, root and reciprocal positions are checked for
// consistency in LogarithmsAndNegativePowers.
const std::vector<LevelLayout> kLevels = {
    {0, 141, 79, 124, 80, 88, {2, 4, 6, 8, 10, 12}, 94},
    {1, 297, 143, 280, 144, 152, {2, 4, 6, 8, 12}, 157},
    {2, 378, 226, 361, 227, 235, {2, 4, 6, 8, 12}, 240},
};

// A large x makes x^p sensitive to the last bit of p, so equal values mean
// equal exponents.
constexpr Extended kProbe = 1e800L;

// num/den computed at run time: the nearest Extended to the fraction.
Extended Fraction(int num, int den) {
  // Fraction(1, 3) thus rounds once, in Extended, at run time; the grid tests require the
  // library's exponent to be exactly this value.
  volatile Extended n = num;
  return n / den;
}

// Keeps the compiler from folding a library call at compile time, where it
// is rounded differently from the run-time expl/logl.
Extended Opaque(Extended v) {
  volatile Extended t = v;
  return t;
}

// Independent oracle for the exponent texts: the shortest round-trip text of
// the double num/den.
std::string ShortestDecimal(int num, int den) {
  char buf[32];
  // Without a format argument to_chars gives the shortest text that round-trips, e.g. 6/10 gives
  // "0.6" and -19/10 gives "-1.9".
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(num) / den);
  return std::string(buf, res.ptr);
}

class TermLibraryTest : public ::testing::Test {
 protected:
  // Every test changes the global Model; the reset keeps one test's level or ranges from leaking
  // into the next.
  void SetUp() override { ResetModelState(); }
};

TEST_F(TermLibraryTest, LevelSizesAndOutsideIndices) {
  for (const auto &lv : kLevels) {
    SCOPED_TRACE(lv.level);
    Model.SearchLevel = lv.level;
    int named = 0;
    // Counting non-empty names over -16..last and comparing with size proves every index in the
    // window is named; x = 2 must give a non-NaN value at each.
    for (int i = -16; i <= lv.last; ++i) {
      if (!TermName(i, "X").empty()) ++named;
      EXPECT_FALSE(std::isnan(TermValue(i, 2.0L))) << i;
    }
    EXPECT_EQ(named, lv.size);
    // Just below -16, just past last and far outside, all three entry points must fail softly: NaN
    // values and an empty name.
    for (int outside : {-17, lv.last + 1, 100000, -100000}) {
      EXPECT_TRUE(std::isnan(TermValue(outside, 2.0L))) << outside;
      EXPECT_TRUE(std::isnan(EvalTerm(outside, 2.0L))) << outside;
      EXPECT_EQ(TermName(outside, "X"), "") << outside;
    }
  }
  // Levels -1 and 3 are not levels: nothing is named and TermRange yields an empty window (first >
  // last).
  for (int level : {-1, 3}) {
    Model.SearchLevel = level;
    EXPECT_TRUE(std::isnan(TermValue(0, 2.0L)));
    EXPECT_EQ(TermName(0, "X"), "");
    auto [first, last] = TermRange(2);
    EXPECT_GT(first, last);
  }
}

TEST_F(TermLibraryTest, DispatchFollowsSearchLevel) {
  const Extended x = 3.0L;
  // The loop runs to level 2's last index at every level, so levels 0 and 1 are also checked
  // beyond their own window, where their name functions must still agree.
  for (int i = -16; i <= 361; ++i) {
    Model.SearchLevel = 0;
    EXPECT_EQ(TermName(i, "v"), FastTermName(i, "v"));
    Model.SearchLevel = 1;
    EXPECT_EQ(TermName(i, "v"), MediumTermName(i, "v"));
    Model.SearchLevel = 2;
    EXPECT_EQ(TermName(i, "v"), HighTermName(i, "v"));
    const Extended v = HighTermValue(i, x);
    if (!std::isnan(v)) {
      EXPECT_EQ(TermValue(i, x), v) << i;
      EXPECT_EQ(EvalTerm(i, x), v) << i;
    }
  }
}

TEST_F(TermLibraryTest, SharedBlockNamesAndValuesInEveryLevel) {
  std::vector<std::string> expected = {
      "2^X",         "exp(X)^-4",   "exp(X)^-3",   "exp(X)^-2",   "exp(X)^-1",   "exp(X)^5",
      "exp(X)^4",    "exp(X)^3",    "exp(X)^2",    "exp(X)",      "(1/7)^(X)",   "(1/6)^(X)",
      "(1/5)^(X)",   "(1/4)^(X)",   "(1/3)^(X)",   "(1/2)^(X)",   "X"};
  // Index 0 is "X", indices 1..15 are X^2..X^16, 16..25 the odd roots 1/3..1/21 and 26..29 the
  // even roots: 16 + 1 + 15 + 10 + 4 = 46 names for -16..29.
  for (int k = 2; k <= 16; ++k) expected.push_back("X^" + std::to_string(k));
  for (int k = 3; k <= 21; k += 2) expected.push_back("X^(1/" + std::to_string(k) + ")");
  for (int k : {2, 4, 6, 8}) expected.push_back("X^(1/" + std::to_string(k) + ")");
  ASSERT_EQ(expected.size(), 46u);

  for (const auto &lv : kLevels) {
    SCOPED_TRACE(lv.level);
    Model.SearchLevel = lv.level;
    for (int i = -16; i <= 29; ++i) {
      EXPECT_EQ(TermName(i, "X"), expected[i + 16]) << i;
      for (Extended x : {-2.5L, 0.0L, 1.75L}) {
        const Extended a = TermValue(i, x);
        const Extended b = FastTermValue(i, x);
        // Agreement with the level 0 function, with both sides NaN counted as equal.
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << " at " << static_cast<double>(x);
      }
    }
    // The variable's name goes in unchanged.
    EXPECT_EQ(TermName(0, "my var (1)"), "my var (1)");
    // A raised variable name is wrapped in parentheses as it stands, spaces included.
    EXPECT_EQ(TermName(-6, "a b"), "(1/7)^(a b)");
  }
}

TEST_F(TermLibraryTest, SharedBlockValues) {
  struct Case {
    int index;
    Extended x;
    Extended expected;
  };
  // e comes from a run-time exp so Power(e, -4) and Power(e, 5) use the same rounding as the
  // library's run-time exponential, not a folded constant.
  const Extended e = std::exp(Opaque(1.0L));
  // E.g. {16, -27}: the cube root keeps the sign of its argument, giving minus the root of 27;
  // {26, 2} is the square root.
  const std::vector<Case> cases = {
      {0, 0.1L, 0.1L},
      {0, -7.25L, -7.25L},
      {1, -3, 9},
      {15, -1, 1},
      {-16, 3, 8},
      {-16, -2, 0.25L},
      {-1, -2, 4},
      {-6, 2, Power(1.0L / 7.0L, 2)},
      {-2, 0.5L, Power(1.0L / 3.0L, 0.5L)},
      {-15, 1, Power(e, -4)},
      {-11, 1, Power(e, 5)},
      {-7, 1.5L, std::exp(Opaque(1.5L))},
      {16, 0, 0},
      {16, 27, Power(27, 1.0L / 3.0L)},
      {16, -27, -Power(27, 1.0L / 3.0L)},
      {25, -2, -Power(2, 1.0L / 21.0L)},
      {26, 0, 0},
      {26, 2, Power(2, 0.5L)},
      {29, 2, Power(2, 0.125L)},
  };
  for (int level : {0, 1, 2}) {
    Model.SearchLevel = level;
    for (const auto &c : cases)
      EXPECT_EQ(TermValue(c.index, c.x), c.expected) << "level " << level << " index " << c.index;
    // Indices -15..-7 are powers of exp(X) or of 1/k; each gives exactly 1 at x = 0.
    for (int i = -15; i <= -7; ++i) EXPECT_EQ(TermValue(i, 0), 1) << i;
    EXPECT_NEAR(static_cast<double>(TermValue(16, -8)), -2.0, 1e-15);
    EXPECT_FALSE(std::signbit(TermValue(16, 0)));  // the root of 0 is +0
    EXPECT_TRUE(std::isnan(TermValue(26, -4)));
  }
}

// The runs of the exponent grids: index = k + (firstIndex - firstK).
struct GridRun {
  int level;
  int firstK, lastK;
  int firstIndex, lastIndex;
  int den;
  int sign;
};

const std::vector<GridRun> kRuns = {
    {0, 1, 4, 30, 33, 10, 1},       {0, 6, 9, 34, 37, 10, 1},       {0, 11, 19, 38, 46, 10, 1},
    {0, 21, 29, 47, 55, 10, 1},     {0, 31, 39, 56, 64, 10, 1},     {0, 41, 49, 65, 73, 10, 1},
    {0, 51, 56, 74, 79, 10, 1},     {0, 2, 4, 105, 107, 10, -1},    {0, 6, 9, 108, 111, 10, -1},
    {0, 11, 19, 112, 120, 10, -1},  {1, 1, 9, 31, 39, 20, 1},       {1, 11, 19, 40, 48, 20, 1},
    {1, 21, 39, 49, 67, 20, 1},     {1, 41, 59, 68, 86, 20, 1},     {1, 61, 79, 87, 105, 20, 1},
    {1, 81, 99, 106, 124, 20, 1},   {1, 101, 119, 125, 143, 20, 1}, {1, 1, 9, 168, 176, 20, -1},
    {1, 11, 19, 177, 185, 20, -1},  {1, 21, 39, 186, 204, 20, -1},  {1, 41, 59, 205, 223, 20, -1},
    {1, 61, 79, 224, 242, 20, -1},  {1, 81, 99, 243, 261, 20, -1},  {1, 101, 119, 262, 280, 20, -1},
    {2, 1, 24, 31, 54, 100, 1},     {2, 26, 49, 55, 78, 100, 1},    {2, 51, 99, 79, 127, 100, 1},
    {2, 21, 119, 128, 226, 20, 1},  {2, 1, 9, 251, 259, 20, -1},    {2, 11, 19, 260, 268, 20, -1},
    {2, 21, 26, 269, 274, 20, -1},  {2, 28, 39, 275, 286, 20, -1},  {2, 41, 52, 287, 298, 20, -1},
    {2, 54, 59, 299, 304, 20, -1},  {2, 61, 79, 305, 323, 20, -1},  {2, 81, 99, 324, 342, 20, -1},
    {2, 101, 119, 343, 361, 20, -1},
};

TEST_F(TermLibraryTest, ExponentGridRuns) {
  for (const auto &run : kRuns) {
    SCOPED_TRACE(::testing::Message() << "level " << run.level << " indices " << run.firstIndex);
    // Guards the table: a run must span as many indices as k values, or the mapping shifts.
    ASSERT_EQ(run.lastIndex - run.firstIndex, run.lastK - run.firstK);
    Model.SearchLevel = run.level;
    for (int k = run.firstK; k <= run.lastK; ++k) {
      const int index = k + run.firstIndex - run.firstK;
      const int num = run.sign * k;
      // At the huge probe a neighbouring exponent gives a different value, so equality pins the
      // exponent to the nearest Extended of num/den.
      EXPECT_EQ(TermValue(index, kProbe), Power(kProbe, Fraction(num, run.den))) << index;
      EXPECT_EQ(TermName(index, "X"), "X^" + ShortestDecimal(num, run.den)) << index;
    }
  }
}

// Rows at the edges of runs and where a level leaves its grid, e.g. level 0 indices 121..124 step
// by halves (-2.5..-5.5) and level 2 names 147 "X^2".
TEST_F(TermLibraryTest, TellingRows) {
  struct Case {
    int level;
    int index;
    int num, den;
    const char *name;
  };
  const std::vector<Case> cases = {
      {0, 34, 6, 10, "X^0.6"},      {0, 120, -19, 10, "X^-1.9"},  {0, 121, -25, 10, "X^-2.5"},
      {0, 122, -35, 10, "X^-3.5"},  {0, 123, -45, 10, "X^-4.5"},  {0, 124, -55, 10, "X^-5.5"},
      {1, 30, 1, 12, "X^(1/12)"},   {1, 31, 1, 20, "X^0.05"},     {1, 35, 5, 20, "X^0.25"},
      {1, 48, 19, 20, "X^0.95"},    {1, 49, 21, 20, "X^1.05"},    {1, 58, 30, 20, "X^1.5"},
      {1, 192, -27, 20, "X^-1.35"}, {1, 217, -53, 20, "X^-2.65"}, {1, 168, -1, 20, "X^-0.05"},
      {2, 30, 1, 12, "X^(1/12)"},   {2, 31, 1, 100, "X^0.01"},    {2, 54, 24, 100, "X^0.24"},
      {2, 55, 26, 100, "X^0.26"},   {2, 78, 49, 100, "X^0.49"},   {2, 79, 51, 100, "X^0.51"},
      {2, 147, 2, 1, "X^2"},        {2, 167, 3, 1, "X^3"},        {2, 187, 4, 1, "X^4"},
      {2, 207, 5, 1, "X^5"},        {2, 226, 119, 20, "X^5.95"},  {2, 274, -26, 20, "X^-1.3"},
      {2, 275, -28, 20, "X^-1.4"},  {2, 298, -52, 20, "X^-2.6"},  {2, 299, -54, 20, "X^-2.7"},
  };
  for (const auto &c : cases) {
    Model.SearchLevel = c.level;
    EXPECT_EQ(TermValue(c.index, kProbe), Power(kProbe, Fraction(c.num, c.den)))
        << "level " << c.level << " index " << c.index;
    EXPECT_EQ(TermName(c.index, "X"), c.name) << "level " << c.level << " index " << c.index;
  }
}

TEST_F(TermLibraryTest, LogarithmsAndNegativePowers) {
  const Extended x = Opaque(3.0L);
  for (const auto &lv : kLevels) {
    SCOPED_TRACE(lv.level);
    Model.SearchLevel = lv.level;
    // The ln block follows lastNonNeg; level 0: 79 + 1 = 80, roots at 80 + 8 = 88, 1/x at 88 + 6 =
    // 94.
    EXPECT_EQ(lv.ln, lv.lastNonNeg + 1);
    EXPECT_EQ(TermName(lv.ln, "X"), "ln(X)");
    EXPECT_EQ(TermValue(lv.ln, x), std::log(x));
    for (int k = 2; k <= 8; ++k) {
      EXPECT_EQ(TermName(lv.ln + k - 1, "X"), "(ln(X))^" + std::to_string(k));
      EXPECT_EQ(TermValue(lv.ln + k - 1, x), Power(std::log(x), k));
    }
    EXPECT_EQ(lv.firstRoot, lv.ln + 8);
    for (std::size_t j = 0; j < lv.roots.size(); ++j) {
      const int index = lv.firstRoot + static_cast<int>(j);
      EXPECT_EQ(TermName(index, "X"), "X^(-1/" + std::to_string(lv.roots[j]) + ")");
      EXPECT_EQ(TermValue(index, kProbe), Power(kProbe, Fraction(-1, lv.roots[j]))) << index;
    }
    EXPECT_EQ(lv.reciprocal, lv.firstRoot + static_cast<int>(lv.roots.size()));
    EXPECT_EQ(TermName(lv.reciprocal, "X"), "X^-1");
    EXPECT_EQ(TermValue(lv.reciprocal, x), 1.0L / x);
    for (int k = 2; k <= 11; ++k) {
      EXPECT_EQ(TermName(lv.reciprocal + k - 1, "X"), "X^-" + std::to_string(k));
      EXPECT_EQ(TermValue(lv.reciprocal + k - 1, x), Power(x, -k));
    }
  }
  Model.SearchLevel = 0;
  // Index 95 is 1/x's successor in level 0, x^-2, so -2 gives 0.25: negative integral powers keep
  // working below zero.
  EXPECT_EQ(TermValue(95, -2), 0.25L);
}

TEST_F(TermLibraryTest, EqualValuePairs) {
  struct Pair {
    int level;
    int a, b;
    bool sameName;
  };
  const std::vector<Pair> pairs = {
      {1, 27, 35, false},   {1, 153, 172, false}, {2, 1, 147, true},  {2, 2, 167, true},
      {2, 3, 187, true},    {2, 4, 207, true},    {2, 236, 255, false}, {0, 17, 31, false},
      {1, 17, 34, false},   {2, 17, 50, false},
  };
  for (const auto &p : pairs) {
    SCOPED_TRACE(::testing::Message() << "level " << p.level << ": " << p.a << " and " << p.b);
    Model.SearchLevel = p.level;
    // Three points, including kProbe where any exponent difference would show, must agree exactly.
    for (Extended x : {0.3L, 7.0L, kProbe}) EXPECT_EQ(TermValue(p.a, x), TermValue(p.b, x));
    EXPECT_EQ(TermName(p.a, "X") == TermName(p.b, "X"), p.sameName);
  }
  Model.SearchLevel = 1;
  EXPECT_EQ(TermName(27, "X"), "X^(1/4)");
  EXPECT_EQ(TermName(35, "X"), "X^0.25");
  // Only the odd root keeps the sign below zero.
  for (int level : {0, 1, 2}) {
    Model.SearchLevel = level;
    // The grid index paired with 17 (X^(1/3)) in the table above; at -32 the odd root gives -2 but
    // the grid exponent gives NaN.
    const int grid = level == 0 ? 31 : level == 1 ? 34 : 50;
    EXPECT_EQ(TermValue(17, -32), -2);
    EXPECT_TRUE(std::isnan(TermValue(grid, -32)));
  }
}

TEST_F(TermLibraryTest, PowerRule) {
  struct Case {
    Extended b, p, expected;
  };
  // Exponent 0 gives 1 whatever the base, NaN and Inf included; zero to a negative exponent gives
  // +Inf; a negative base needs an integral exponent within the squaring limit.
  const std::vector<Case> cases = {
      {0, 0, 1},
      {kNaN, 0, 1},
      {kInf, 0, 1},
      {-5, 0, 1},
      {0, 2, 0},
      {0, 0.5L, 0},
      {-2, 3, -8},
      {-2, -2, 0.25L},
      {-3, -3, -1.0L / 27},
      {0, -2, kInf},
      {0, -3, kInf},
      {0, -0.5L, kInf},
      {-2, 0.5L, kNaN},
      {-8, 1.0L / 3, kNaN},
      {kNaN, 2, kNaN},
      {2, kNaN, kNaN},
      {2, 64, 18446744073709551616.0L},
      {-1, 2147483647.0L, -1},        // the largest exponent by squaring
      {-1, 2147483648.0L, kNaN},      // beyond it: e^(p ln b)
      {0.5L, 2147483647.0L, 0},
      {2, 0.5L, std::exp(0.5L * std::log(Opaque(2.0L)))},
      {10, -1.5L, std::exp(-1.5L * std::log(Opaque(10.0L)))},
  };
  for (const auto &c : cases) {
    const Extended r = Power(c.b, c.p);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(r)) << static_cast<double>(c.b) << "^" << static_cast<double>(c.p);
    else
      EXPECT_EQ(r, c.expected) << static_cast<double>(c.b) << "^" << static_cast<double>(c.p);
  }
  // The sign bit of -8 is checked separately because == also holds for the wrong signed zero in
  // other cases.
  EXPECT_TRUE(std::signbit(Power(-2, 3)));
}

// What each block gives at x = 0 and below zero.
TEST_F(TermLibraryTest, FailureValuesAtZeroAndBelow) {
  for (const auto &lv : kLevels) {
    SCOPED_TRACE(lv.level);
    Model.SearchLevel = lv.level;
    auto integralPositive = [&](int i) {
      return lv.level == 2 && (i == 147 || i == 167 || i == 187 || i == 207);
    };
    // Inclusive end of x^-1..x^-11, the only block past ln x that stays finite at -2.
    const int negPowersEnd = lv.reciprocal + 10;
    for (int i = -16; i <= lv.last; ++i) {
      const Extended at0 = TermValue(i, 0);
      const Extended neg = TermValue(i, -2);
      // The branches follow the blocks by index: exponentials, integer powers, odd roots,
      // fractional powers up to lastNonNeg, ln x, powers of ln x, negative roots and negative
      // powers.
      if (i < 0) {
        EXPECT_EQ(at0, 1) << i;
        EXPECT_TRUE(std::isfinite(neg) && neg > 0) << i;
      } else if (i <= 15) {
        EXPECT_EQ(at0, 0) << i;
        EXPECT_TRUE(std::isfinite(neg) && neg != 0) << i;
      } else if (i <= 25) {
        EXPECT_EQ(at0, 0) << i;
        EXPECT_TRUE(std::isfinite(neg) && neg < 0) << i;
      } else if (i <= lv.lastNonNeg) {
        EXPECT_EQ(at0, 0) << i;
        if (integralPositive(i))
          EXPECT_TRUE(std::isfinite(neg)) << i;
        else
          EXPECT_TRUE(std::isnan(neg)) << i;
      } else if (i == lv.ln) {
        EXPECT_EQ(at0, -kInf);
        EXPECT_TRUE(std::isnan(neg));
      } else if (i < lv.firstRoot) {
        // k is the power of ln x, e.g. ln + 1 gives k = 2 and +Inf at 0, odd k gives -Inf.
        const int k = i - lv.ln + 1;
        EXPECT_EQ(at0, k % 2 == 0 ? kInf : -kInf) << i;
        EXPECT_TRUE(std::isnan(neg)) << i;
      } else {
        EXPECT_EQ(at0, kInf) << i;
        if (i >= lv.reciprocal && i <= negPowersEnd)
          EXPECT_TRUE(std::isfinite(neg)) << i;
        else
          EXPECT_TRUE(std::isnan(neg)) << i;
      }
    }
    // Large magnitudes overflow or underflow the exponential block.
    EXPECT_EQ(TermValue(-16, 20000), kInf);
    EXPECT_EQ(TermValue(-1, 20000), 0);
    EXPECT_EQ(TermValue(-15, 20000), 0);
    EXPECT_EQ(TermValue(-11, 20000), kInf);
    EXPECT_EQ(TermValue(15, -1e400L), kInf);
    EXPECT_EQ(TermValue(14, -1e400L), -kInf);
  }
}

TEST_F(TermLibraryTest, TermRangeWindows) {
  const double tiny = 1e-30;
  const double belowTiny = std::nextafter(tiny, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Sentinels outside every index range, so one table can name level-dependent ends.
  enum End { kLastTerm = -1000, kLastNonNeg = -1001, kEmpty = -1002 };
  struct Case {
    double lo, hi;
    int first, last;  // last may be kLastTerm / kLastNonNeg; first kEmpty for no window
  };
  // Read from the rows: the exponential block (-16) joins only when min and max lie within [-100,
  // 100]; the window ends at the last term for min at or above 1e-30, at lastNonNeg for min in [0,
  // 1e-30) (-0.0 included) and at 25 for a negative min.
  const std::vector<Case> cases = {
      {tiny, 100, -16, kLastTerm},
      {tiny, 1000, 0, kLastTerm},
      {1, std::nextafter(100.0, inf), 0, kLastTerm},
      {1, inf, 0, kLastTerm},
      {belowTiny, 100, -16, kLastNonNeg},
      {0, 100, -16, kLastNonNeg},
      {-0.0, 5, -16, kLastNonNeg},
      {0, 1000, 0, kLastNonNeg},
      {-100, 100, -16, 25},
      {-100, 101, 0, 25},
      {-4.9e-324, 1, -16, 25},
      {std::nextafter(-100.0, -inf), 50, 0, 25},
      {-1e6, nan, 0, 25},
      {-inf, 1, 0, 25},
      {nan, 5, kEmpty, 0},
      {nan, nan, kEmpty, 0},
      {1, nan, kEmpty, 0},
      {-100, nan, kEmpty, 0},
  };
  // Confirms that tiny and belowTiny fall on the intended sides of the Extended threshold 1e-30L
  // after widening.
  ASSERT_GT(static_cast<Extended>(tiny), 1e-30L);
  ASSERT_LT(static_cast<Extended>(belowTiny), 1e-30L);
  for (const auto &lv : kLevels) {
    for (const auto &c : cases) {
      SCOPED_TRACE(::testing::Message() << "level " << lv.level << " min " << c.lo << " max " << c.hi);
      ResetModelState();
      Model.SearchLevel = lv.level;
      Model.VarMin[2] = c.lo;
      Model.VarMax[2] = c.hi;
      const auto [first, last] = TermRange(2);
      EXPECT_EQ(Model.LastNonNegTerm, lv.lastNonNeg);
      EXPECT_EQ(Model.LastTerm, lv.last);
      if (c.first == kEmpty) {
        EXPECT_GT(first, last);
        continue;
      }
      // Turns the sentinels into this level's real ends.
      const int expectedLast = c.last == kLastTerm ? lv.last : c.last == kLastNonNeg ? lv.lastNonNeg : c.last;
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, expectedLast);
    }
  }
}

// A whole column from the shared ln/exp tables equals TermValue row by row,
// to the bit (NaN payloads and signed zeros included), for every index of
// every level; also when the tables were prepared for part of the catalogue.
TEST(TermColumnTest, EqualsTermValueBitForBit) {
  // Signed zeros, NaNs of both signs, infinities, values around 1e-30 and ±100 and very large and
  // very small magnitudes.
  const std::vector<Extended> xs{0,     -0.0L, 1,     -1,     2,        -2,     0.5L,   -0.5L,  3,      -8,
                                 1e-40L, -1e-40L, 1e-30L, 7.25L, -7.25L, 99.9L,   100,    101,    -100,   -101,
                                 1e300L, -1e300L, 12000,  -12000, 2147483647.0L, 4e9L, 0.1L, 1.0L / 3, kInf, -kInf, kNaN,
                                 -kNaN, 11357, -11357, 1e-4000L};
  for (int level = 0; level <= 2; ++level) {
    ResetModelState();
    Model.SearchLevel = level;
    Model.VarCount = 2;
    Model.ObsCount = static_cast<int>(xs.size());
    Model.VarData.assign(xs.size() + 1, std::vector<Extended>(3, 0));
    for (std::size_t i = 0; i < xs.size(); ++i) Model.VarData[i + 1][2] = xs[i];
    const int last = level == 0 ? 124 : level == 1 ? 280 : 361;
    // The tables are prepared for the whole catalogue, for 0..25 only, and for an inverted, empty
    // 5..3; every column from -17 to last + 1 must still match.
    for (auto [from, to] : {std::pair{-16, last}, std::pair{0, 25}, std::pair{5, 3}}) {
      VariableRows rows;
      PrepareVariableRows(rows, 2, Model.ObsCount, from, to);
      // From row 1 (x = 0, where ln x and 1/x turn), and from row 2 so that
      // out[0] must be the first row asked for.
      for (int index = -17; index <= last + 1; ++index) {
        for (int fromRow : {1, 2}) {
          // Two spare slots filled with 42 reveal any write past the last requested row.
          std::vector<Extended> column(xs.size() + 2, 42);
          TermColumn(index, rows, fromRow, Model.ObsCount, column.data());
          for (int i = fromRow; i <= Model.ObsCount; ++i) {
            const Extended expected = TermValue(index, xs[i - 1]);
            // Compares the first 10 bytes of each value, so NaN payloads and the sign of zero
            // count, which == would ignore.
            EXPECT_EQ(0, std::memcmp(&expected, &column[i - fromRow], 10))
                << "level " << level << " index " << index << " from row " << fromRow << " x " << xs[i - 1] << ": "
                << column[i - fromRow] << " vs " << expected;
          }
          EXPECT_EQ(column[Model.ObsCount - fromRow + 1], 42);  // nothing written past the last row
        }
      }
    }
  }
}

}  // namespace
