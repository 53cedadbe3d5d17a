#!/usr/bin/env bash
# Installs what is missing, builds and starts Rendalyx 2D.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh
exec ./build/app/rendalyx2d "$@"
