#!/usr/bin/env python3
"""Compares what two log_util binaries print for `-i FILE` on random logs, byte for byte.

    bench/devicelog/compare_log_util.py OLD_LOG_UTIL NEW_LOG_UTIL [CASES] [SEED]

The logs are random records of every code path (named events with and without layout, reset
reasons in and outside the table, user and unknown codes, lengths across the padding and the
layout sizes), some cut short, some with an end marker in the middle, and plain random bytes.
A log whose output differs is kept as diffN.bin in the current directory.
"""
import random
import struct
import subprocess
import sys
import tempfile

old, new = sys.argv[1], sys.argv[2]
cases = int(sys.argv[3]) if len(sys.argv) > 3 else 400
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 2026)
codes = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 127, 128, 129, 200, 382, 383, 384, 500, 65535]


def record():
    code = rng.choice(codes)
    length = rng.randrange(64) if rng.random() < 0.3 else 4 * rng.randrange(13)
    body = bytes(rng.randrange(16) if rng.random() < 0.3 else rng.randrange(256) for _ in range((length + 3) & ~3))
    ts = rng.choice([0, 0xFFFFFFFE, rng.randrange(2**32), 1700000000 + rng.randrange(10**6)])
    return struct.pack('<IHH', ts, length, code) + body


different = 0
with tempfile.NamedTemporaryFile(suffix='.bin') as f:
    for i in range(cases):
        if i % 4 == 3:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(300)))
        else:
            data = b''.join(record() for _ in range(rng.randrange(1, 200)))
            if i % 4 == 1 and len(data) > 12:
                data = data[:len(data) - rng.randrange(1, 12)]
            if i % 4 == 2:
                data += b'\xff\xff\xff\xff\x00\x00\x00\x00' + data
        f.seek(0)
        f.truncate()
        f.write(data)
        f.flush()
        a = subprocess.run([old, '-i', f.name], capture_output=True)
        b = subprocess.run([new, '-i', f.name], capture_output=True)
        if a.stdout != b.stdout or a.returncode != b.returncode:
            different += 1
            with open('diff%d.bin' % i, 'wb') as out:
                out.write(data)
print('cases', cases, 'different', different)
sys.exit(1 if different else 0)
