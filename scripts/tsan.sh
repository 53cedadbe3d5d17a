#!/usr/bin/env bash
# Builds the engine's tests with ThreadSanitizer into ./build-tsan and runs
# the tests that drive the worker pool's threads: the pool's own and the
# search modes' (whole searches on several threads, one thread and the
# reference fit, which must agree). A data race or a missing
# happens-before in the pool's handshake is reported and fails the run.
# test.sh runs it after ctest: about 50 s from nothing (the build half of
# it), 30 s once built.
#   ./scripts/tsan.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-WorkerPoolTest.*:SearchModesTest.*}"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j"${JOBS:-4}" --target engine_tests

# No suppressions: every report is a fault to fix. halt_on_error stops at the
# first report with a non-zero exit, so the script fails.
# GCC 12's ThreadSanitizer cannot map its shadow memory under the wider
# address randomisation of newer kernels ("unexpected memory mapping"): the
# tests run with randomisation off where setarch can do that.
norandom=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "${norandom[@]}" ./build-tsan/tests/engine_tests --gtest_filter="$filter"
