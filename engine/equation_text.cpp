/*
 * Builds a term's coefficient-table label, naming each factor by its function and variable; a
 * factor whose column lies outside 1..kMaxVariables gets an empty variable name.
 */
#include "equation_text.h"

std::string CoefficientLabel(int term) {
  const ModelState &m = Model;
  if (term == 1) return "a0";
  std::string label = "a" + std::to_string(term - 1);
  const int factors = m.TermFactors[term][0];
  for (int f = 1; f <= factors; ++f) {
    label += kFactorSeparator;
    const int column = m.TermFactors[term][f + 1];
    const std::string &name =
        (column >= 1 && column <= kMaxVariables) ? m.VarNames[column] : std::string();
    label += TermName(m.TermFuncs[term][f], name);
  }
  return label;
}
