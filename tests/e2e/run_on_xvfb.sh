#!/bin/sh
# Runs a test program on an X server of its own (Xvfb, on a display number the server picks)
# with a window manager, as on a desktop: the windows get the focus from it and keys reach
# them through the server. Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -u
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped (scripts/test.sh installs it)"
    exit 77
  fi
done
dir=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The server writes its display number to the pipe once it accepts clients.
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "Xvfb did not start:"
  cat "$dir/xvfb.log"
  exit 1
fi
DISPLAY=":$number"
export DISPLAY

if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >"$dir/wm.log" 2>&1 &
  wm=$!
  # Managing once it has published its desktops on the root window.
  tries=0
  until xdotool get_num_desktops >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "the window manager did not start:"
      cat "$dir/wm.log"
      exit 1
    fi
    sleep 0.1
  done
else
  echo "no window manager (openbox) installed: the windows take the focus themselves"
fi

QT_QPA_PLATFORM=xcb "$@"
