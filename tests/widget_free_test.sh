#!/usr/bin/env bash
# The programs built on the operations alone run without a display: none may need Qt Gui or Widgets.
set -euo pipefail
status=0
for program in "$@"; do
  if readelf -d "$program" | grep -E 'NEEDED.*libQt6(Gui|Widgets)' >/dev/null; then
    echo "$program needs Qt Gui or Widgets" >&2
    status=1
  fi
done
exit $status
