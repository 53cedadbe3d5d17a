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
// Returns false when the model cannot be fitted so: a column is 0 or not
// finite, a column depends on the ones before it to the last bit, there are
// fewer fit rows than coefficients, or the scaled design's condition exceeds
// maxCondition (its columns are dependent to the working precision). The
// model's numbers are then as they were or partly written. The loops over
// rows share out the work on `threads` threads; every value is the same to
// the bit on any number.
bool RefitByQr(Extended maxCondition, int threads = 1);

// Frees the work storage that RefitByQr keeps between fits (about the size
// of the design's fit rows).
void ReleaseQrWork();
