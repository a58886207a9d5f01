#!/usr/bin/env bash
# Renders the program icon from Tarvexa.svg into the PNG sizes and the ICNS file that the
# program compiles in. Needs rsvg-convert (librsvg2-bin) and png2icns (icnsutils). The outputs
# are committed, so building does not need these tools.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" Tarvexa.svg -o "Tarvexa${size}.png"
done
# ICNS takes its own set of sizes; 128 and 512 are rendered only for it.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256 512; do
  rsvg-convert -w "$size" -h "$size" Tarvexa.svg -o "$tmp/icon_${size}.png"
done
png2icns Tarvexa.icns "$tmp"/icon_{16,32,48,128,256,512}.png >/dev/null
