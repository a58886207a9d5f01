#!/usr/bin/env bash
# quillark-station against four virtual modules paced at 115200 baud in both directions: the
# four programmed in parallel by one station run, then one after another (one station run per
# port). Prints wall times, the speed-up and the station's CPU per module as a share of one
# core: over the whole run (/usr/bin/time), and while programming (a third run with --json, CPU
# time from /proc between the first acknowledged block and the last module's end). The virtual
# modules' own CPU is not counted: they stand in for the hardware.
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

# The parallel run with --json: the station's CPU time (from /proc) between the first block
# acknowledged and the last module finished, that is while programming; prints "wall cpu_s".
run_parallel_programming() {
    python3 - "$station" "$work/image.bin" "$work/log-par-$RANDOM.jsonl" "$@" <<'PY'
import json, os, subprocess, sys, time
station, image, log, ports = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
args = [station, "--json", "-f", image, "--log", log]
for p in ports:
    args += ["-p", p]
tick = os.sysconf("SC_CLK_TCK")
def cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick
proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
start = None
finished = 0
for line in proc.stdout:
    e = json.loads(line)
    if start is None and e["event"] == "progress" and e["done_bytes"] > 0:
        start = (time.monotonic(), cpu(proc.pid))
    if e["event"] == "finished":
        if e["state"] != "done":
            sys.exit("a module failed")
        finished += 1
        if finished == len(ports):
            end = (time.monotonic(), cpu(proc.pid))
proc.wait()
print(f"{end[0] - start[0]:.2f} {end[1] - start[1]:.2f}")
PY
}

echo "image ${kib} KiB, 4 virtual modules paced at 115200 baud; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%4s %11s %13s %8s %12s %14s %16s %13s\n" run parallel_s sequential_s speedup cpu_s_whole whole_%/module programming_s prog_%/module
for run in $(seq "$runs"); do
    read -r pw pu ps < <(run_station "${ports[@]}")
    sw=0
    for p in "${ports[@]}"; do
        read -r w _ _ < <(run_station "$p")
        sw=$(python3 -c "print($sw + $w)")
    done
    read -r gw gc < <(run_parallel_programming "${ports[@]}")
    python3 - "$run" "$pw" "$pu" "$ps" "$sw" "$gw" "$gc" <<'PY'
import sys
run, pw, pu, ps, sw, gw, gc = sys.argv[1], *map(float, sys.argv[2:])
cpu = pu + ps
print(f"{run:>4} {pw:11.2f} {sw:13.2f} {sw / pw:8.2f} {cpu:12.2f} {100 * cpu / pw / 4:14.2f} {gw:16.2f} {100 * gc / gw / 4:13.2f}")
PY
done
for i in 1 2 3 4; do
    cmp -s -n $((kib * 1024)) "$work/out$i/a4000.bin" "$work/image.bin" || { echo "module $i: image differs" >&2; exit 1; }
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
