#!/usr/bin/env bash
# Writes the seed corpora of the link's fuzz targets from what the virtual module answers to
# the real updater and log_util (their --trace records). Usage: fuzz/link/make_seeds.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)/bin"
work="$(mktemp -d)"
trap 'kill "${sim_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export QUILLARK_VIRTUAL_PORTS_DIR="$work/ports"

# One virtual module with the given options for one program run; the trace is kept as $work/$name.
run() {
  local name="$1" program="$2"; shift 2
  local sim_args=() args=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do sim_args+=("$1"); shift; done
  shift
  args=("$@")
  mkdir -p "$work/out"
  rm -f "$work/pty"
  "$bin/quillark-sim" module --out-dir "$work/out" "${sim_args[@]}" >"$work/pty" 2>/dev/null &
  sim_pid=$!
  while [ ! -s "$work/pty" ]; do sleep 0.05; done
  "$bin/$program" -p "$(head -n 1 "$work/pty")" --trace "$work/$name" "${args[@]}" <<<"y" >/dev/null 2>&1 || true
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
}
seed() { # trace choice target name [--without-autobaud]
  mkdir -p "$here/corpus/$3"
  python3 "$here/seed_from_trace.py" "$work/$1" "$2" "$here/corpus/$3/$4" "${@:5}"
}

head -c 300 /dev/urandom >"$work/image.bin"
head -c 200 /dev/urandom >"$work/log.bin"

run id updater -- -i
run id_echo updater --echo -- -i
run regcode updater -- -c
run version updater -- -v
run version_unknown updater --version-unknown -- -v
run image updater -- -f "$work/image.bin"
run image_nak updater --nak-block 2 -- -f "$work/image.bin"
run image_refused updater --refuse-images 1 -- -f "$work/image.bin"
run dump log_util --log-file "$work/log.bin" --dump-line-bytes 16 -- -o "$work/log.out"
run purge log_util -- -x
run purge_fails log_util --purge-fails -- -x

seed id 0 fuzz_link_capture capture
seed id 1 fuzz_link_capture wait_for_bootloader
seed id_echo 0 fuzz_link_capture capture_echo
seed id 0 fuzz_link_commands read_line --without-autobaud
seed id_echo 0 fuzz_link_commands read_line_echo --without-autobaud
seed id 1 fuzz_link_commands id --without-autobaud
seed regcode 2 fuzz_link_commands regcode --without-autobaud
seed version 3 fuzz_link_commands version --without-autobaud
seed version_unknown 3 fuzz_link_commands version_unknown --without-autobaud
seed dump 4 fuzz_link_commands log_dump --without-autobaud
seed purge 5 fuzz_link_commands purge --without-autobaud
seed purge_fails 6 fuzz_link_commands purge_fails --without-autobaud
# The 300-byte image takes three blocks, as the xmodem target's image for choice 2 (257 bytes).
seed image 2 fuzz_link_xmodem image --without-autobaud
seed image_nak 2 fuzz_link_xmodem image_nak --without-autobaud
seed image_refused 2 fuzz_link_xmodem image_refused --without-autobaud
