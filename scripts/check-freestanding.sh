#!/usr/bin/env bash
# Lists what the library and zradm archives need from outside themselves and
# fails on every symbol the firmware-shell build would not provide
# (scripts/freestanding-allowed.txt). The platform target and the simulated
# machine are left out: they are platform-specific by design.
# Usage: scripts/check-freestanding.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
allowed="$root/scripts/freestanding-allowed.txt"
archives=("$build/lib/libzrlib.a" "$build/zradm/libzradm_core.a")

for archive in "${archives[@]}"; do
  [ -f "$archive" ] || { echo "check-freestanding: $archive not built" >&2; exit 2; }
done

# Demangled names: nm prints "address type name" for defined symbols and
# "U name" for undefined ones; names may hold spaces.
defined=$(nm -C --defined-only "${archives[@]}" 2>/dev/null | sed -n 's/^[0-9a-fA-F]* [A-Za-z] //p' | sort -u)
needed=$(nm -C -u "${archives[@]}" 2>/dev/null | sed -n 's/^ *[Uw] //p' | sort -u)
outside=$(comm -23 <(printf '%s\n' "$needed") <(printf '%s\n' "$defined"))

mapfile -t patterns < <(grep -v '^[[:space:]]*\(#\|$\)' "$allowed")

is_allowed() {
  local pattern
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ "$1" == $pattern ]] && return 0
  done
  return 1
}

failures=0
while IFS= read -r symbol; do
  [ -n "$symbol" ] || continue
  if ! is_allowed "$symbol"; then
    echo "not available to the firmware-shell build: $symbol"
    failures=$((failures + 1))
  fi
done <<<"$outside"

if [ "$failures" -gt 0 ]; then
  echo "check-freestanding: $failures symbol(s) outside $allowed" >&2
  exit 1
fi
echo "check-freestanding: every outside symbol of zrlib and zradm_core is allowed"
