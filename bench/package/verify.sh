#!/usr/bin/env bash
# Verifying a release package of one 16 MiB image against reading it: `verify` checks the
# signature and every image's SHA-256, `list` reads and unpacks the same archive without either.
# Usage: bench/package/verify.sh [BUILD_DIR]   (needs hyperfine and minisign)
set -euo pipefail
build=${1:-build}
pkg=$build/bin/quillark-package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/system.bin"
minisign -G -W -p "$work/k.pub" -s "$work/k.key" > /dev/null
"$pkg" create -o "$work/r.qpkg" --version 1 --system "$work/system.bin" > /dev/null
"$pkg" sign "$work/r.qpkg" -s "$work/k.key" > /dev/null
hyperfine -N --warmup 2 --runs 20 \
    "$pkg list $work/r.qpkg" \
    "$pkg verify $work/r.qpkg --trusted-key $work/k.pub"
