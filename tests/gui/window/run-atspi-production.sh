#!/usr/bin/env bash
# The Production window over AT-SPI: quillark --production under Xvfb with accessibility on, its
# set-up taken from the settings, two virtual modules (one refusing the images) in a private
# registry; Start is pressed through AT-SPI and the accessible tree listed while and after they
# are programmed. Skips (exit 0) when Xvfb, the AT-SPI bus launcher or python3-pyatspi is
# missing.
set -euo pipefail
. "$(dirname "$0")/atspi_session.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  tmp=$(mktemp -d)
  mkdir -p "$tmp/Tarvexa" "$tmp/ports" "$tmp/a" "$tmp/b"
  head -c 20000 /dev/urandom > "$tmp/system.bin"
  head -c 2000 /dev/urandom > "$tmp/app.bin"
  printf "[Production]\nsystemImage=%s\nuserApp=%s\nlog=%s\n" "$tmp/system.bin" "$tmp/app.bin" "$tmp/line.jsonl" \
    > "$tmp/Tarvexa/Quillark.conf"
  export QUILLARK_VIRTUAL_PORTS_DIR="$tmp/ports"
  "$build/bin/quillark-sim" module --id 00000a0001 --out-dir "$tmp/a" > "$tmp/a.port" & sim1=$!
  "$build/bin/quillark-sim" module --id 00000a0002 --out-dir "$tmp/b" --refuse-images -1 > "$tmp/b.port" & sim2=$!
  sleep 2
  "$launcher" --launch-immediately & bus=$!
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CONFIG_HOME="$tmp" "$build/bin/quillark" --production & app=$!
  rc=0
  /usr/bin/python3 "$here/atspi_tree.py" --press Start --settle 6 || rc=$?
  kill "$app" "$bus" "$sim1" "$sim2" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit $rc
'
