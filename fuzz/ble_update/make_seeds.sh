#!/usr/bin/env bash
# Writes the seed corpus of fuzz_ble_answers from what the virtual BLE adapter answers to the
# real ble_update (its --trace record): a chunk length byte, then every byte read from the
# adapter. Usage: fuzz/ble_update/make_seeds.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)/bin"
work="$(mktemp -d)"
trap 'kill "${sim_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export QUILLARK_VIRTUAL_PORTS_DIR="$work/ports"
mkdir -p "$here/corpus/fuzz_ble_answers" "$work/out"
head -c 700 /dev/urandom >"$work/image.bin"

run() { # name chunk-byte sim-options...
  local name="$1" chunk="$2"; shift 2
  rm -f "$work/pty"
  "$bin/quillark-sim" ble -o "$work/out" --registry-dir "$work/ports" "$@" >"$work/pty" 2>/dev/null &
  sim_pid=$!
  while [ ! -s "$work/pty" ]; do sleep 0.05; done
  "$bin/ble_update" -q -p "$(head -n 1 "$work/pty")" --trace "$work/$name" "$work/image.bin" >/dev/null 2>&1 || true
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
  python3 - "$work/$name" "$chunk" "$here/corpus/fuzz_ble_answers/$name" <<'PY'
import sys
read = bytearray([int(sys.argv[2])])
for line in open(sys.argv[1], encoding="latin-1").read().splitlines():
    f = line.split(" ", 3)
    if len(f) == 4 and f[1] == "<":
        read += bytes.fromhex(f[3][: f[3].index("|")].replace(" ", ""))
open(sys.argv[3], "wb").write(bytes(read))
PY
}

run update 63 --max-payload 300
run update_small_chunks 6 --max-payload 300
run refused 63 --refuse-command
