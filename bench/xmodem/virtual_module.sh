# Sourced by the whole-program benchmarks here: the build's programs, a private work directory
# and port registry, and the clean-up of both and of the virtual module ($sim_pid) on exit.
# Expects $build to name the build directory.
updater="$build/bin/updater"
sim="$build/bin/quillark-sim"
work=$(mktemp -d)
export QUILLARK_VIRTUAL_PORTS_DIR="$work/ports"
mkdir -p "$QUILLARK_VIRTUAL_PORTS_DIR"
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
