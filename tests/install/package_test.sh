#!/usr/bin/env bash
# Makes the Debian packages from the build tree BUILD with CPack, checks them with lintian,
# unpacks them into a temporary root and runs the programs from there.
# usage: package_test.sh BUILD WORK_DIR "PROGRAMS"
set -uo pipefail
build=$1
work=$2
read -r -a programs <<<"$3"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
echo "packages: $(cd "$work/out" && echo *.deb)"
for want in quillark libpelcap-c0 libpelcap-c-dev; do
  [ -n "$(ls "$work/out/${want}_"*.deb 2>/dev/null)" ] || fail "no $want package"
done

# Dependencies: computed from the binaries, and the programs need the library's package.
deb_of() { ls "$work/out/${1}_"*.deb 2>/dev/null | head -n 1; }
version=$(dpkg-deb -f "$(deb_of quillark)" Version)
depends=$(dpkg-deb -f "$(deb_of quillark)" Depends)
echo "quillark depends on: $depends"
wanted=("libpelcap-c0 (= $version)" libc6 libqt6core6 libstdc++6)
[[ " ${programs[*]} " == *" quillark "* ]] && wanted+=(libqt6widgets6 qt6-qpa-plugins)
for dep in "${wanted[@]}"; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "quillark does not depend on $dep"
done
if [[ " ${programs[*]} " == *" quillark "* ]]; then
  # Qt's own dialog texts in the window's language come from Qt's translations.
  [[ "$(dpkg-deb -f "$(deb_of quillark)" Recommends)" == *qt6-translations-l10n* ]] ||
    fail "quillark does not recommend qt6-translations-l10n"
fi
[[ "$(dpkg-deb -f "$(deb_of libpelcap-c0)" Depends)" == *libc6* ]] || fail "libpelcap-c0 does not depend on libc6"
[[ "$(dpkg-deb -f "$(deb_of libpelcap-c-dev)" Depends)" == *"libpelcap-c0 (= $version)"* ]] ||
  fail "libpelcap-c-dev does not depend on libpelcap-c0 (= $version)"
control=$(dpkg-deb --ctrl-tarfile "$(deb_of libpelcap-c0)" | tar -t)
grep -qx './shlibs' <<<"$control" || fail "libpelcap-c0 has no shlibs file"
grep -qx './triggers' <<<"$control" || fail "libpelcap-c0 has no ldconfig trigger"

# lintian: no error and no warning (lintian is slow, so all packages go in one run).
have_lintian=1
if command -v lintian >/dev/null; then
  if ! lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1; then
    fail "lintian:"
    cat "$work/lintian.log" >&2
  else
    echo "lintian: clean"
    cat "$work/lintian.log"
  fi
else
  have_lintian=0
fi

# Unpack everything into one root and run the programs from there.
root="$work/root"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$root"
done
libdir=$(dirname "$(ls "$root"/usr/lib/*/libpelcap_c.so.* 2>/dev/null | head -n 1)")
[ -d "$libdir" ] || fail "libpelcap_c is not in a multiarch directory under /usr/lib"
export LD_LIBRARY_PATH="$libdir"
for p in "${programs[@]}"; do
  exe="$root/usr/bin/$p"
  if [ ! -x "$exe" ]; then
    fail "/usr/bin/$p is not in the packages"
    continue
  fi
  libs=$(ldd "$exe")
  if [[ "$libs" == *"not found"* ]]; then
    fail "$p misses libraries: $libs"
  fi
  if [[ "$libs" == *libpelcap_c* ]] && ! grep -q "libpelcap_c.so.* => $root/" <<<"$libs"; then
    fail "$p does not load libpelcap_c from the package: $libs"
  fi
  [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no man page for $p"
  if [ "$p" = quillark ]; then
    # Without a display the desktop program must load, say why it cannot open a window, and
    # exit 1; --help and --version need no display.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" 2>&1)
    rc=$?
    if [ $rc -eq 1 ] && [[ "$out" == *"no display"* ]]; then
      echo "quillark without a display: refuses with status 1, as it should"
    else
      fail "quillark without a display: status $rc, output: $out"
    fi
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --help 2>&1)
    rc=$?
    [ $rc -eq 0 ] && [[ "$out" == *"--production"* ]] || fail "quillark --help: status $rc, output: $out"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version 2>&1)
    rc=$?
    [ $rc -eq 0 ] && [[ "$out" == "Tarvexa Quillark $version"* ]] || fail "quillark --version: status $rc, output: $out"
    continue
  fi
  sub=()
  [ "$p" = quillark-sim ] && sub=(module)
  out=$("$exe" "${sub[@]}" --help 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || [[ "$out" != *"Usage: $p"* ]]; then
    fail "$p ${sub[*]} --help: status $rc, output: $out"
  else
    echo "$p ${sub[*]} --help: ok"
  fi
done

# The package installs names of its own only: exactly the programs, each with its man page.
want=$(printf '%s\n' "${programs[@]}" | sort)
have=$(ls "$root/usr/bin" 2>/dev/null | sort)
[ "$have" = "$want" ] || fail "/usr/bin holds $(echo $have), expected $(echo $want)"
pages=$(ls "$root/usr/share/man/man1" 2>/dev/null | sed 's/\.1\.gz$//' | sort)
[ "$pages" = "$want" ] || fail "man1 holds $(echo $pages), expected $(echo $want)"
for name in $have; do
  [[ "$name" == quillark* ]] || fail "/usr/bin/$name does not carry the product's prefix"
done

# Desktop integration, the udev rule and the development files.
files=(usr/lib/udev/rules.d/70-quillark.rules usr/include/pelcap_c.h)
if [[ " ${programs[*]} " == *" quillark "* ]]; then
  files+=(usr/share/applications/com.tarvexa.Quillark.desktop usr/share/metainfo/com.tarvexa.Quillark.metainfo.xml
    usr/share/icons/hicolor/48x48/apps/com.tarvexa.Quillark.png usr/share/icons/hicolor/256x256/apps/com.tarvexa.Quillark.png
    usr/share/quillark/VERSION usr/share/quillark/VERSION.hash
    usr/share/quillark/translations/quillark_de.qm usr/share/quillark/translations/quillark_ja.qm
    usr/share/quillark/translations/quillark_zh_CN.qm)
  desktop="$root/usr/share/applications/com.tarvexa.Quillark.desktop"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry"
  fi
  # The menu entry must start an installed program and find its icon in the theme.
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not in /usr/bin"
  icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon_name".png)
  [ "${#icons[@]}" -ge 5 ] || fail "the desktop entry's icon '$icon_name' is not in the hicolor theme in 5 sizes"
  grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" \
    "$root/usr/share/metainfo/com.tarvexa.Quillark.metainfo.xml" || fail "the metainfo does not launch $(basename "$desktop")"
fi
for f in "${files[@]}"; do
  [ -f "$root/$f" ] || fail "/$f is not in the packages"
done
pc=$(ls "$root"/usr/lib/*/pkgconfig/pelcap_c.pc 2>/dev/null | head -n 1)
grep -qx "prefix=/usr" "$pc" 2>/dev/null || fail "pelcap_c.pc in the package does not have prefix=/usr"

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s)" >&2
  exit 1
fi
if [ $have_lintian -eq 0 ]; then
  echo "lintian is not installed (scripts/install-deps installs it): packages not linted"
  exit 77
fi
echo "packages are fine"
