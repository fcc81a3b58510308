#!/usr/bin/env bash
# Compiles two one-line sources with a target's own include directories: one
# including a header of its layer must compile, one including a header across
# a wall must fail because the compiler cannot find it.
# Usage: expect-wall.sh OWN_HEADER FOREIGN_HEADER COMPILER [FLAGS...]
set -u
own=$1 foreign=$2 compiler=$3
shift 3

compile() {
  local header=$1
  shift
  printf '#include "%s"\n' "$header" | "$compiler" -std=c++20 -fsyntax-only -x c++ "$@" - 2>&1
}

if ! output=$(compile "$own" "$@"); then
  printf 'the layer cannot compile its own header %s:\n%s\n' "$own" "$output"
  exit 1
fi
output=$(compile "$foreign" "$@") && {
  echo "$foreign is reachable across the wall"
  exit 1
}
if ! grep -qE "(No such file|file not found)" <<<"$output"; then
  printf '%s failed for another reason than not being found:\n%s\n' "$foreign" "$output"
  exit 1
fi
echo "$foreign is out of reach; $own compiles"
