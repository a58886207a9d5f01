#!/usr/bin/env python3
"""Turns a serial trace (--trace FILE of updater or log_util) into a seed of the link's fuzz
targets: the choice byte, then what the module sent after each write, one reply per write,
separated by zero bytes (see scripted_module.h).

Usage: seed_from_trace.py TRACE CHOICE OUTPUT [--without-autobaud]
  CHOICE            the first byte of the seed, as a number
  --without-autobaud  leave out the writes of "U" and their replies (for targets that start
                    with the bootloader captured)
"""
import sys


def replies(trace_lines, without_autobaud):
    out = []
    current = None
    written = b""
    for line in trace_lines:
        fields = line.split(" ", 3)
        if len(fields) < 4 or fields[1] not in (">", "<"):
            continue
        offset, rest = fields[2], fields[3]
        data = bytes.fromhex(rest[: rest.index("|")].replace(" ", ""))
        if fields[1] == ">":
            written = data if offset == "0" else written + data
            if offset == "0":
                current = bytearray()
                out.append((written, current))
            else:
                out[-1] = (written, current)
        elif current is not None:
            current += data
    return [bytes(r) for w, r in out if not (without_autobaud and w == b"U")]


def main():
    trace, choice, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(trace, encoding="latin-1") as f:
        parts = replies(f.read().splitlines(), "--without-autobaud" in sys.argv[4:])
    with open(output, "wb") as f:
        f.write(bytes([choice]) + b"\0".join(parts))


if __name__ == "__main__":
    main()
