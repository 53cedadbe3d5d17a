#pragma once

#include <string>

// The four searches on the current model. They report through Host(): busy
// state, progress, status texts, message pump and Esc (Model.EscPressed),
// the statistics and results displays and the reload of a stored model.

// Replaces the library function of every term by the one with the highest
// R-squared, loop after loop, until a loop gains 1e-7 or less.
void AutoFit();

// Adds the best new term, then runs AutoFit through the host.
void AutoExpand();

// Removes the least significant term while one has p above alpha, storing
// every reduced model, then runs AutoFit through the host.
void AutoReduce();

// Removes the terms ticked in the host's check list, stores the result once
// and runs AutoFit through the host; nothing happens when the list is
// cancelled.
void CustomReduce();

// Makes stored model `id` the current model: term table and design from the
// history, refit with the equation text and coefficient statistics, shown
// through the host's ShowStatistics. False (nothing changed) for an id that
// is not stored.
bool ReloadStoredModel(int id);

// ShuffleOrder[1..n] := an order of 1..n drawn from a clock-seeded generator.
void ShuffleOrderFill(int n);

// N with its English ordinal suffix: 1st, 2nd, 3rd, 4th, 11th, 21st, ...
std::string OrdinalText(int n);

// Moves the terms after w down one place over term w; TermCount must already
// count one term less.
void RemoveTerm(int w);
