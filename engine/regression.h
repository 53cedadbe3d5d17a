#pragma once

#include "model_state.h"

// Least-squares fit of the current model over the fit rows by the normal
// equations, in extended precision. Every loop over terms starts at
// Model.FirstCoef.

// Refits the current model: coefficients, fitted Y of every row (test rows
// included) and all fit statistics; ModelText only when withText is true.
// Design must hold the term columns 1..TermCount of rows 1..ObsCount.
// With threads > 1 its row loops share out the work on that many threads;
// every value is the same to the bit.
void FitModel(bool withText, int threads = 1);

// The statistics that follow from SSE, SST, SSR, RmsFit and (with a test set)
// SSETest: R-squared (a negative one becomes 0), the test rows' RMS and the
// ratio, Se, the
// degrees of freedom, the adjusted R-squared, MSR, MSE and F.
void FinishFitStatistics();

// designT[j][i] := design[i][j] for terms FirstCoef..lastTerm, rows 1..rows.
void TransposeDesign(const TMacierz &design, TMacierzT &designT, int lastTerm, int rows);

// target[a][b] := sum over the rows of the products of columns a and b, each
// step product + running sum, in row order. The fit rows of Design are read
// through their transposed copy, which holds the same values; the matrix is
// symmetric entry by entry, so each sum is formed once and mirrored.
void BuildNormalMatrix(const TMacierzT &designT, TMacierzK &target, int lastTerm, int rows);

// Gauss-Jordan inversion in place of rows and columns FirstCoef..n, pivot
// chosen in the current row; false (matrix left partly processed) when a
// pivot is below 1e-7.
bool InvertMatrix(TMacierzK &a, int n);

// target[a] := sum over the rows of y[i] * designT[a][i].
void BuildRightHandSide(const TMacierzT &designT, const TY &y, TermArray<kMaxTerms> &target, int lastTerm,
                        int rows);

// target[a] := sum over b of inverse[a][b] * rhs[b].
void SolveCoefficients(const TMacierzK &inverse, const TermArray<kMaxTerms> &rhs, TermArray<kMaxTerms> &target,
                       int lastRowTerm, int lastColumnTerm);
