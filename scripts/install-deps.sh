#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvara builds and runs with, when any is missing, and the
# packages named as arguments (what another script needs besides).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-serialport-dev qcoro-qt6-dev libqt6sql6-sqlite libqt6sql6-psql postgresql-15
  libgtest-dev libbenchmark-dev
  fonts-wqy-microhei
)
packages+=("$@")
if [[ "${KELVARA_WITH_DISPLAY_TOOLS:-0}" == 1 ]]; then
  packages+=(xvfb xauth imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
