#!/usr/bin/env bash
# Checks the message catalogue with gettext's own checker: the English
# template and every translation must pass `msgfmt --check`.
# Usage: scripts/check-messages.sh [MESSAGES_DIR]   (default: lib/messages)
set -euo pipefail
dir="${1:-$(dirname "$0")/../lib/messages}"
if ! command -v msgfmt >/dev/null; then
  echo "check-messages: msgfmt not found (scripts/install-deps.sh installs gettext)" >&2
  exit 1
fi

if [ ! -f "$dir/zr_messages.pot" ]; then
  echo "check-messages: $dir/zr_messages.pot is missing" >&2
  exit 1
fi

# msgfmt's own warnings (a template's unfilled header) show only with a failure.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failures=0
checked=0
for file in "$dir/zr_messages.pot" "$dir"/po/*.po; do
  [ -e "$file" ] || continue
  checked=$((checked + 1))
  if ! msgfmt --check -o /dev/null "$file" 2>"$log"; then
    cat "$log"
    echo "check-messages: $file fails msgfmt --check"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "check-messages: $failures of $checked file(s) fail" >&2
  exit 1
fi
echo "check-messages: $checked file(s) pass msgfmt --check"
