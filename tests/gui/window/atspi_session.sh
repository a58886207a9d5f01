# Sourced by the AT-SPI scripts: sets `build`, `here` and `launcher` and exports them for the
# session's shell; ends the calling script with 0 and a note when Xvfb, D-Bus, the AT-SPI bus
# launcher or python3-pyatspi is missing.
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
if ! command -v xvfb-run >/dev/null || ! command -v dbus-run-session >/dev/null || [ ! -x "$launcher" ] \
  || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "$(basename "$0" .sh): Xvfb, D-Bus, the AT-SPI bus launcher or python3-pyatspi missing, skipped"
  exit 0
fi
export build here launcher
