#!/usr/bin/env bash
# Whole `updater -f` runs into the virtual module paced at 115200 baud in both directions:
# a 256 KiB image, and a merged file of four 64 KiB parts, each with and without
# --strict-timing. Prints one row per run: wall seconds, the blocks' wire time, and the share
# of the run the blocks take (the rest is the capture and the command replies).
#
#   bench/xmodem/whole_run.sh [BUILD_DIR] [RUNS]     (defaults: build, 3)
set -euo pipefail
build=${1:-build}
runs=${2:-3}
. "$(dirname "$0")/virtual_module.sh"

# Images: 256 KiB of random bytes; four 64 KiB parts of types 1 to 4 in one merged file (a
# 16-byte header each: type, length, CRC-16/XMODEM over header and payload, little-endian).
head -c $((256 * 1024)) /dev/urandom > "$work/image.bin"
python3 - "$work/merged.bin" <<'PY'
import os, struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc
out = b""
for part_type in (1, 2, 3, 4):
    payload = os.urandom(64 * 1024)
    header = bytearray(16)
    struct.pack_into("<HI", header, 2, part_type, len(payload))
    struct.pack_into("<H", header, 14, crc16(bytes(header) + payload))
    out += bytes(header) + payload
open(sys.argv[1], "wb").write(out)
PY

coproc SIM { exec "$sim" module --baud 115200 --pace-input 2>/dev/null; }
sim_pid=$SIM_PID
read -r pty <&"${SIM[0]}"

blocks_wire_s() { # blocks -> seconds on the wire: 133-byte frame plus 1-byte ACK, 10 bits a byte
    python3 -c "print($1 * 134 * 10 / 115200)"
}
printf "%-8s %-8s %4s %9s %9s %7s\n" file timing run wall_s wire_s share
for file in image merged; do
    blocks=2048 # 256 KiB either way, 128 bytes a block
    wire=$(blocks_wire_s $blocks)
    for timing in quick strict; do
        extra=()
        [ "$timing" = strict ] && extra=(--strict-timing)
        for run in $(seq "$runs"); do
            t0=$(date +%s.%N)
            "$updater" -p "$pty" -f "$work/$file.bin" "${extra[@]}" > "$work/out.txt"
            t1=$(date +%s.%N)
            python3 -c "w=$t1-$t0; print('%-8s %-8s %4d %9.2f %9.2f %6.1f%%' % ('$file', '$timing', $run, w, $wire, 100*$wire/w))"
        done
    done
done
