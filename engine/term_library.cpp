/*
 * Builds three constant tables of one-variable functions at compile time, and evaluates and names
 * their entries by an index from -16 up. Model.SearchLevel picks the table in force for TermValue,
 * TermName and TermColumn. TermRange narrows the indices to those whose functions suit a
 * variable's minimum and maximum. PrepareVariableRows then computes ln x, ln|x| and e^x once over
 * that window, and TermColumn reads them to fill whole columns.
 */
#include "term_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model_state.h"
#include "parallel_for.h"

// Each level is one constant table built at compile time: for every index the
// kind of function, its constant (exponent or base) and the fixed texts around
// the variable's name. A value is then one table lookup and one switch, and no
// name is ever formatted from a number at run time.

namespace {

// Every level starts here, and index i sits in slot i + 16 of its array, so the fast level holds
// 141 entries.
constexpr int kFirstTerm = -16;

// For each level, the first constant is the last index of the positive powers of x (ln x comes
// next) and the second is the last index of all. With a minimum of zero TermRange stops at the
// first, which keeps out the logs and every negative power.
constexpr int kFastLastNonNeg = 79;
constexpr int kFastLast = 124;
constexpr int kMediumLastNonNeg = 143;
constexpr int kMediumLast = 280;
constexpr int kHighLastNonNeg = 226;
constexpr int kHighLast = 361;

enum class Kind : unsigned char {
  None,        // not filled; the build refuses a table with such a hole
  Identity,    // x
  PowerOfX,    // x^c
  SignedRoot,  // x^c for x >= 0, -(|x|^c) otherwise
  BaseToX,     // c^x
  ExpToPower,  // (e^x)^c
  LnToPower,   // (ln x)^c
  Reciprocal,  // 1/x by plain division
};

// A text too long for this size would write past the array during constant evaluation, which stops
// the build instead of the program.
constexpr int kTextSize = 12;

struct Term {
  Kind kind = Kind::None;
  Extended c = 0;
  char before[kTextSize] = {};
  char after[kTextSize] = {};
};

constexpr void CopyText(char (&to)[kTextSize], const char *from) {
  int i = 0;
  for (; from[i] != '\0'; ++i) to[i] = from[i];
  to[i] = '\0';
}

// Appends the decimal digits of a non-negative n.
constexpr int AppendInt(char (&to)[kTextSize], int pos, int n) {
  // Digits are collected least significant first and written back reversed. The do loop gives "0"
  // for n = 0.
  char digits[12] = {};
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) to[pos++] = digits[--count];
  return pos;
}

// "^" and the shortest decimal of hundredths/100 ("^0.05", "^1.5", "^2",
// "^-0.05"); every grid exponent is a whole number of hundredths.
constexpr void ExponentText(char (&to)[kTextSize], int hundredths) {
  int pos = 0;
  to[pos++] = '^';
  if (hundredths < 0) {
    to[pos++] = '-';
    hundredths = -hundredths;
  }
  pos = AppendInt(to, pos, hundredths / 100);
  // For example, -70 hundredths give "^-0.7" and 65 give "^0.65".
  const int frac = hundredths % 100;
  if (frac != 0) {
    to[pos++] = '.';
    to[pos++] = static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) to[pos++] = static_cast<char>('0' + frac % 10);
  }
  to[pos] = '\0';
}

// Text "prefix" + n + "suffix", e.g. "^(1/" 12 ")".
constexpr void NumberedText(char (&to)[kTextSize], const char *prefix, int n, const char *suffix) {
  int pos = 0;
  for (int i = 0; prefix[i] != '\0'; ++i) to[pos++] = prefix[i];
  if (n < 0) {
    to[pos++] = '-';
    n = -n;
  }
  pos = AppendInt(to, pos, n);
  for (int i = 0; suffix[i] != '\0'; ++i) to[pos++] = suffix[i];
  to[pos] = '\0';
}

template <int Last>
struct Catalogue {
  // One slot for each index from kFirstTerm to Last, all Kind::None until filled.
  std::array<Term, Last - kFirstTerm + 1> terms{};

  constexpr Term &operator[](int index) { return terms[index - kFirstTerm]; }
  constexpr const Term &operator[](int index) const { return terms[index - kFirstTerm]; }

  constexpr void Set(int index, Kind kind, Extended c, const char *before, const char *after) {
    Term &t = (*this)[index];
    t.kind = kind;
    t.c = c;
    CopyText(t.before, before);
    CopyText(t.after, after);
  }

  // x^c with c = num/den, named by its decimal exponent.
  constexpr void SetGrid(int index, int num, int den) {
    Term &t = (*this)[index];
    t.kind = Kind::PowerOfX;
    t.c = static_cast<Extended>(num) / static_cast<Extended>(den);
    CopyText(t.before, "");
    // Scaling to hundredths needs den to divide 100, and every call here uses 10, 20 or 100. For
    // example, num 13 with den 20 gives c = 0.65 and "^0.65".
    ExponentText(t.after, num * (100 / den));
  }

  // x^(1/k) (or x^(-1/k)), named "^(1/k)" / "^(-1/k)".
  constexpr void SetRoot(int index, Kind kind, int k, bool negative) {
    Term &t = (*this)[index];
    t.kind = kind;
    t.c = negative ? -(1.0L / static_cast<Extended>(k)) : 1.0L / static_cast<Extended>(k);
    CopyText(t.before, "");
    NumberedText(t.after, negative ? "^(-1/" : "^(1/", k, ")");
  }

  // x^k for an integral k, named "^k".
  constexpr void SetIntPower(int index, int k) {
    Term &t = (*this)[index];
    t.kind = Kind::PowerOfX;
    t.c = static_cast<Extended>(k);
    CopyText(t.before, "");
    NumberedText(t.after, "^", k, "");
  }

  // Fills the grid num/den for num = first..last, skipping the left-out ones,
  // from index `start` on; returns the index after the last one filled.
  template <std::size_t N>
  constexpr int FillGrid(int start, int first, int last, int den, const std::array<int, N> &leftOut,
                         int sign = 1) {
    int index = start;
    for (int k = first; k <= last; ++k) {
      bool skip = false;
      // A linear search of the short left-out list; the fills run only inside the constexpr builds
      // below.
      for (int s : leftOut) skip = skip || s == k;
      if (!skip) SetGrid(index++, sign * k, den);
    }
    return index;
  }

  // Indices -16..29, the same in every level.
  constexpr void FillShared() {
    // Layout: -16 is 2^x, -15..-12 are exp(x)^-4..-1, -11..-8 are exp(x)^5..2, -7 is exp(x),
    // -6..-1 are (1/k)^x for k = 7 down to 2, 0 is x, 1..15 are x^2..x^16, 16..25 are the signed
    // odd roots 3..21, and 26..29 are the roots 2, 4, 6 and 8.
    Set(-16, Kind::BaseToX, 2.0L, "2^", "");
    for (int k = -4; k <= -1; ++k) {
      Term &t = (*this)[-15 + (k + 4)];
      t.kind = Kind::ExpToPower;
      t.c = static_cast<Extended>(k);
      CopyText(t.before, "exp(");
      NumberedText(t.after, ")^", k, "");
    }
    for (int k = 5; k >= 2; --k) {
      Term &t = (*this)[-11 + (5 - k)];
      t.kind = Kind::ExpToPower;
      t.c = static_cast<Extended>(k);
      CopyText(t.before, "exp(");
      NumberedText(t.after, ")^", k, "");
    }
    Set(-7, Kind::ExpToPower, 1.0L, "exp(", ")");
    for (int index = -6; index <= -1; ++index) {
      // Index -6 gives k = 7 and the name "(1/7)^(" + name + ")"; index -1 gives k = 2.
      const int k = 1 - index;
      Term &t = (*this)[index];
      t.kind = Kind::BaseToX;
      t.c = 1.0L / static_cast<Extended>(k);
      NumberedText(t.before, "(1/", k, ")^(");
      CopyText(t.after, ")");
    }
    Set(0, Kind::Identity, 1.0L, "", "");
    for (int index = 1; index <= 15; ++index) SetIntPower(index, index + 1);
    // 2 * index - 29 runs 3, 5, ..., 21: odd roots, which SignedRoot also defines for negative x.
    for (int index = 16; index <= 25; ++index) SetRoot(index, Kind::SignedRoot, 2 * index - 29, false);
    for (int index = 26; index <= 29; ++index) SetRoot(index, Kind::PowerOfX, 2 * (index - 25), false);
  }

  // ln x, (ln x)^2..8, the negative roots, 1/x and x^-2..x^-11 from `start`
  // on; returns the index after them.
  template <std::size_t N>
  constexpr int FillLogsAndNegatives(int start, const std::array<int, N> &negativeRoots) {
    int index = start;
    Set(index++, Kind::LnToPower, 1.0L, "ln(", ")");
    for (int k = 2; k <= 8; ++k) {
      Term &t = (*this)[index++];
      t.kind = Kind::LnToPower;
      t.c = static_cast<Extended>(k);
      CopyText(t.before, "(ln(");
      NumberedText(t.after, "))^", k, "");
    }
    // Each k yields x^(-1/k); the level's list decides which roots appear.
    for (int k : negativeRoots) SetRoot(index++, Kind::PowerOfX, k, true);
    Set(index++, Kind::Reciprocal, -1.0L, "", "^-1");
    for (int k = 2; k <= 11; ++k) SetIntPower(index++, -k);
    return index;
  }

  constexpr bool Complete() const {
    for (const Term &t : terms)
      if (t.kind == Kind::None) return false;
    return true;
  }
};

constexpr Catalogue<kFastLast> BuildFast() {
  Catalogue<kFastLast> c;
  c.FillShared();
  // Tenths 0.1..5.6 are filled without 0.5, 1, 2, 3, 4 and 5, which FillShared already holds. They
  // take 30..79 (50 entries), so kFastLastNonNeg lands on the last of them.
  int next = c.FillGrid(30, 1, 56, 10, std::array{5, 10, 20, 30, 40, 50});
  next = c.FillLogsAndNegatives(next, std::array{2, 4, 6, 8, 10, 12});
  // The negatives -0.2..-1.9 come without -0.5 and -1, which the negative roots and 1/x cover.
  // Four half-integer exponents then close the level at 124.
  next = c.FillGrid(next, 2, 19, 10, std::array{5, 10}, -1);
  for (int num : std::array{-25, -35, -45, -55}) c.SetGrid(next++, num, 10);
  // A miscount throws, and a throw in a constant expression makes the constexpr initialiser below
  // ill-formed, so a wrong size never compiles.
  return next == kFastLast + 1 ? c : throw "fast level size";
}

constexpr Catalogue<kMediumLast> BuildMedium() {
  Catalogue<kMediumLast> c;
  c.FillShared();
  c.SetRoot(30, Kind::PowerOfX, 12, false);
  // Twentieths 0.05..5.95, minus the same six values, fill 31..143; 1/12 takes slot 30 ahead of
  // them.
  int next = c.FillGrid(31, 1, 119, 20, std::array{10, 20, 40, 60, 80, 100});
  next = c.FillLogsAndNegatives(next, std::array{2, 4, 6, 8, 12});
  next = c.FillGrid(next, 1, 119, 20, std::array{10, 20, 40, 60, 80, 100}, -1);
  return next == kMediumLast + 1 ? c : throw "medium level size";
}

constexpr Catalogue<kHighLast> BuildHigh() {
  Catalogue<kHighLast> c;
  c.FillShared();
  c.SetRoot(30, Kind::PowerOfX, 12, false);
  // Hundredths 0.01..0.99 without 1/4 and 1/2 fill 31..127, then twentieths 1.05..5.95 fill
  // 128..226.
  int next = c.FillGrid(31, 1, 99, 100, std::array{25, 50});
  next = c.FillGrid(next, 21, 119, 20, std::array<int, 0>{});
  next = c.FillLogsAndNegatives(next, std::array{2, 4, 6, 8, 12});
  next = c.FillGrid(next, 1, 119, 20, std::array{10, 20, 27, 40, 53, 60, 80, 100}, -1);
  return next == kHighLast + 1 ? c : throw "high level size";
}

constexpr Catalogue<kFastLast> kFast = BuildFast();
constexpr Catalogue<kMediumLast> kMedium = BuildMedium();
constexpr Catalogue<kHighLast> kHigh = BuildHigh();

static_assert(kFast.Complete() && kMedium.Complete() && kHigh.Complete());
// These asserts pin each LastNonNeg constant to the boundary between the powers and ln x. A change
// to a fill that shifts it fails here rather than silently widening TermRange's cut.
static_assert(kFast[kFastLastNonNeg].kind == Kind::PowerOfX && kFast[kFastLastNonNeg + 1].kind == Kind::LnToPower);
static_assert(kMedium[kMediumLastNonNeg].kind == Kind::PowerOfX &&
              kMedium[kMediumLastNonNeg + 1].kind == Kind::LnToPower);
static_assert(kHigh[kHighLastNonNeg].kind == Kind::PowerOfX && kHigh[kHighLastNonNeg + 1].kind == Kind::LnToPower);

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

// The power rule, with ln b supplied by the caller: a column of x^c can then
// take ln x from a table computed once per search instead of once per
// function. Every power of the catalogue goes through here.
template <class LogOfBase>
inline Extended PowerWith(Extended b, Extended p, LogOfBase lnb) {
  if (p == 0) return 1;
  if (b == 0 && p > 0) return 0;
  if (std::trunc(p) == p && std::fabs(p) <= 2147483647.0L) {
    // The bound keeps the count within an unsigned long. For p = 5: n = 5 gives r = b, then b is
    // squared twice to b^4, and r becomes b^5. For p = -3 the result is 1 / b^3.
    unsigned long n = static_cast<unsigned long>(std::fabs(p));
    Extended r = 1;
    while (n > 0) {
      while (n % 2 == 0) {
        n /= 2;
        b *= b;
      }
      --n;
      r *= b;
    }
    return p < 0 ? 1 / r : r;
  }
  // This line is reached only for a fractional p, so lnb() is never called for integral exponents.
  // A negative b gives NaN here.
  return std::exp(p * lnb());
}

inline Extended Evaluate(const Term &t, Extended x) {
  switch (t.kind) {
    case Kind::Identity:
      return x;
    case Kind::PowerOfX:
      return Power(x, t.c);
    case Kind::SignedRoot:
      // Odd roots of a negative x are taken on |x| and negated, so x = -8 with c = 1/3 gives about
      // -2.
      return x >= 0 ? Power(x, t.c) : -Power(std::fabs(x), t.c);
    case Kind::BaseToX:
      // Base and exponent swap here: c is the base and x the power.
      return Power(t.c, x);
    case Kind::ExpToPower:
      return Power(std::exp(x), t.c);
    case Kind::LnToPower:
      return Power(std::log(x), t.c);
    case Kind::Reciprocal:
      return 1.0L / x;
    case Kind::None:
      break;
  }
  return kNaN;
}

template <int Last>
inline Extended ValueIn(const Catalogue<Last> &c, int index, Extended x) {
  // Out-of-range indices give NaN rather than reading past the array.
  if (index < kFirstTerm || index > Last) return kNaN;
  return Evaluate(c[index], x);
}

template <int Last>
std::string NameIn(const Catalogue<Last> &c, int index, const std::string &name) {
  if (index < kFirstTerm || index > Last) return std::string();
  const Term &t = c[index];
  std::string text(t.before);
  text += name;
  text += t.after;
  return text;
}

// The entry of `index` in the level in force; nullptr outside it.
const Term *EntryInForce(int index) {
  switch (Model.SearchLevel) {
    case 0:
      return index >= kFirstTerm && index <= kFastLast ? &kFast[index] : nullptr;
    case 1:
      return index >= kFirstTerm && index <= kMediumLast ? &kMedium[index] : nullptr;
    case 2:
      return index >= kFirstTerm && index <= kHighLast ? &kHigh[index] : nullptr;
    default:
      return nullptr;
  }
}

// The entries that read ln x are the logs, the odd roots on their x >= 0 branch, and the
// fractional powers. BaseToX needs only ln c, and integral powers need no log.
bool NeedsLn(const Term &t) {
  return t.kind == Kind::LnToPower || t.kind == Kind::SignedRoot ||
         (t.kind == Kind::PowerOfX && std::trunc(t.c) != t.c);
}

}  // namespace

Extended Power(Extended b, Extended p) {
  return PowerWith(b, p, [b] { return std::log(b); });
}

Extended FastTermValue(int index, Extended x) { return ValueIn(kFast, index, x); }
Extended MediumTermValue(int index, Extended x) { return ValueIn(kMedium, index, x); }
Extended HighTermValue(int index, Extended x) { return ValueIn(kHigh, index, x); }

std::string FastTermName(int index, const std::string &name) { return NameIn(kFast, index, name); }
std::string MediumTermName(int index, const std::string &name) { return NameIn(kMedium, index, name); }
std::string HighTermName(int index, const std::string &name) { return NameIn(kHigh, index, name); }

// The level is read on each call, so a change of SearchLevel takes effect at once.
Extended TermValue(int index, Extended x) {
  switch (Model.SearchLevel) {
    case 0:
      return FastTermValue(index, x);
    case 1:
      return MediumTermValue(index, x);
    case 2:
      return HighTermValue(index, x);
    default:
      return kNaN;
  }
}

Extended EvalTerm(int index, Extended x) { return TermValue(index, x); }

std::string TermName(int index, const std::string &name) {
  switch (Model.SearchLevel) {
    case 0:
      return FastTermName(index, name);
    case 1:
      return MediumTermName(index, name);
    case 2:
      return HighTermName(index, name);
    default:
      return std::string();
  }
}

std::pair<int, int> TermRange(int variable) {
  // first > last, so a loop from first to last runs no time.
  constexpr std::pair<int, int> kEmpty{1, 0};
  switch (Model.SearchLevel) {
    case 0:
      Model.LastNonNegTerm = kFastLastNonNeg;
      Model.LastTerm = kFastLast;
      break;
    case 1:
      Model.LastNonNegTerm = kMediumLastNonNeg;
      Model.LastTerm = kMediumLast;
      break;
    case 2:
      Model.LastNonNegTerm = kHighLastNonNeg;
      Model.LastTerm = kHighLast;
      break;
    default:
      // No catalogue in force: no candidate to offer.
      return kEmpty;
  }

  const Extended lo = Model.VarMin[variable];
  const Extended hi = Model.VarMax[variable];
  // The Extended nearest to 1e-30, not the double: a double minimum never
  // equals it.
  constexpr Extended kTiny = 1e-30L;

  // A minimum below -100 rules out everything but x, its powers and roots,
  // whatever the maximum is.
  if (lo < -100) return {0, 25};

  // At level 0, a minimum of 0.5 allows indices up to 124 and a minimum of 0 up to 79. A minimum
  // of -3 allows up to 25, dropping the even roots, the logs and everything after them.
  int last;
  if (lo > kTiny)
    last = Model.LastTerm;
  else if (lo >= 0 && lo <= kTiny)
    last = Model.LastNonNegTerm;
  else if (lo >= -100 && lo < 0)
    last = 25;
  else
    return kEmpty;  // NaN minimum

  // A maximum above 100 drops the negative indices, which are all exponentials or c^x. Every
  // comparison with NaN is false, so a NaN maximum falls through to the last line.
  if (hi <= 100) return {kFirstTerm, last};
  if (hi > 100) return {0, last};
  return kEmpty;  // NaN maximum
}

void PrepareVariableRows(VariableRows &rows, int variable, int count, int first, int last, int threads) {
  bool ln = false, absLn = false, exp = false;
  // The scan covers the window so that only the tables some entry in it uses are computed.
  for (int index = first; index <= last; ++index) {
    const Term *t = EntryInForce(index);
    if (!t) continue;
    ln = ln || NeedsLn(*t);
    absLn = absLn || t->kind == Kind::SignedRoot;
    exp = exp || t->kind == Kind::ExpToPower;
  }
  rows.variable = variable;
  rows.count = count;
  rows.x.assign(count + 1, 0);
  // Unused tables stay empty, and TermColumn takes an empty table as not prepared.
  rows.lnX.clear();
  rows.lnAbs.clear();
  rows.expX.clear();
  for (int i = 1; i <= count; ++i) rows.x[i] = Model.VarData[i][variable];
  if (ln) rows.lnX.assign(count + 1, 0);
  if (absLn) rows.lnAbs.assign(count + 1, 0);
  if (exp) rows.expX.assign(count + 1, 0);
  // Each row's values on their own, so pieces of rows may go to any thread.
  ParallelForRows(threads, count, [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) {
      if (ln) rows.lnX[i] = std::log(rows.x[i]);
      // ln|x| is stored only for rows that are negative or NaN. Other rows keep 0 and are never
      // read through it.
      if (absLn && !(rows.x[i] >= 0)) rows.lnAbs[i] = std::log(std::fabs(rows.x[i]));
      if (exp) rows.expX[i] = std::exp(rows.x[i]);
    }
  });
}

void TermColumn(int index, const VariableRows &rows, int from, int to, Extended *out) {
  const Term *t = EntryInForce(index);
  const Extended *x = rows.x.data();
  const bool haveLn = !rows.lnX.empty(), haveAbs = !rows.lnAbs.empty(), haveExp = !rows.expX.empty();
  const Extended *lnX = rows.lnX.data();
  const Extended *lnAbs = rows.lnAbs.data();
  const Extended *expX = rows.expX.data();
  const Extended c = t ? t->c : 0;
  const Kind kind = t ? t->kind : Kind::None;
  // A missing entry gives Kind::None and is not usable, so it goes row by row through TermValue,
  // which returns NaN.
  const bool usable = t && (!NeedsLn(*t) || haveLn) && (kind != Kind::SignedRoot || haveAbs) &&
                      (kind != Kind::ExpToPower || haveExp);
  if (!usable) {
    for (int i = from; i <= to; ++i) *out++ = TermValue(index, x[i]);
    return;
  }
  switch (kind) {
    case Kind::Identity:
      for (int i = from; i <= to; ++i) *out++ = x[i];
      break;
    case Kind::PowerOfX:
      // Integral exponents need no ln: Power squares its way there, as TermValue would.
      if (std::trunc(c) == c) {
        for (int i = from; i <= to; ++i) *out++ = Power(x[i], c);
      } else {
        // lnX[i] is log(x[i]) computed once in PrepareVariableRows, the same value Power would
        // take itself.
        for (int i = from; i <= to; ++i) *out++ = PowerWith(x[i], c, [&] { return lnX[i]; });
      }
      break;
    case Kind::SignedRoot:
      for (int i = from; i <= to; ++i)
        *out++ = x[i] >= 0 ? PowerWith(x[i], c, [&] { return lnX[i]; })
                           : -PowerWith(std::fabs(x[i]), c, [&] { return lnAbs[i]; });
      break;
    case Kind::BaseToX: {
      // ln c is taken once for the column; each row reads it only when x[i] is fractional.
      const Extended lnC = std::log(c);
      for (int i = from; i <= to; ++i) *out++ = PowerWith(c, x[i], [&] { return lnC; });
      break;
    }
    case Kind::ExpToPower:
      // The catalogue's ExpToPower and LnToPower constants are whole numbers, so Power never needs
      // a log in these two loops.
      for (int i = from; i <= to; ++i) *out++ = Power(expX[i], c);
      break;
    case Kind::LnToPower:
      for (int i = from; i <= to; ++i) *out++ = Power(lnX[i], c);
      break;
    case Kind::Reciprocal:
      for (int i = from; i <= to; ++i) *out++ = 1.0L / x[i];
      break;
    case Kind::None:
      for (int i = from; i <= to; ++i) *out++ = kNaN;
      break;
  }
}
