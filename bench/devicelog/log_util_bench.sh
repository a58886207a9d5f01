#!/bin/sh
# Times the whole log tool decoding a local file (`log_util -i`) on generated logs of 1, 8 and
# 64 MiB, printing to /dev/null and to a file, with /usr/bin/time: user + system CPU time and
# peak resident memory of the finished process, one line per run, after one warm-up run.
#   bench/devicelog/log_util_bench.sh BUILD_DIR [LOG_UTIL] [WORK_DIR]
set -eu
build=${1:?usage: log_util_bench.sh BUILD_DIR [LOG_UTIL] [WORK_DIR]}
tool=${2:-$build/bin/log_util}
work=${3:-$(mktemp -d)}
runs_for() { case $1 in 64) echo 3 ;; *) echo 5 ;; esac; }
# Runs the command RUNS times (after a warm-up) and prints each run's CPU seconds and peak RSS.
measure() {
    runs=$1
    shift
    sh -c "$*"
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%e s wall, %U s user + %S s system, peak RSS %M KiB" sh -c "exec $*"
        i=$((i + 1))
    done
}
for mib in 1 8 64; do
    log=$work/log$mib.bin
    [ -f "$log" ] || "$build/bench/make_devicelog" "$mib" "$log"
    runs=$(runs_for "$mib")
    echo "== $mib MiB, output to /dev/null"
    measure "$runs" "'$tool' -i '$log' >/dev/null"
    echo "== $mib MiB, output to a file"
    measure "$runs" "'$tool' -i '$log' >'$work/out$mib.txt'"
done
