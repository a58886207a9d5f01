#!/usr/bin/env bash
# Installs the build tree BUILD into a fresh PREFIX, all components.
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed into $prefix"
