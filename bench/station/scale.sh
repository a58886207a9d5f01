#!/usr/bin/env bash
# The line database at a line's scale, against a real PostgreSQL server (started here as the
# tests start theirs, stopped at the end):
#  1. N attempts (default ten million) over three years and twenty stations are generated inside
#     the server (INSERT ... SELECT from generate_series; keys and indexes are built after the
#     load, as a bulk load does), one image row each;
#  2. bench_line_scale: the look-up with the claim and its release, median and 99th percentile,
#     and the report of a day, a week and a month by day, hour and shift;
#  3. the whole program: `quillark-station report` of a day, and `import` of 20,000 records into
#     the full database;
#  4. bench_line_db's per-module overhead (look-up + claim + spool) against the full database.
#
#   bench/station/scale.sh [BUILD_DIR] [N]     (defaults: build, 10000000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
n=${2:-10000000}
station="$build/bin/quillark-station"
work=$(mktemp -d)
chmod 755 "$work"
state="$work/pg"
cleanup() {
    bash "$here/../../tests/integration/station_db/pg_server.sh" stop "$state" || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$here/../../tests/integration/station_db/pg_server.sh" start "$state" >/dev/null
export PGPASSFILE="$state.pgpass"
socket=$(cat "$state")
psql() { /usr/lib/postgresql/15/bin/psql -X -q -v ON_ERROR_STOP=1 -h "$socket" -U quillark "$@"; }
psql -d postgres -c "CREATE DATABASE scale"
url="postgresql://quillark@/scale?host=$socket"
"$station" report --db "$url" > /dev/null # the schema, as a station makes it

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
psql -d scale <<SQL
SET maintenance_work_mem = '1GB';
ALTER TABLE attempt_image DROP CONSTRAINT attempt_image_record_id_fkey;
ALTER TABLE attempt_image DROP CONSTRAINT attempt_image_pkey;
ALTER TABLE module_attempt DROP CONSTRAINT module_attempt_pkey;
DROP INDEX module_attempt_module_id;
DROP INDEX module_attempt_started;
-- One attempt every 94608000 / N seconds from 2024-01-01 (three years); 2.5 % failed, 0.5 %
-- abandoned, one in 300 a module ID programmed before.
INSERT INTO module_attempt
SELECT md5(g::text) || md5('r' || g::text),
       'st' || (g % 20 + 1),
       to_char(timestamp '2024-01-01' + (g * (94608000.0 / $n)) * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       to_char(timestamp '2024-01-01' + (g * (94608000.0 / $n) + 40) * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       '/dev/ttyUSB' || (g / 20 % 16), NULL,
       lpad(to_hex(CASE WHEN g % 300 = 0 THEN g - 1 ELSE g END), 10, '0'),
       'QLRKSCALE' || lpad(g::text, 16, '0'), '1.4.2', NULL, NULL, NULL,
       CASE WHEN g % 200 = 0 THEN 'abandoned' WHEN g % 40 = 1 THEN 'failed' ELSE 'ok' END,
       CASE WHEN g % 200 = 0 THEN 'abandoned by the operator while programming'
            WHEN g % 40 = 1 THEN 'partition error: Please confirm if correct system image has been programmed'
            ELSE '' END,
       CASE WHEN g % 300 = 0 THEN 1 ELSE 0 END,
       'checked'
FROM generate_series(0, $n - 1) AS g;
INSERT INTO attempt_image
SELECT md5(g::text) || md5('r' || g::text), 0, 's', 'app-' || (g / 1000000) || '.bin', 65536,
       md5('image' || (g / 1000000)) || md5('i' || (g / 1000000))
FROM generate_series(0, $n - 1) AS g;
ALTER TABLE module_attempt ADD PRIMARY KEY (record_id);
CREATE INDEX module_attempt_module_id ON module_attempt (module_id);
CREATE INDEX module_attempt_started ON module_attempt (started);
ALTER TABLE attempt_image ADD PRIMARY KEY (record_id, position);
ALTER TABLE attempt_image ADD FOREIGN KEY (record_id) REFERENCES module_attempt (record_id);
ANALYZE;
SQL
echo "generated $n attempts in $(python3 -c "import time; print(round(time.time() - $start))") s;" \
    "database $(psql -d scale -tA -c "SELECT pg_size_pretty(pg_database_size('scale'))")"

echo
QUILLARK_BENCH_DB="$url" "$build/bench/bench_line_scale" 2024-01-01 "$n"

echo
day=2025-01-01
for range in "$day $day" "$day 2025-01-07" "$day 2025-01-30"; do
    set -- $range
    for by in day hour shift; do
        /usr/bin/time -f "%e" -o "$work/report.time" "$station" report --db "$url" --since "$1" --until "$2" \
            --by "$by" --shifts 06:00,14:00,22:00 --json > "$work/report.json"
        echo "quillark-station report --since $1 --until $2 --by $by: $(cat "$work/report.time") s (whole program)," \
            "$(python3 -c "import json; print(json.load(open('$work/report.json'))['total']['attempts'])") attempts"
    done
done

echo
python3 - "$work/big.jsonl" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for i in range(20000):
        f.write(json.dumps({"started": "2027-01-01T08:00:00.000Z", "ended": "2027-01-01T08:00:06.500Z",
            "port": f"/dev/ttyUSB{i % 16}", "usb_location": None, "module_id": f"i{i:09x}",
            "registration_code": "QLRKSIM0000000000000000AB", "bootloader_version": "1.4.2",
            "images": [{"command": "a4000", "file": "system.bin", "size": 262144, "sha256": "0" * 64}],
            "purged": None, "boot_expect": None, "boot_seen": None, "outcome": "ok", "error": "",
            "duplicate": False}, separators=(",", ":")) + "\n")
PY
/usr/bin/time -f "%e" -o "$work/import.time" "$station" import --db "$url" --station imp "$work/big.jsonl"
secs=$(cat "$work/import.time")
echo "import of 20000 records into the full database: ${secs} s, $(python3 -c "print(round(20000 / $secs))") records/s"

echo
QUILLARK_BENCH_DB="$url" "$build/bench/bench_line_db" --benchmark_filter='BM_ModuleOverhead|BM_Lookup' \
    --benchmark_counters_tabular=true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
