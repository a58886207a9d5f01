#!/usr/bin/env bash
# Builds the consumer program against the pelcap_c installed in PREFIX, once with pkg-config
# and once with find_package, outside this project's build, and runs both.
# usage: consumer_test.sh PREFIX LIBDIR CONSUMER_SOURCE WORK_DIR C_COMPILER
set -euo pipefail
prefix=$1
libdir=$2
src=$3
work=$4
cc=$5
rm -rf "$work"
mkdir -p "$work"
# Run-time lookup in the prefix; nothing of this project's build may leak in.
export LD_LIBRARY_PATH="$prefix/$libdir"
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH CFLAGS LDFLAGS CPATH LIBRARY_PATH

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion pelcap_c)" != "" ]
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/consumer-pkgconfig" "$src/main.c" $(pkg-config --cflags --libs pelcap_c)
"$work/consumer-pkgconfig"
unset PKG_CONFIG_PATH

echo "== find_package"
cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
# The imported target must come from the prefix, not from this project's build tree.
grep -rq "$prefix/$libdir/libpelcap_c.so" "$work/cmake" ||
  { echo "the consumer was not linked against $prefix/$libdir/libpelcap_c.so" >&2; exit 1; }
libs=$(ldd "$work/cmake/consumer")
grep -q "libpelcap_c.so.* => $prefix/" <<<"$libs" ||
  { echo "the consumer does not load pelcap_c from $prefix: $libs" >&2; exit 1; }
"$work/cmake/consumer"
