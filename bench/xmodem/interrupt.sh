#!/usr/bin/env bash
# How quickly `updater -f` ends after SIGINT in the middle of a transfer into the virtual module
# paced at 115200 baud: from the signal to the end of the process (the transfer cancelled, the
# port closed, the trace written). Prints one row per run and the process's exit status.
#
#   bench/xmodem/interrupt.sh [BUILD_DIR] [RUNS]     (defaults: build, 10)
set -euo pipefail
build=${1:-build}
runs=${2:-10}
. "$(dirname "$0")/virtual_module.sh"

head -c $((1024 * 1024)) /dev/urandom > "$work/image.bin"
coproc SIM { exec "$sim" module --baud 115200 --pace-input 2>/dev/null; }
sim_pid=$SIM_PID
read -r pty <&"${SIM[0]}"

printf '%-4s %-14s %s\n' run "signal->end" status
for run in $(seq 1 "$runs"); do
    trace="$work/run$run.trace"
    "$updater" -p "$pty" -f "$work/image.bin" --trace "$trace" >/dev/null 2>&1 &
    pid=$!
    # Well into the transfer: twenty blocks out.
    blocks() {
        local n
        n=$(grep -c '# xmodem block' "$trace" 2>/dev/null) || true
        echo "${n:-0}"
    }
    until [ "$(blocks)" -ge 20 ]; do sleep 0.01; done
    start=$(date +%s%N)
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    end=$(date +%s%N)
    printf '%-4s %-14s %s\n' "$run" "$(( (end - start) / 1000 )) us" "$status"
    # The module drops the cancelled image; let it settle before the next run.
    sleep 0.3
done
