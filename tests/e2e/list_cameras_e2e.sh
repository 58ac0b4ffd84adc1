#!/usr/bin/env bash
# `lentora --list-cameras` from the command line, where there is no display: the program prints
# one block per camera the device list holds, in its order, and ends with status 0 before any
# window exists (a window would need a display, and the program would fail without one).
set -euo pipefail

program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_CONFIG_HOME="$work/config" \
  LENTORA_HIDE_V4L2=1 \
  LENTORA_TEST_CAMERAS="Desk Camera:profile=usb1080p;Face Login IR:profile=infrared;Plain Camera:size=640x480,fps=15,controls=no" \
  "$program" --list-cameras >"$work/out" 2>"$work/err" || status=$?

fail() {
  echo "FAIL: $*"
  sed 's/^/  out: /' "$work/out"
  sed 's/^/  err: /' "$work/err"
  exit 1
}

[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -d "$work/config" ] || fail "settings were written"

# The blocks, in the device list's order.
[ "$(grep '^Camera ' "$work/out")" = "Camera 1: Desk Camera
Camera 2: Face Login IR
Camera 3: Plain Camera" ] || fail "not the three test cameras in order"

expect_line() { grep -qxF -- "$1" "$work/out" || fail "no line '$1'"; }
expect_line "  Node: /dev/lentora-test-camera (built-in test camera)"
expect_line "    YUYV (YUYV 4:2:2): can be shown"
expect_line "      1920x1080: 5 fps"
expect_line "    MJPG (Motion-JPEG): can be shown"
expect_line "      1920x1080: 30, 24, 20, 15, 10, 5 fps"
expect_line "  Current: YUYV 640x480 at 30 fps"
expect_line "    GREY (8-bit Greyscale): cannot be shown"
expect_line "  Shown in the window: no, none of its formats can be shown"
expect_line "      640x480: 1 to 120 fps"
expect_line "  Current: YUYV 640x480 at 15 fps"
expect_line "  Brightness: none"
[ "$(grep -c '^  Shown in the window: yes$' "$work/out")" -eq 2 ] || fail "the two colour cameras are not both shown"
[ "$(grep -c '^  Brightness: -' "$work/out")" -eq 2 ] || fail "the brightness ranges are missing"
echo "PASS"
