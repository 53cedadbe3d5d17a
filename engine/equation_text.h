#pragma once

#include <string>

#include "model_state.h"
#include "term_library.h"

// " · ": a blank, the middle dot U+00B7 and a blank.
inline constexpr const char *kFactorSeparator = " \xC2\xB7 ";

// The equation of a model as the equation line and the results list show it:
// YName, " = a0 " (or " = " without intercept), then for every term j >= 2
// " + a" (plain " a" for the first term without intercept), j - 1, and
// " · " + TermName for each factor. The accessors give, for term j, its
// factor count, and for factor m its library index and its VarData column.
template <class FactorCount, class FuncOf, class VarOf>
std::string BuildEquationText(int termCount, FactorCount factorCount, FuncOf funcOf, VarOf varOf) {
  const ModelState &m = Model;
  std::string text;
  for (int j = 1; j <= termCount; ++j) {
    if (j == 1) {
      text += m.YName;
      text += m.FirstCoef == 1 ? " = a0 " : " = ";
      continue;
    }
    text += (j == 2 && m.FirstCoef == 2) ? " a" : " + a";
    text += std::to_string(j - 1);
    const int factors = factorCount(j);
    for (int f = 1; f <= factors; ++f) {
      text += kFactorSeparator;
      const int column = varOf(j, f);
      const std::string &name =
          (column >= 1 && column <= kMaxVariables) ? m.VarNames[column] : std::string();
      text += TermName(funcOf(j, f), name);
    }
  }
  return text;
}

// The label of term j in the coefficient table: "a0" for the intercept, else
// "a" + (j - 1) followed by " · " and the name of each factor.
std::string CoefficientLabel(int term);
