#!/usr/bin/env bash
# Builds the Debian package (kelvara_<version>-<release>_<arch>.deb) into
# ${KELVARA_PACKAGE_BUILD_DIR:-./build-package}/package and checks it: AppStream entry, desktop
# entry, lintian (fails on errors).
#
#   ./scripts/package.sh                  build and check
#   ./scripts/package.sh --install-check  also install it with dpkg, run both programs from it
#                                         and remove it again (changes this system; run as root
#                                         or with sudo)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_PACKAGE_BUILD_DIR:-$root/build-package}"
install_check=0
for arg in "$@"; do
  case "$arg" in
    --install-check) install_check=1 ;;
    *) echo "usage: $0 [--install-check]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" dpkg-dev lintian appstream desktop-file-utils file gzip

# Debian's build flags, hardening included, as a Debian package build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Given explicitly: CMake reads the environment's flags only on a first configure, and never
# CPPFLAGS (where _FORTIFY_SOURCE is).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DKELVARA_BUILD_TESTS=OFF -DKELVARA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/package/kelvara_*.deb)"

appstreamcli validate --no-net "$root/packaging/org.kelvara.Kelvara.metainfo.xml"
desktop-file-validate "$root/assets/kelvara.desktop"
echo "lintian:"
lintian --fail-on error --info "$deb"

if ((install_check)); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  if dpkg-query -W -f='${Status}' kelvara 2>/dev/null | grep -q "install ok installed"; then
    echo "kelvara is installed on this system already; not touching it" >&2
    exit 1
  fi
  "${sudo_cmd[@]}" dpkg -i "$deb"
  trap '"${sudo_cmd[@]}" dpkg -r kelvara >/dev/null 2>&1 || true' EXIT
  files="$(dpkg -L kelvara)"
  env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/kelvara --version
  /usr/bin/ktr425-emulator --version
  man -w kelvara ktr425-emulator >/dev/null
  "${sudo_cmd[@]}" dpkg -r kelvara
  trap - EXIT
  left=()
  while IFS= read -r f; do
    [[ -f "$f" ]] && left+=("$f")
  done <<<"$files"
  if ((${#left[@]})); then
    echo "left behind after removal: ${left[*]}" >&2
    exit 1
  fi
  echo "installed and removed cleanly"
fi
echo "$deb"
