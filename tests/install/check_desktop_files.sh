#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo. Exit 77 (skipped) when
# desktop-file-validate is missing; appstreamcli is used when it is installed.
set -euo pipefail
desktop=$1
metainfo=$2
if ! command -v desktop-file-validate >/dev/null; then
  echo "desktop-file-validate is not installed (scripts/install-deps installs it)"
  exit 77
fi
out=$(desktop-file-validate "$desktop" 2>&1)
if [ -n "$out" ]; then
  echo "$out" >&2
  exit 1
fi
echo "$(basename "$desktop"): valid"
if command -v appstreamcli >/dev/null; then
  # --no-net: the check must not depend on the network; warnings count as failures.
  appstreamcli validate --no-net --no-color "$metainfo"
fi
