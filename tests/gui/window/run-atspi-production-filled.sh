#!/usr/bin/env bash
# The Production window over AT-SPI with every field of its set-up filled and every option on
# (so the fields' clear buttons and the options' fields are shown): quillark --production under
# Xvfb with accessibility on; the accessible tree is listed, and the script fails when a shown
# control has no name or the window is not announced as a window. Skips (exit 0) when Xvfb, the
# AT-SPI bus launcher or python3-pyatspi is missing.
set -euo pipefail
. "$(dirname "$0")/atspi_session.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  tmp=$(mktemp -d)
  mkdir -p "$tmp/Tarvexa" "$tmp/ports"
  for f in system app network merged; do head -c 2000 /dev/urandom > "$tmp/$f.bin"; done
  {
    printf "[Production]\n"
    printf "systemImage=%s\nuserApp=%s\nnetworkInfo=%s\nmerged=%s\n" \
      "$tmp/system.bin" "$tmp/app.bin" "$tmp/network.bin" "$tmp/merged.bin"
    printf "log=%s\ncsvOn=true\ncsv=%s\n" "$tmp/line.jsonl" "$tmp/line.csv"
    printf "database=sqlite:%s\nstation=bench-1\nrefuseDuplicates=true\n" "$tmp/line.sqlite"
    printf "purge=true\nboot=true\nbootText=READY\nbootTimeout=5\n"
  } > "$tmp/Tarvexa/Quillark.conf"
  "$launcher" --launch-immediately & bus=$!
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUILLARK_VIRTUAL_PORTS_DIR="$tmp/ports" XDG_CONFIG_HOME="$tmp" \
    "$build/bin/quillark" --production & app=$!
  rc=0
  /usr/bin/python3 "$here/atspi_tree.py" --windows --settle 3 || rc=$?
  kill "$app" "$bus" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit $rc
'
