#!/usr/bin/env bash
# Renders kelvara.svg into the PNG sizes the desktop needs (hicolor theme). Run after changing
# the SVG and commit the PNGs with it; the build does not need a renderer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if ! command -v rsvg-convert >/dev/null; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq librsvg2-bin
fi
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kelvara.svg -o "kelvara-$size.png"
done
