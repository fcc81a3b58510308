#!/usr/bin/env bash
# Configures and builds the suite in build/ (optimised, warnings on).
# Arguments name targets to build; none builds everything. ZR_WERROR=ON
# makes every warning an error (scripts/run-tests.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_WERROR="${ZR_WERROR:-OFF}" >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
