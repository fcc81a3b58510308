#!/usr/bin/env bash
# Builds the suite and shows the default simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh zrsim
build/sim/zrsim show
