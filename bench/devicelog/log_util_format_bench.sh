#!/bin/sh
# Times the log tool printing a generated log as text, JSON Lines and CSV (`log_util -i FILE
# --format F`, output to /dev/null) with /usr/bin/time: CPU time (user + system) and peak
# resident memory of each run, then entries per CPU second from the median CPU time.
#   bench/devicelog/log_util_format_bench.sh BUILD_DIR [MIB=64] [RUNS=5] [WORK_DIR]
set -eu
build=${1:?usage: log_util_format_bench.sh BUILD_DIR [MIB] [RUNS] [WORK_DIR]}
mib=${2:-64}
runs=${3:-5}
work=${4:-$(mktemp -d)}
tool=$build/bin/log_util
log=$work/log$mib.bin
[ -f "$log" ] || "$build/bench/make_devicelog" "$mib" "$log"
entries=$("$tool" -i "$log" --format jsonl 2>/dev/null | wc -l)
echo "log: $mib MiB, $entries entries"
for format in text jsonl csv; do
    : >"$work/times"
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%U %S %M" -o "$work/one" "$tool" -i "$log" --format "$format" >/dev/null 2>&1
        cat "$work/one" >>"$work/times"
        i=$((i + 1))
    done
    awk -v f="$format" -v n="$entries" '
        { cpu[NR] = $1 + $2; rss[NR] = $3 }
        END {
            # Median CPU time (sorted by insertion), largest peak memory.
            for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++) if (cpu[j] < cpu[i]) { t = cpu[i]; cpu[i] = cpu[j]; cpu[j] = t }
            m = cpu[int((NR + 1) / 2)]; peak = 0
            for (i = 1; i <= NR; i++) if (rss[i] > peak) peak = rss[i]
            printf "%-5s  CPU median %.3f s (min %.3f, max %.3f)  %.2f M entries/CPU s  peak RSS %.1f MiB\n",
                f, m, cpu[1], cpu[NR], n / m / 1e6, peak / 1024
        }' "$work/times"
done
