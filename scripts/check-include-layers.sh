#!/usr/bin/env bash
# Each folder may include only its own layer and those below it:
# protocol <- lib/platform <- lib/transport <- lib/util <- lib/config <- lib/api
# <- front ends (the public header only), and the simulated machine speaks the
# wire from its own side (protocol/ and itself). Include directories keep the
# coarse walls (lib/ cannot see zradm/, sim/ cannot see lib/); this check keeps
# the layers inside lib/ and the front ends' one-header rule.
# Usage: scripts/check-include-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# folder | extended regex every quoted include of its files must match
rules=(
  'lib/platform/linux|^(platform|protocol|zrsim)/'
  'lib/platform|^(platform|protocol)/'
  'lib/transport|^(platform|transport|protocol)/'
  'lib/util|^(platform|transport|util|protocol)/'
  'lib/config|^(platform|transport|util|config|protocol)/'
  'lib/api|^(platform|transport|util|config|api|protocol)/'
  'zradm|^(zradm/|api/zr_api\.h$|protocol/|platform/zr_platform\.h$)'
  'sim|^(zrsim/|protocol/|[^/]+$|\.\./[a-z_]+/[^/]+$|[a-z_]+/[^/]+$)'
)
forbidden_in_sim='^(platform|transport|util|config|api|zradm|lib)/'

failures=0
report() {
  echo "$1: includes \"$2\", outside its layer"
  failures=$((failures + 1))
}

for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  allowed=${rule#*|}
  while IFS= read -r file; do
    # A deeper folder with a rule of its own is checked by that rule.
    [[ "$folder" == lib/platform && "$file" == lib/platform/linux/* ]] && continue
    while IFS= read -r included; do
      [[ "$included" =~ $allowed ]] || report "$file" "$included"
      if [[ "$folder" == sim && "$included" =~ $forbidden_in_sim ]]; then
        report "$file" "$included"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort)
done

if [ "$failures" -gt 0 ]; then
  echo "check-include-layers: $failures include(s) across a layer" >&2
  exit 1
fi
echo "check-include-layers: every include stays in its layer"
