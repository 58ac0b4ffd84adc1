#!/usr/bin/env bash
# A camera we did not write, end to end: a private PipeWire daemon (with WirePlumber, on a D-Bus
# session of its own, its runtime folder in the test's work folder) serves a GStreamer test
# picture as a Video/Source node, and the program runs under pw-v4l2, PipeWire's V4L2
# compatibility layer, which makes that node a V4L2 camera at /dev/video0. For a YUYV and an MJPEG
# camera: the camera is listed and runs, the live picture moves (two screenshots of the preview
# differ), and "Capture Image" writes pictures at the camera's size. GStreamer's pipewiresink of
# PipeWire 1.x never sends an encoder's pictures (it waits for a buffer pool that jpegenc does not
# draw from), so there the MJPEG camera is our own test node.
#
# The layer's node has no picture controls, so the program says so once at start, in the
# "DirectShow error" box; the test dismisses it.
#
# Usage: pipewire_e2e.sh PROGRAM TEST_NODE   runs the test; skips (77) when its packages are
#                                            missing, except under CI (CI=true), where that fails
#        pipewire_e2e.sh --install           installs those packages (as root, with apt)
set -euo pipefail

source "$(dirname "$0")/pipewire_session.sh"
packages=("${pipewire_packages[@]}")
tools=(pipewire wireplumber pw-v4l2 pw-cli gst-launch-1.0 dbus-daemon)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

if [ "${1:-}" = "--install" ]; then
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} -eq 0 ] && exit 0
  [ "$(id -u)" -eq 0 ] || { echo "installing ${missing[*]} needs root"; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

program="$1"
test_node="$2"
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null && continue
  [ "${CI:-}" = true ] && { echo "FAIL: $tool is missing; '$0 --install' installs it"; exit 1; }
  echo "SKIP: $tool is not installed ('$0 --install' installs: ${packages[*]})"
  exit 77
done

# PipeWire 0.3.65's layer serves its camera at /dev/video0 whatever /dev holds; a camera of the
# machine's own there is hidden from tests, and with it the layer's.
if [ -e /dev/video0 ]; then
  echo "SKIP: this machine has a /dev/video0 of its own, where pw-v4l2 serves PipeWire's camera"
  exit 77
fi

source "$(dirname "$0")/harness.sh"
start_desktop identify compare convert import
shots="$work/shots"
mkdir -p "$shots" "$(dirname "$settings")"

# The camera node's id, empty while there is none.
camera_node() { node_id lentora-e2e-camera; }
camera_listed() { [ -n "$(camera_node)" ]; }
camera_state() { pw-cli info "$camera_id" 2>/dev/null | awk -F'"' '/state:/ { print $2 }'; }
camera_suspended() { [ "$(camera_state)" = suspended ]; }

# start_camera CAPS [ENCODER]: a moving test picture (the SMPTE bars scrolling sideways) of raw
# caps CAPS, optionally encoded, published as a Video/Source node. An idle node is suspended
# after a second, so that a consumer that starts streaming finds the producer ready.
start_camera() {
  local caps="$1" encoder="${2:+ ! $2}"
  # shellcheck disable=SC2086  # the pipeline is words for gst-launch
  gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "$caps" $encoder ! \
    pipewiresink mode=provide client-name=lentora-e2e \
    'stream-properties="props,media.class=Video/Source,node.name=lentora-e2e-camera,node.description=\"PipeWire Test Camera\",session.suspend-timeout-seconds=1"' \
    >"$work/camera.log" 2>&1 &
  camera_pid=$!
  pids+=("$camera_pid")
  until_true camera_listed || fail "the camera node did not appear: $(cat "$work/camera.log")"
  camera_id="$(camera_node)"
}

# start_own_camera OPTION...: the same node, named and described as above, from our test node.
start_own_camera() {
  "$test_node" --name lentora-e2e-camera --description "PipeWire Test Camera" "$@" >"$work/camera.log" 2>&1 &
  camera_pid=$!
  pids+=("$camera_pid")
  until_true camera_listed || fail "the camera node did not appear: $(cat "$work/camera.log")"
  camera_id="$(camera_node)"
}

# GStreamer 1.26's pipewiresink (Debian 13) may end on its own once its last consumer has left;
# either way the node must go.
stop_camera() {
  kill "$camera_pid" 2>/dev/null || true
  wait "$camera_pid" 2>/dev/null || true
  until_true eval '! camera_listed' || fail "the camera node stayed"
}

# ---- the program under the layer ----------------------------------------------------------------------
# The layer's node has no picture controls: the program says so once at start, before its window
# shows; the box is dismissed, and nothing else may come.
start_program_on_layer() {
  # In a sanitizer build: AddressSanitizer wants to come first among the preloaded libraries,
  # and here the layer does; and the symbolizer of either sanitizer, set up at start, maps memory
  # through the layer's mmap, which starts PipeWire, whose dlopen waits for that same symbolizer
  # for ever. Their reports then name addresses, not functions.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:symbolize=0" \
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }symbolize=0" pw-v4l2 "$program" >"$work/lentora.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  until_true error_box_found || fail "no 'DirectShow error' box: the camera is not listed, or it has picture controls"
  dismiss_box "$box" || fail "the 'DirectShow error' box stays"
  until_true window_found || fail "no window"
  activate_window
  no_error_box || fail "a second error box"
}

error_box_found() {
  program_running || fail "the program ended before its 'DirectShow error' box showed"
  box="$(xdotool search --onlyvisible --name '^DirectShow error$' 2>/dev/null | head -n1)"
  [ -n "$box" ]
}

# A box that has just been mapped may not take the focus yet, and a key would then go nowhere:
# Return is pressed once the box holds the focus.
dismiss_box() {
  xdotool windowactivate "$1" 2>/dev/null || true
  until_true has_focus "$1" || return 1
  xdotool key Return
  until_true no_error_box
}
no_error_box() { [ -z "$(xdotool search --onlyvisible --name '^DirectShow error$' 2>/dev/null)" ]; }

preview_moves() {
  preview_shot first
  until_true preview_differs_from first
}
preview_differs_from() { preview_shot later && pictures_differ "$1" later; }
# The bars are bright where the black of no picture (or of "No camera found") is not.
preview_shows_picture() {
  preview_shot now
  [ "$(convert "$work/now.png" -colorspace Gray -format '%[fx:mean > 0.2]' info:)" = 1 ]
}

# Under the layer its camera is a V4L2 one, and the program also finds the same node in
# PipeWire's registry: it is listed once, as the layer's. The hiding switch would hide the second.
listed_once() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:symbolize=0" \
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }symbolize=0" \
    env -u LENTORA_HIDE_V4L2 -u DISPLAY pw-v4l2 "$program" --list-cameras >"$work/list" 2>&1 || return 1
  [ "$(grep -c '^Camera [0-9]*: PipeWire Test Camera$' "$work/list")" -eq 1 ] &&
    grep -qxF '  Node: /dev/video0 (V4L2)' "$work/list"
}

# run_camera NAME SIZE START...: one camera, started by the command START, one program run, one
# series of three.
run_camera() {
  local name="$1" size="$2"
  shift 2
  "$@"
  listed_once || fail "$name: the camera is not listed once under pw-v4l2: $(cat "$work/list")"
  # A node another consumer left idle must be suspended before the program streams from it.
  until_true camera_suspended || fail "$name: the camera node is $(camera_state), not suspended"

  # No camera is chosen beforehand: the first in the list is, and only a listed one is stored.
  printf '[General]\nPicture%%20Output%%20Directory=%s/\n' "$shots" >"$settings"
  start_program_on_layer
  until_true preview_shows_picture || fail "$name: the live picture does not show the camera"
  preview_moves || fail "$name: the live picture does not move"

  type_into "${count_edit[@]}" '3'
  type_into "${referral_edit[@]}" "$name"
  click_control "${capture_button[@]}"
  picture_size="$size" wait_for_series "$name" 3

  no_error_box || fail "$name: an error box came up"
  xdotool key alt+F4
  wait_for_end
  expect_value 'Camera%20Selection' 0 "$name"
  stop_camera
}

gstreamer_sends_mjpeg() { pipewire --version | grep -q 'libpipewire 0\.'; }

start_pipewire
run_camera YUYV 320x240 start_camera 'video/x-raw,format=YUY2,width=320,height=240,framerate=15/1'
if gstreamer_sends_mjpeg; then
  run_camera MJPEG 640x480 start_camera 'video/x-raw,format=I420,width=640,height=480,framerate=15/1' 'jpegenc'
else
  run_camera MJPEG 640x480 start_own_camera --format mjpeg --size 640x480 --fps 15
fi

echo "PASS"
