#!/usr/bin/env bash
# Starts quillark under Xvfb with accessibility on, on a private session bus with its own
# AT-SPI bus, and lists its accessible tree over AT-SPI (atspi_tree.py). Skips (exit 0) when
# Xvfb, the AT-SPI bus launcher or python3-pyatspi is missing.
set -euo pipefail
. "$(dirname "$0")/atspi_session.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  tmp=$(mktemp -d)
  "$launcher" --launch-immediately & bus=$!
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUILLARK_VIRTUAL_PORTS_DIR="$tmp" XDG_CONFIG_HOME="$tmp" \
    "$build/bin/quillark" & app=$!
  rc=0
  /usr/bin/python3 "$here/atspi_tree.py" || rc=$?
  kill "$app" "$bus" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit $rc
'
