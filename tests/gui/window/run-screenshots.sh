#!/usr/bin/env bash
# Pictures of the real window under a virtual X server, light and dark, connected to the
# virtual module, and in German and Japanese (the Production window in German): BUILD/screenshots/*.png. Skips (exit 0) when Xvfb is not installed.
set -euo pipefail
build=${1:-build}
if ! command -v xvfb-run >/dev/null; then
  echo "run-screenshots: xvfb-run not installed, skipped"
  exit 0
fi
out="$build/screenshots"
mkdir -p "$out"
for theme in light dark; do
  for tab in 0 1 2 3 rssi rssi-empty package; do
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" "$out/window-$theme-tab$tab.png" "$theme" "$tab"
  done
  # The focus frame on a download link, reached with Tab and with Shift+Tab.
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" "$out/window-$theme-link-tab.png" "$theme" 0 tab-to=label
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" "$out/window-$theme-link-backtab.png" "$theme" 0 backtab-to=label_2
  # The error dialog that refuses a FIFO given as an image.
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" "$out/window-$theme-image-refused.png" "$theme" refusal
  # The Production window with eight virtual modules.
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/production_screenshots" "$out/production-$theme.png" "$theme"
done
# The window in German and Japanese, as on a desktop in those languages.
for lang in de_DE ja_JP; do
  for tab in 0 2; do
    LANG=$lang.UTF-8 LC_ALL= LANGUAGE= xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" \
      "$out/window-light-${lang%_*}-tab$tab.png" light "$tab"
  done
done
# The Production window in German.
LANG=de_DE.UTF-8 LC_ALL= LANGUAGE= xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/production_screenshots" \
  "$out/production-light-de.png" light
ls "$out"
