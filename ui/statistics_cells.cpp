/*
 * Turns the current model's fit into a grid of cell texts, and decides how each cell is painted,
 * without using Qt. StatisticsCells lays out fixed blocks: summary rows 1 to 5 with an optional
 * test-set block in columns 3 to 5, the variance table in rows 7 to 10, the coefficient titles in
 * row 12, and then one row per coefficient. StatisticsCellStyle reads the same model together with
 * the markers in column 7, so it must be given cells built from the current model.
 */
#include "statistics_cells.h"

#include <charconv>
#include <cmath>

#include "engine/equation_text.h"
#include "engine/model_state.h"
#include "engine/number_format.h"

namespace {

std::string WithSeparator(std::string s) {
  for (char &c : s)
    if (c == '.') c = Model.Numbers.DecimalSeparator;
  return s;
}

std::string NonFiniteText(long double x) {
  if (std::isnan(x)) return "NaN";
  // A value that is not finite and not NaN is an infinity, and its sign picks the text.
  return x > 0 ? "+Inf" : "-Inf";
}

std::string Int(long long n) { return std::to_string(n); }

// A fit that could not be computed shows its labels and counts, no value:
// R-squared to Se, the RMS errors and their ratio, the sums of squares with
// F and p, and every coefficient's row.
void BlankFitNumbers(GridTexts &cells) {
  for (int row = 1; row <= 4; ++row) cells[row][1].clear();
  cells[2][4].clear();
  cells[3][4].clear();
  cells[5][4].clear();
  for (int row = 8; row <= 10; ++row)
    for (int col = 2; col <= 5; ++col) cells[row][col].clear();
  // Clears from the first coefficient row to the end of the grid, leaving the labels in column 0.
  for (int row = kFirstTermRow; row < static_cast<int>(cells.size()); ++row)
    for (int col = 1; col < kStatisticsColumns; ++col) cells[row][col].clear();
}

}  // namespace

std::string FormatGeneral15(double x) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  char buf[64];
  // The general form with precision 15 drops trailing zeros, as %.15g does, so 95.0 gives "95".
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  // "1e+18" -> "1E18", "1e-07" -> "1E-7"
  const auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    // The sign is noted before its character is stripped, so a '+' leaves no trace.
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    s = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return WithSeparator(s);
}

std::string FormatRatio(long double x) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  // From 1e18 up, the fixed form would print every integer digit, so the general form takes over:
  // 2.5e20 becomes "2.5E20".
  if (std::fabs(x) >= 1e18L) return FormatGeneral15(static_cast<double>(x));
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return WithSeparator(std::string(buf, res.ptr));
}

GridTexts StatisticsCells() {
  const ModelState &m = Model;
  // Rows 0 to 12 are fixed. With FirstCoef 1, the coefficients fill rows 13 to TermCount + 12, the
  // last row.
  GridTexts cells(m.TermCount + 13, std::vector<std::string>(kStatisticsColumns));
  const bool test = m.UseTestSet;
  const bool r2 = m.RSquared >= 0;  // false only for a NaN R-squared
  auto S = [](long double v) { return FormatStat(v); };
  // An exact fit computes no F and no p for a coefficient without spread.
  auto NumberOrNA = [](long double v) { return std::isfinite(v) ? FormatStat(v) : std::string("N/A"); };

  cells[0][0] = "id: " + Int(m.CurrentModelId);
  cells[1][0] = "R-Squared: ";
  cells[1][1] = S(m.RSquared);
  cells[2][0] = "Adjusted R-Squared: ";
  cells[2][1] = S(m.AdjRSquared);
  // The value is the square root of R-squared: the multiple correlation R.
  cells[3][0] = "Multiple R: ";
  if (r2) cells[3][1] = S(std::sqrt(m.RSquared));
  cells[4][0] = "Standard error Se: ";
  cells[4][1] = S(m.StdErrSe);
  cells[5][0] = "Observations: ";
  // Only the fitting rows are counted; the test rows are left out.
  cells[5][1] = Int(m.ObsCount - m.TestCount);
  if (test) {
    cells[1][3] = "Overfitting";
    cells[1][4] = "RMS Error ";
    cells[1][5] = "Set size ";
    cells[2][3] = "Dataset";
    cells[2][4] = S(m.RmsFit);
    cells[2][5] = Int(m.ObsCount - m.TestCount);
    cells[3][3] = "Test set";
    cells[3][4] = S(m.RmsTest);
    cells[3][5] = Int(m.TestCount);
    cells[5][3] = "Test/Dataset RMS:";
    cells[5][4] = FormatRatio(m.RmsRatio);
  }

  cells[7] = {"Analysis of Variance", "df", "SS", "MS", "F computed", "p", "", ""};
  cells[8][0] = "Regression";
  cells[8][1] = Int(m.DfRegression);
  cells[8][2] = S(m.SSR);
  cells[8][3] = S(m.MSR);
  cells[8][4] = NumberOrNA(m.FComputed);
  if (r2) cells[8][5] = NumberOrNA(m.PValueF);
  cells[9][0] = "Errors";
  cells[9][1] = Int(m.DfError);
  cells[9][2] = S(m.SSE);
  cells[9][3] = S(m.MSE);
  cells[10][0] = "Total";
  cells[10][1] = Int(m.DfTotal);
  cells[10][2] = S(m.SST);

  // Alpha 0.05 gives 95, which FormatGeneral15 rounds to 15 significant digits and prints as "95"
  // in both limit titles.
  const double level = static_cast<double>((1.0L - static_cast<long double>(m.Alpha)) * 100.0L);
  const std::string l = FormatGeneral15(level);
  cells[12] = {m.YName + " =", "Value of a", "Std Error", "t-Value", "P > |t|", l + "% Lower Limits",
               l + "% Upper Limits", ""};

  // The maximum-t marker uses the same FirstCoef offset as the loop. The loop overwrites it with
  // the removal note when that term's p exceeds Alpha.
  if (m.MaxTTerm >= m.FirstCoef) cells[kFirstTermRow + m.MaxTTerm - m.FirstCoef][7] = kMaximumT;
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
    auto &row = cells[kFirstTermRow + j - m.FirstCoef];
    row[0] = CoefficientLabel(j);
    row[1] = S(m.Coef[j]);
    row[2] = S(m.CoefStdErr[j]);
    row[3] = m.CoefT[j] == 0 ? "N/A" : S(m.CoefT[j]);
    if (r2) row[4] = NumberOrNA(m.CoefP[j]);
    row[5] = S(m.CoefLower[j]);
    row[6] = S(m.CoefUpper[j]);
    // Term 1 never gets the removal note, whatever its p. Any later term whose p is above Alpha
    // does, and StatisticsCellStyle colours that text red.
    if (j > 1 && m.CoefP[j] > static_cast<long double>(m.Alpha)) row[7] = kAttemptRemoval;
  }
  // Blanking runs last, over the finished grid, so a failed fit still shows every label and count.
  if (m.FitFailed) BlankFitNumbers(cells);
  return cells;
}

CellStyle StatisticsCellStyle(const GridTexts &cells, int col, int row) {
  const ModelState &m = Model;
  CellStyle style;
  const bool test = m.UseTestSet;
  // This is kFirstTermRow + TermCount - FirstCoef: with TermCount 4 and FirstCoef 1 it is row 16.
  const int lastTermRow = m.TermCount + 12 - (m.FirstCoef - 1);

  // The first rule that matches sets the brush, so the fixed blocks win over the test-set block; a
  // cell that matches no rule keeps the default.
  if (row >= 1 && row <= 5 && col == 0) style.brush = CellBrush::Label;
  else if (row >= 1 && row <= 5 && col == 1) style.brush = CellBrush::Value;
  else if (row == 7 && col <= 5) style.brush = CellBrush::Label;
  else if (row >= 8 && row <= 10 && col == 0) style.brush = CellBrush::Label;
  else if (row >= 8 && row <= 10 && col >= 1 && col <= 5) style.brush = CellBrush::Value;
  else if (row == 12 && col <= 6) style.brush = CellBrush::Label;
  else if (row >= kFirstTermRow && row <= lastTermRow && col <= 6) style.brush = CellBrush::Value;
  else if (test && ((col == 3 && row >= 1 && row <= 3) || (row == 1 && col >= 3 && col <= 5) ||
                    (col == 3 && row == 5)))
    style.brush = CellBrush::Label;
  else if (test && (((col == 4 || col == 5) && (row == 2 || row == 3)) || (col == 4 && row == 5)))
    style.brush = CellBrush::Value;

  // A test-set RMS more than twice the dataset's is shown in bold red beside the Overfitting
  // caption.
  if (col == 4 && row == 5 && test && m.RmsRatio > 2.0L) {
    style.bold = true;
    style.ink = CellInk::Red;
  }
  // Blue covers every column of the maximum-t row; the red set below wins when that row also
  // carries the removal note.
  if (m.MaxTTerm >= m.FirstCoef && row == kFirstTermRow + m.MaxTTerm - m.FirstCoef) style.ink = CellInk::Blue;
  // Removal rows are found by their text in column 7. The size check keeps a grid shorter than the
  // current model's from being read past its end.
  if (row >= kFirstTermRow && row <= m.TermCount + 12 && row < static_cast<int>(cells.size()) &&
      cells[row][7] == kAttemptRemoval)
    style.ink = CellInk::Red;
  return style;
}
