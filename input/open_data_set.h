#pragma once

#include <string>

#include "engine/model_state.h"

// The program's title, and the main window's caption before any open.
inline constexpr const char *kApplicationTitle = "Rendalyx 2D 3.2.1";

// Shown once when the model fitted at the open cannot be computed: the file
// stays open, the model shows no numbers, the searches can still find one.
inline constexpr const char *kFailedFitMessage =
    "The model cannot be computed for the chosen X and Y: their values are too large, or the values of X too "
    "close together compared with their size, for the arithmetic to tell them apart, or Y does not vary over "
    "the rows fitted.\n\n"
    "Subtracting a constant from X (for example its first value) or giving X or Y in a larger unit helps. "
    "The file stays open: the data window and the searches can still be used.";

// True when `path` names an existing regular file (a link to one included).
bool FileExists(const std::string &path);

// The Open command (and Reopen, which sets Model.ReopenRequested first):
// choose a file, read it through the import window, build the initial model
// Y = a0 + a1*X, split off the test rows, fit it and store it as model 1.
// Reports every failure in a message box; never throws.
void OpenDataSet();

// Rows := Count + 1 entries, entry 0 = 0, entries 1..Count distinct uniform
// draws from 1..Range (Count <= Range), seeded anew at every call.
void RandomDistinctIndices(int Count, int Range, TTablica &Rows);
