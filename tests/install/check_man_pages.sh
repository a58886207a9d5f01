#!/usr/bin/env bash
# Formats every man page in DIR (the version-stamped pages of the build) with groff's and
# man's warnings on; any warning fails.
set -euo pipefail
dir=$1
shopt -s nullglob
pages=("$dir"/*.1)
if [ "${#pages[@]}" -eq 0 ]; then
  echo "no man pages in $dir" >&2
  exit 1
fi
status=0
for page in "${pages[@]}"; do
  out=$(groff -ww -man -z -Tutf8 "$page" 2>&1)
  out+=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$out" ]; then
    echo "$page:" >&2
    echo "$out" >&2
    status=1
  else
    echo "$(basename "$page"): no warnings"
  fi
done
exit $status
