#pragma once

#include <string>
#include <utility>
#include <vector>

#include "extended.h"

// The catalogue of one-variable functions from which every factor of a model
// term is drawn, in three sizes: fast (SearchLevel 0, indices -16..124),
// medium (1, -16..280) and high (2, -16..361). Index 0 is the variable
// itself. Value and name follow from the index and the level alone.

// The one power function behind every power of the catalogue:
// p = 0 gives 1; b = 0 with p > 0 gives 0; an integral p (|p| <= 2^31 - 1)
// goes by repeated squaring (so negative bases work); otherwise e^(p ln b).
Extended Power(Extended b, Extended p);

Extended FastTermValue(int index, Extended x);
Extended MediumTermValue(int index, Extended x);
Extended HighTermValue(int index, Extended x);
std::string FastTermName(int index, const std::string &name);
std::string MediumTermName(int index, const std::string &name);
std::string HighTermName(int index, const std::string &name);

// Value and name in the level that Model.SearchLevel names. An index outside
// the level (or an unknown level) gives NaN and the empty name.
Extended TermValue(int index, Extended x);
Extended EvalTerm(int index, Extended x);  // the same routine
std::string TermName(int index, const std::string &name);

// Window of candidate indices (both ends included) for VarData column
// `variable`, judged from VarMin/VarMax; also sets LastNonNegTerm/LastTerm.
// A NaN range gives an empty window (first > last).
std::pair<int, int> TermRange(int variable);

// One variable's values with their ln x, ln|x| (rows with x < 0 or NaN) and
// e^x, each computed once per search and shared by every function of the
// catalogue built on them. Rows 1..count; index 0 unused.
struct VariableRows {
  int variable = 0;
  int count = 0;
  std::vector<Extended> x, lnX, lnAbs, expX;
};

// Reads rows 1..count of VarData column `variable` and computes the tables
// that the indices first..last of the level in force use, on up to `threads`
// threads (the same values on any number).
void PrepareVariableRows(VariableRows &rows, int variable, int count, int first, int last, int threads = 1);

// out[k] := TermValue(index, x of row from + k) for rows from..to, to the
// bit: the same operations on the same values, with the function chosen once
// for the column and ln x and e^x taken from the tables. An index whose
// tables were not prepared is evaluated row by row.
void TermColumn(int index, const VariableRows &rows, int from, int to, Extended *out);
