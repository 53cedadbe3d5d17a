#pragma once

// The fit of the current model that is shown and stored. The normal
// equations (FitModel) stay the computation wherever their numbers can be
// trusted; where they cannot — a number that is impossible (a coefficient
// variance not above 0, a negative regression sum of squares, a value that is
// not finite), an inversion that stopped, or an estimate of their own error
// that leaves fewer correct digits than are shown — the same model is fitted
// again by QR (qr_fit.h). A search ranks its candidates by the normal
// equations alone; the one it accepts comes here.

enum class FitOutcome {
  Normal,  // the normal equations' numbers stand
  Stable,  // refitted by QR
  Failed,  // cannot be computed: Model.FitFailed, numbers not a number
};

// FitModel(withText, threads), then the check below.
FitOutcome FitCurrentModel(bool withText, int threads = 1);

// For a Model that holds the normal equations' fit of the current model:
// keeps it, refits it by QR or marks it failed. The loops over rows share
// out the work on `threads` threads; every value is the same on any number.
FitOutcome CheckCurrentFit(int threads = 1);

// What a search must beat, from the current model, or 0 (nothing explained)
// when its fit failed: its R-squared as the candidates compute it (the
// normal equations), which ranks them, and as it is shown, which a
// candidate's own shown fit must beat as well.
long double RSquaredToBeat();
long double ShownRSquaredToBeat();
