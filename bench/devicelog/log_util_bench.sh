#!/bin/sh
# Times the whole log tool decoding a local file (`log_util -i`) on generated logs of 1, 8 and
# 64 MiB, printing to /dev/null and to a file, with farm-bench (user + system CPU time and peak
# resident memory of the finished process).
#   bench/devicelog/log_util_bench.sh BUILD_DIR [LOG_UTIL] [WORK_DIR]
set -eu
build=${1:?usage: log_util_bench.sh BUILD_DIR [LOG_UTIL] [WORK_DIR]}
tool=${2:-$build/bin/log_util}
work=${3:-$(mktemp -d)}
runs_for() { case $1 in 64) echo 3 ;; *) echo 5 ;; esac; }
for mib in 1 8 64; do
    log=$work/log$mib.bin
    [ -f "$log" ] || "$build/bench/make_devicelog" "$mib" "$log"
    runs=$(runs_for "$mib")
    echo "== $mib MiB, output to /dev/null"
    farm-bench -n "$runs" --timeout 600 -- sh -c "exec '$tool' -i '$log' >/dev/null"
    echo "== $mib MiB, output to a file"
    farm-bench -n "$runs" --timeout 600 -- sh -c "exec '$tool' -i '$log' >'$work/out$mib.txt'"
done
