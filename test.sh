#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest, then
# the worker pool's and the searches' tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
cd ..
JOBS="$(nproc)" ./scripts/tsan.sh
