/*
 * Throttles hand-overs to the input host: a call passes through only once the interval has elapsed
 * since the last call that did.
 */
#include "read_pump.h"

#include "input_host.h"

namespace {
std::chrono::milliseconds interval = kReadPumpInterval;
std::chrono::steady_clock::time_point lastPump;
}  // namespace

void PumpWhileReading(bool letKeysThrough) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPump < interval) return;
  lastPump = now;
  InHost().KeepAliveWhileReading(letKeysThrough);
}

void SetReadPumpInterval(std::chrono::milliseconds value) { interval = value; }
