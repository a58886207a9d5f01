#!/usr/bin/env bash
# The station's peak memory with a release package: a 16 MiB system image, signed with a fresh
# minisign key, programmed by one station run into 1 and then into 4 virtual modules (unpaced).
# Every module reads the verified bytes themselves, so the peak must not grow with the number
# of modules; a copy per module would add 16 MiB each. For comparison, the same image as a
# loose file (-f) into 4 modules. Prints the wall time and the maximum resident set size of
# each run (/usr/bin/time).
#
#   bench/station/package_memory.sh [BUILD_DIR] [IMAGE_MIB]     (defaults: build, 16)
set -euo pipefail
build=${1:-build}
mib=${2:-16}
station="$build/bin/quillark-station"
sim="$build/bin/quillark-sim"
pkg="$build/bin/quillark-package"
work=$(mktemp -d)
export QUILLARK_VIRTUAL_PORTS_DIR="$work/ports" XDG_CONFIG_HOME="$work/config"
mkdir -p "$QUILLARK_VIRTUAL_PORTS_DIR"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

minisign -G -W -p "$work/k.pub" -s "$work/k.key" > /dev/null
head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/system.bin"
"$pkg" create -o "$work/r.qpkg" --version 1 --system "$work/system.bin" > /dev/null
"$pkg" sign "$work/r.qpkg" -s "$work/k.key" > /dev/null
ports=()
for i in 1 2 3 4; do
    mkdir -p "$work/out$i"
    "$sim" module --id "00000000e$i" --out-dir "$work/out$i" > "$work/sim$i.txt" 2>/dev/null &
    pids+=($!)
done
for i in 1 2 3 4; do
    for _ in $(seq 100); do [ -s "$work/sim$i.txt" ] && break; sleep 0.1; done
    ports+=(-p "$(head -n 1 "$work/sim$i.txt")")
done

measure() { # label, station arguments...
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$station" "$@" --log "$work/log.jsonl" > /dev/null
    read -r wall rss < "$work/time"
    printf '%-28s %6.2f s  max RSS %6d KiB\n' "$label" "$wall" "$rss"
}
measure "package, 1 module" --package "$work/r.qpkg" --trusted-key "$work/k.pub" "${ports[@]:0:2}"
measure "package, 4 modules" --package "$work/r.qpkg" --trusted-key "$work/k.pub" "${ports[@]}"
measure "loose file, 4 modules" -f "$work/system.bin" "${ports[@]}"
for i in 1 2 3 4; do cmp -n $((mib * 1024 * 1024)) "$work/system.bin" "$work/out$i/a4000.bin"; done
