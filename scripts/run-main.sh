#!/usr/bin/env bash
# Builds the suite and lists the default simulated machine the way an
# administrator would: every controller, disk, enclosure and array.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh zradm zrsim
build/zradm/zradm -M -qa
