#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the unit,
# simulated-machine and end-to-end tests and the check that lib/ and zradm/
# need only what the firmware-shell build provides; the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer; and each fuzz target
# for its share of a fixed fuzzing budget.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_budget="${ZR_FUZZ_BUDGET_SECONDS:-600}"

ZR_WERROR=ON scripts/build.sh
scripts/check-freestanding.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZR_SANITIZE=ON -DZR_FUZZ=ON -DZR_BENCH=OFF -DZR_WERROR=ON >/dev/null
cmake --build build-san
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j "$(nproc)"

# The targets share the budget, so adding one never lengthens the run.
targets=()
for target in build-san/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
fuzz_seconds="${ZR_FUZZ_SECONDS:-$((fuzz_budget / ${#targets[@]}))}"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="build-san/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${fuzz_seconds}s"
  dirs=("$corpus")
  [ -d "fuzz/seeds/$name" ] && dirs+=("fuzz/seeds/$name")
  # Driver files made by another toolchain seed the version-resource reader.
  [ "$name" = fuzz_pe_version ] && [ -d ../shared/fixtures/pe ] && dirs+=(../shared/fixtures/pe)
  "$target" -max_total_time="$fuzz_seconds" -max_len=65536 "${dirs[@]}" >/dev/null \
    2>"build-san/$name.log" || { tail -n 60 "build-san/$name.log"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "build-san/$name.log" | tail -n 1 || true
done
