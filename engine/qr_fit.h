#pragma once

#include "extended.h"

// The current model fitted again by Householder QR of its column-scaled
// design, for a model whose normal equations cannot give the digits shown.
// With an intercept, a column (or Y) whose values lie far from zero compared
// with their spread is first shifted by its value in a middle fit row: the
// subtraction is exact and leaves only the spread to the factorisation.
// Writes what FitModel writes (ModelText excepted) with the same meanings;
// NormalInv holds the inverse of the normal matrix of the unshifted design.
// Reads the fit rows from DesignT, as the last FitModel left it.
//
// Returns false, with the model's numbers left undefined, when the scaled
// design's condition exceeds maxCondition: its columns are dependent to the
// working precision. The loops over rows share out the work on `threads`
// threads; every value is the same to the bit on any number.
bool RefitByQr(Extended maxCondition, int threads = 1);
