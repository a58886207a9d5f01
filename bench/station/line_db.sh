#!/usr/bin/env bash
# The line database's cost against a real PostgreSQL server (started here as the tests start
# theirs, stopped at the end):
#  1. three stations, each with sixteen virtual modules paced at 115200 baud, programming at the
#     same time: once with the result log alone, once with --db as well (ROUNDS times each,
#     alternating). Prints the mean time per module (record "ended" - "started") of each run;
#     the difference is what the line database adds per module.
#  2. bench_line_db: the station's own added work per module (look-up + spool), and the
#     records per second one station stores (one per transaction, and in batches of 200).
#  3. `quillark-station import` of a 20,000-record log: records per second, whole program.
#
#   bench/station/line_db.sh [BUILD_DIR] [ROUNDS] [IMAGE_KIB]     (defaults: build, 2, 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-2}
kib=${3:-8}
station="$build/bin/quillark-station"
sim="$build/bin/quillark-sim"
work=$(mktemp -d)
chmod 755 "$work"
state="$work/pg"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    bash "$here/../../tests/integration/station_db/pg_server.sh" stop "$state" || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$here/../../tests/integration/station_db/pg_server.sh" start "$state" >/dev/null
export PGPASSFILE="$state.pgpass"
socket=$(cat "$state")
/usr/lib/postgresql/15/bin/psql -q -h "$socket" -U quillark -d postgres -c "CREATE DATABASE bench" -c "CREATE DATABASE bench_import"
url="postgresql://quillark@/bench?host=$socket"

head -c $((kib * 1024)) /dev/urandom > "$work/image.bin"
for s in 1 2 3; do
    mkdir -p "$work/ports$s"
    for m in $(seq 0 15); do
        QUILLARK_VIRTUAL_PORTS_DIR="$work/ports$s" "$sim" module --baud 115200 --pace-input \
            --id "$(printf '00000%d%04d' "$s" "$m")" > "$work/sim$s-$m.txt" 2>/dev/null &
        pids+=($!)
    done
done
for f in "$work"/sim*.txt; do
    for _ in $(seq 200); do [ -s "$f" ] && break; sleep 0.1; done
done

# Three stations at once; prints the mean seconds per module over their 48 records.
run_line() {
    local tag=$1
    shift
    local spids=()
    for s in 1 2 3; do
        QUILLARK_VIRTUAL_PORTS_DIR="$work/ports$s" "$station" -f "$work/image.bin" --log "$work/$tag-$s.jsonl" \
            "$@" ${1:+--station st$s} > /dev/null 2>"$work/$tag-$s.err" &
        spids+=($!)
    done
    for p in "${spids[@]}"; do wait "$p" || { echo "a station failed ($tag)" >&2; cat "$work/$tag"-*.err >&2; exit 1; }; done
    python3 - "$work/$tag"-{1,2,3}.jsonl <<'PY'
import json, sys
from datetime import datetime
d = []
for f in sys.argv[1:]:
    for line in open(f):
        r = json.loads(line)
        assert r["outcome"] == "ok", r
        t = lambda k: datetime.strptime(r[k], "%Y-%m-%dT%H:%M:%S.%fZ")
        d.append((t("ended") - t("started")).total_seconds())
assert len(d) == 48, len(d)
print(f"{sum(d) / len(d):.4f}")
PY
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "3 stations x 16 virtual modules at 115200 baud, image ${kib} KiB; mean seconds per module"
printf "%5s %12s %12s %14s\n" round log_only with_db added_ms
for r in $(seq "$rounds"); do
    a=$(run_line "plain$r")
    b=$(run_line "db$r" --db "$url")
    printf "%5s %12s %12s %14s\n" "$r" "$a" "$b" "$(python3 -c "print(f'{($b - $a) * 1000:.1f}')")"
done
stored=$(/usr/lib/postgresql/15/bin/psql -qtA -h "$socket" -U quillark -d bench -c "SELECT COUNT(*) FROM module_attempt")
[ "$stored" -eq $((48 * rounds)) ] || { echo "the database holds $stored records, not $((48 * rounds))" >&2; exit 1; }
echo "records in the database: $stored (every one once)"

echo
QUILLARK_BENCH_DB="$url" "$build/bench/bench_line_db" --benchmark_counters_tabular=true

echo
python3 - "$work/big.jsonl" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for i in range(20000):
        f.write(json.dumps({"started": "2026-12-15T08:00:00.000Z", "ended": "2026-12-15T08:00:06.500Z",
            "port": f"/dev/ttyUSB{i % 16}", "usb_location": None, "module_id": f"{i:010x}",
            "registration_code": "QLRKSIM0000000000000000AB", "bootloader_version": "1.4.2",
            "images": [{"command": "a4000", "file": "system.bin", "size": 262144, "sha256": "0" * 64}],
            "purged": None, "boot_expect": None, "boot_seen": None, "outcome": "ok", "error": "",
            "duplicate": False}, separators=(",", ":")) + "\n")
PY
/usr/bin/time -f "%e" -o "$work/import.time" "$station" import --db "postgresql://quillark@/bench_import?host=$socket" \
    --station imp "$work/big.jsonl"
secs=$(cat "$work/import.time")
echo "import of 20000 records: ${secs} s, $(python3 -c "print(round(20000 / $secs))") records/s"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
