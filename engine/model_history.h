#pragma once

#include <string>

// Every model stored while one data set is open: its term tables, R-squared,
// Se (or the test/fit RMS ratio with a test set) and a one-line description.
// Model k (1..HistCount) lives at index k of every model-indexed dimension.

// Stores the current model, fitted by FitCurrentModel since its last
// change, as model HistCount + 1. The count rises only once all five arrays
// hold it.
// A failed fit is stored with R-squared and Se not a number and this text.
void AddToHistory();
inline constexpr const char *kFailedFitDescription = "Cannot be computed for these data.";

// The equation text of stored model k, as the results list shows it.
std::string HistoryEquationText(int k);
