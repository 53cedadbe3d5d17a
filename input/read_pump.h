#pragma once

#include <chrono>

// A read of a large file takes a while on the GUI thread. The readers call
// this often (per piece of a file, per wait for the xls worker, per block of
// rows); at most once per interval it hands over to the window, which
// repaints and keeps the busy cursor. With `letKeysThrough` the keys reach
// the window too, so that Esc (Model.EscPressed) can end a read that may be
// cancelled; otherwise they wait, as they would for a window that is busy.
void PumpWhileReading(bool letKeysThrough = false);

// The least time between two hand-overs; tests set 0 (every call).
void SetReadPumpInterval(std::chrono::milliseconds interval);
constexpr std::chrono::milliseconds kReadPumpInterval{50};
