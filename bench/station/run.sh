#!/usr/bin/env bash
# quillark-station against four virtual modules paced at 115200 baud in both directions: the
# four programmed in parallel by one station run, then one after another (one station run per
# port). Prints wall time, the station's CPU time, the speed-up and the CPU per module as a
# share of one core while programming. The virtual modules' own CPU is not counted: they stand
# in for the hardware.
#
#   bench/station/run.sh [BUILD_DIR] [RUNS] [IMAGE_KIB]     (defaults: build, 3, 64)
set -euo pipefail
build=${1:-build}
runs=${2:-3}
kib=${3:-64}
station="$build/bin/quillark-station"
sim="$build/bin/quillark-sim"
work=$(mktemp -d)
export QUILLARK_VIRTUAL_PORTS_DIR="$work/ports"
mkdir -p "$QUILLARK_VIRTUAL_PORTS_DIR"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

head -c $((kib * 1024)) /dev/urandom > "$work/image.bin"
ports=()
for i in 1 2 3 4; do
    mkdir -p "$work/out$i"
    "$sim" module --baud 115200 --pace-input --id "00000000b$i" --out-dir "$work/out$i" \
        > "$work/sim$i.txt" 2>/dev/null &
    pids+=($!)
done
for i in 1 2 3 4; do
    for _ in $(seq 100); do [ -s "$work/sim$i.txt" ] && break; sleep 0.1; done
    ports+=("$(head -n 1 "$work/sim$i.txt")")
done

# One station run; prints "wall user sys" and fails unless every module was programmed.
run_station() {
    local log="$work/log-$RANDOM.jsonl" args=()
    for p in "$@"; do args+=(-p "$p"); done
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$station" -f "$work/image.bin" --log "$log" "${args[@]}" \
        > /dev/null
    [ "$(grep -c '"outcome":"ok"' "$log")" -eq $# ] || { echo "a module failed" >&2; exit 1; }
    cat "$work/time.txt"
}

echo "image ${kib} KiB, 4 virtual modules paced at 115200 baud; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%4s %12s %12s %9s %14s %16s\n" run parallel_s sequential_s speedup cpu_s_parallel cpu_per_module_%
for run in $(seq "$runs"); do
    read -r pw pu ps < <(run_station "${ports[@]}")
    sw=0
    for p in "${ports[@]}"; do
        read -r w _ _ < <(run_station "$p")
        sw=$(python3 -c "print($sw + $w)")
    done
    python3 - "$run" "$pw" "$pu" "$ps" "$sw" <<'PY'
import sys
run, pw, pu, ps, sw = sys.argv[1], *map(float, sys.argv[2:])
cpu = pu + ps
print(f"{run:>4} {pw:12.2f} {sw:12.2f} {sw / pw:9.2f} {cpu:14.2f} {100 * cpu / pw / 4:16.2f}")
PY
done
for i in 1 2 3 4; do
    cmp -s -n $((kib * 1024)) "$work/out$i/a4000.bin" "$work/image.bin" || { echo "module $i: image differs" >&2; exit 1; }
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
