#pragma once

#include <string>
#include <vector>

// The statistics grid's content, worked out from the current fit without Qt:
// the texts of every cell and how each cell is painted.

constexpr int kStatisticsColumns = 8;
constexpr int kFirstTermRow = 13;

// cells[row][column]; TermCount + 13 rows of 8 columns.
using GridTexts = std::vector<std::vector<std::string>>;
GridTexts StatisticsCells();

enum class CellBrush { Default, Label, Value };  // grid default, button face, cream
enum class CellInk { Default, Blue, Red };

struct CellStyle {
  CellBrush brush = CellBrush::Default;
  CellInk ink = CellInk::Default;
  bool bold = false;
};

// How cell (col, row) is painted with the current model's values; column 7's
// texts decide the "attempt removal" rows.
CellStyle StatisticsCellStyle(const GridTexts &cells, int col, int row);

// "0.00" (two decimals, the current decimal separator); from 1e18 up in
// magnitude the general form with at most 15 significant digits.
std::string FormatRatio(long double x);
// The general form with at most 15 significant digits: 95, 99.9, 1E18.
std::string FormatGeneral15(double x);

inline constexpr const char *kAttemptRemoval = "attempt removal";
inline constexpr const char *kMaximumT = "the maximum t-Value";
