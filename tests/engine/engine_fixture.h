/*
 * Shared gtest helpers for the engine tests: an extended-precision closeness check, a host that
 * records in order the auto-reduce states the engine reports to it, and a fixture that starts
 * every test from a reset model state and afterwards clears the host before resetting again.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "data_set.h"
#include "engine/host.h"

// |a - b| <= tolerance, in extended precision (EXPECT_NEAR works in double).
inline ::testing::AssertionResult NearX(const char *ea, const char *eb, const char *, Extended a, Extended b,
                                        Extended tolerance) {
  if (std::fabs(a - b) <= tolerance) return ::testing::AssertionSuccess();
  std::ostringstream out;
  // Twenty-one digits are printed so that differences beyond double precision show in the message.
  out << std::setprecision(21) << ea << " = " << a << ", " << eb << " = " << b << ", difference "
      << std::fabs(a - b) << " > " << tolerance;
  return ::testing::AssertionFailure() << out.str();
}
#define EXPECT_XNEAR(a, b, tol) EXPECT_PRED_FORMAT3(NearX, a, b, tol)

// Integers 1..n as Extended.
inline std::vector<Extended> Range(int from, int to) {
  std::vector<Extended> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// A host that records what the engine reports.
struct RecordingHost : UiHost {
  std::vector<bool> autoReduceStates;
  void SetAutoReduceEnabled(bool enabled) override { autoReduceStates.push_back(enabled); }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModelState(); }
  void TearDown() override {
    SetHost(nullptr);
    ResetModelState();
  }
};
