#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "extended.h"

// The data set, the current model, its fit and statistics, the model history,
// the options and the search flags: one instance for the whole program
// (`Model`). Observations, variable columns, terms and models are numbered
// from 1; index 0 of the dynamic arrays stays empty, except column 0 of the
// term table (the factor count) and [0][0][k] of the history (term count).

constexpr int kMaxVariables = 1000;   // VarNames, VarMin, VarMax
constexpr int kMaxTerms = 1000;       // XtY, Coef and the coefficient statistics
constexpr int kShuffleSize = 5000;    // ShuffleOrder

using TMacierz = std::vector<std::vector<Extended>>;     // [observation][column]
using TMacierzT = std::vector<std::vector<Extended>>;    // [term][fit row]
using TMacierzK = std::vector<std::vector<Extended>>;    // [term][term], square
using TMacierzId = std::vector<std::vector<int32_t>>;    // [term][column 0..VarCount+1]
using TY = std::vector<Extended>;                        // [observation]
using TNazwy = std::array<std::string, kMaxVariables + 1>;  // [1..1000]
using THistoria = std::vector<std::vector<std::vector<int32_t>>>;  // [term][column][model]
using THistoriaOpis = std::vector<std::string>;          // [model]
using TH = std::vector<Extended>;                        // [model]
using TTablica = std::vector<int32_t>;                   // [1..count]

// Fixed arrays numbered 1..N (entry 0 unused).
template <int N>
using TermArray = std::array<Extended, N + 1>;

// The process-wide number settings: every number text the program reads or
// writes uses them. The data reader switches the decimal separator by the
// style of the file it reads.
struct NumberSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

struct ModelState {
  // Data set
  int ObsCount = 0;
  int VarCount = 0;
  int VarCountRead = 0;
  int ColumnCount = 0;
  TMacierz VarData;
  TNazwy VarNames;
  std::string YName;
  TY YValues;
  TY YFitted;
  TermArray<kMaxVariables> VarMin{};
  TermArray<kMaxVariables> VarMax{};
  TMacierz VarDataCopy;
  TY YValuesCopy;

  // Test set
  bool UseTestSet = false;
  float TestFraction = 0.0f;
  int TestCount = 0;
  int FitCount = 0;
  TTablica TestRows;

  // Current model
  int TermCount = 0;
  int FirstCoef = 1;  // 1 = with intercept a0, 2 = without
  TMacierzId TermFactors;
  TMacierzId TermFuncs;
  TMacierz Design;
  TMacierzT DesignT;
  TMacierzK NormalInv;
  TermArray<kMaxTerms> XtY{};
  TermArray<kMaxTerms> Coef{};
  // The best R-squared of a search so far: as its candidates compute it
  // (the normal equations), which ranks them, and as the model is shown.
  Extended BestRSquared = 0;
  Extended BestShownRSquared = 0;

  // Results of the last fit
  Extended SSE = 0, SumY2 = 0, MeanY = 0, NMeanY2 = 0, SST = 0, SSR = 0;
  Extended RSquared = 0, AdjRSquared = 0, StdErrSe = 0;
  Extended MSR = 0, MSE = 0, FComputed = 0;
  int DfRegression = 0, DfError = 0, DfTotal = 0;
  Extended RmsFit = 0, RmsTest = 0, RmsRatio = 0, SSETest = 0;
  std::string ModelText;
  // The current model could not be computed (its design is singular to the
  // working precision): it shows no numbers, and a search never accepts it.
  bool FitFailed = false;
  // The normal equations' R-squared of the current model, before any refit.
  Extended NormalRSquared = 0;

  // Coefficient statistics
  TermArray<kMaxTerms> CoefStdErr{};
  TermArray<kMaxTerms> CoefT{};
  TermArray<kMaxTerms> CoefP{};
  TermArray<kMaxTerms> CoefLower{};
  TermArray<kMaxTerms> CoefUpper{};
  Extended PValueF = 0;
  int MaxTTerm = -1;
  int WorstTerm = -1;

  // Model history
  int HistCount = 0;
  THistoria HistFactors;
  THistoria HistFuncs;
  TH HistRSquared;
  TH HistSe;
  THistoriaOpis HistDesc;

  // Options (the defaults the main window sets when it is created)
  int SearchLevel = 2;  // 0 fast, 1 medium detailed, 2 high detailed
  bool UseHeuristics = true;
  double Alpha = 0.05;
  bool UseLogLinear = false;
  bool AddCombinations = true;
  bool AddCombinationsEnabled = false;

  // Search flags and tables
  bool EscPressed = false;
  bool Cancelled = false;
  std::array<int32_t, kShuffleSize + 1> ShuffleOrder{};
  int LastNonNegTerm = 0;
  int LastTerm = 0;

  // Application state kept beside the model
  int CurrentModelId = 1;
  std::string LastFileName;
  std::string AppDir;
  char StartDecimalSeparator = '.';
  bool ReopenRequested = false;

  NumberSettings Numbers;

  // Work storage of the fit, kept between calls so that refitting a model of
  // unchanged size allocates nothing: the normal matrix before inversion (for
  // the scaled second attempt, and to refit a search's candidate by
  // recomputing only the changed column's sums), the terms, first term and
  // row count it was built for (0 rows: nothing valid), and the inversion's
  // unscrambling matrix.
  TMacierzK NormalSaved;
  int NormalSavedFirst = 0, NormalSavedLast = 0, NormalSavedRows = 0;
  TMacierzK InvertScratch;
  bool NormalInverted = false;  // the last fit's inversion succeeded
};

// The program-wide instance.
extern ModelState Model;

// Back to the state of a freshly started program (tests start from here).
void ResetModelState();

// VarCount := 2: the constant column and one X.
void RestrictToOneVariable();

// Extra VarData columns reserved for product variables of n variable columns.
int CombinationCount(int n);

// True exactly when terms + 2 <= rows and terms < 1000.
bool CanAddTerm(int terms, int rows);

// Empties the engine's arrays and zeroes the fixed ones; counts, scalars,
// options, names and ModelText stay.
void ClearModelData();

// Computes VarMin/VarMax of every variable column (test rows included) and
// removes the constant columns. Always returns -1.
int RemoveConstantVariables();
