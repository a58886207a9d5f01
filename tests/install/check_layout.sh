#!/usr/bin/env bash
# Checks what `cmake --install` put under PREFIX.
# usage: check_layout.sh PREFIX LIBDIR VERSION "PROGRAMS" SOURCE_DIR BUILD_DIR
set -uo pipefail
prefix=$1
libdir=$2
version=$3
read -r -a programs <<<"$4"
source_dir=$5
build_dir=$6
major=${version%%.*}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need_file() { [ -f "$prefix/$1" ] || fail "missing $1"; }

has_program() { local p; for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is missing or not executable"
  need_file "share/man/man1/$p.1.gz"
  # An installed program must not look for libraries in the build tree.
  if readelf -d "$prefix/bin/$p" 2>/dev/null | grep -Eq 'RPATH|RUNPATH'; then
    fail "bin/$p carries a library search path: $(readelf -d "$prefix/bin/$p" | grep -E 'RPATH|RUNPATH')"
  fi
done

# The shared library: real file, SONAME link, development link, SONAME inside.
lib="$prefix/$libdir/libpelcap_c.so"
[ -f "$lib.$version" ] && [ ! -L "$lib.$version" ] || fail "missing $libdir/libpelcap_c.so.$version"
[ "$(readlink "$lib.$major")" = "libpelcap_c.so.$version" ] || fail "libpelcap_c.so.$major does not point to libpelcap_c.so.$version"
[ "$(readlink "$lib")" = "libpelcap_c.so.$major" ] || fail "libpelcap_c.so does not point to libpelcap_c.so.$major"
soname=$(readelf -d "$lib.$version" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libpelcap_c.so.$major" ] || fail "SONAME is '$soname', expected libpelcap_c.so.$major"
need_file include/pelcap_c.h
need_file "$libdir/pkgconfig/pelcap_c.pc"
grep -qx "prefix=$prefix" "$prefix/$libdir/pkgconfig/pelcap_c.pc" 2>/dev/null ||
  fail "pelcap_c.pc does not name the install prefix $prefix"
for f in pelcap_c-config.cmake pelcap_c-config-version.cmake pelcap_c-targets.cmake; do
  need_file "$libdir/cmake/pelcap_c/$f"
done

# Nothing installed refers to the source or build tree.
# (The prefix itself lies in the build tree, so paths below it are fine.)
hits=$(grep -rIho -e "$source_dir/[^\"' ;]*" -e "$build_dir/[^\"' ;]*" "$prefix" 2>/dev/null | grep -v "^$prefix" | sort -u)
[ -z "$hits" ] || fail "installed files refer to the source or build tree: $hits"

if has_program quillark; then
  [ "$(cat "$prefix/share/quillark/VERSION" 2>/dev/null)" = "$version" ] || fail "share/quillark/VERSION is not $version"
  [ -s "$prefix/share/quillark/VERSION.hash" ] || fail "share/quillark/VERSION.hash is missing or empty"
  for size in 16 24 32 48 256; do
    need_file "share/quillark/Tarvexa$size.png"
    need_file "share/icons/hicolor/${size}x${size}/apps/com.tarvexa.Quillark.png"
  done
  need_file share/quillark/Tarvexa.icns
  for lang in de fr es ja zh_CN; do
    need_file "share/quillark/translations/quillark_$lang.qm"
  done
  need_file share/icons/hicolor/scalable/apps/com.tarvexa.Quillark.svg
  need_file share/applications/com.tarvexa.Quillark.desktop
  need_file share/metainfo/com.tarvexa.Quillark.metainfo.xml
fi
need_file lib/udev/rules.d/70-quillark.rules
for pkg in quillark libpelcap-c0 libpelcap-c-dev; do
  need_file "share/doc/$pkg/copyright"
  need_file "share/doc/$pkg/changelog.gz"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in $prefix" >&2
  exit 1
fi
echo "install tree under $prefix is complete"
