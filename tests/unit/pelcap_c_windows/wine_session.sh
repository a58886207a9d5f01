#!/usr/bin/env bash
# One Wine session for a test run of the Windows programs.
#
#   wine_session.sh start PREFIX        make the prefix (first time only), start the Wine server
#   wine_session.sh run PREFIX EXE ...  run one Windows program in it; its exit status is ours
#   wine_session.sh stop PREFIX         end the Wine server and every Wine process of the prefix
#
# The prefix is private to the build tree, so nothing touches the user's ~/.wine, and Wine never
# opens a window or asks a question: no display, no Mono or Gecko installer, no debug channels.
# Starting the server once for the run keeps each program's start near a tenth of a second;
# without it every program would pay the server's and the system processes' start of seconds.
#
# Where Wine is missing or cannot start, start and run say why and exit 77, which CTest counts
# as skipped; with QUILLARK_WINDOWS_REQUIRED=1 in the environment they exit 1 instead.
set -uo pipefail

command=${1:-}
prefix=${2:-}
if [ -z "$command" ] || [ -z "$prefix" ]; then
  echo "usage: wine_session.sh start|run|stop PREFIX [EXE ARGS...]" >&2
  exit 2
fi
shift 2

state=$prefix.state # beside the prefix: the start's log and the marker that it succeeded
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

skip() {
  if [ "${QUILLARK_WINDOWS_REQUIRED:-0}" = 1 ]; then
    echo "pelcap_c_windows: $*" >&2
    exit 1
  fi
  echo "pelcap_c_windows: skipped: $*"
  exit 77
}

find_tool() {
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      command -v "$name"
      return 0
    fi
  done
  return 1
}

wine=$(find_tool wine wine64 /usr/lib/wine/wine64) || wine=
wineserver=$(find_tool wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) || wineserver=
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  [ "$command" = stop ] && exit 0
  skip "Wine is not installed (Debian package wine64; scripts/install-deps installs it)"
fi

case "$command" in
start)
  mkdir -p "$state"
  rm -f "$state/ready"
  log=$state/start.log
  begin=$(date +%s%N)
  # The server outlives its clients by ten minutes at most, so an interrupted run leaves
  # nothing behind for long. Its output and that of the system processes go to the log: they
  # would otherwise hold the test's output pipe open after the test has ended.
  "$wineserver" -p600 </dev/null >"$log" 2>&1
  # The registry files appear only when the server saves them; drive_c/windows is there at once.
  if [ ! -d "$prefix/drive_c/windows" ]; then
    made=created
    "$wine" wineboot --init </dev/null >>"$log" 2>&1
  else
    # Wine brings an existing prefix up to date by itself; the first program starts the
    # system processes, and a trivial one proves that programs start at all.
    made=reused
    "$wine" cmd.exe /c exit 0 </dev/null >>"$log" 2>&1
  fi
  rc=$?
  end=$(date +%s%N)
  if [ "$rc" -ne 0 ] || [ ! -d "$prefix/drive_c/windows" ]; then
    tail -n 20 "$log"
    skip "Wine could not start (wineboot exited with $rc; log: $log)"
  fi
  touch "$state/ready"
  ms=$(((end - begin) / 1000000))
  echo "Wine $("$wine" --version 2>/dev/null) started in $((ms / 1000)).$(printf %03d $((ms % 1000))) s, prefix $made: $prefix"
  ;;
run)
  if [ "$#" -lt 1 ]; then
    echo "usage: wine_session.sh run PREFIX EXE [ARGS...]" >&2
    exit 2
  fi
  if [ ! -f "$state/ready" ]; then
    reason="Wine did not start for this run"
    [ -f "$state/start.log" ] && reason="$reason (log: $state/start.log)"
    skip "$reason"
  fi
  if [ ! -f "$1" ]; then
    echo "pelcap_c_windows: no such program: $1" >&2
    exit 1
  fi
  # The output goes through a file for the same reason as the start's.
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
  "$wine" "$@" </dev/null >"$out" 2>&1
  rc=$?
  cat "$out"
  exit "$rc"
  ;;
stop)
  rm -f "$state/ready"
  [ -d "$prefix" ] && "$wineserver" -k </dev/null >/dev/null 2>&1
  exit 0
  ;;
*)
  echo "wine_session.sh: unknown command $command" >&2
  exit 2
  ;;
esac
