#!/usr/bin/env bash
# A camera that only PipeWire serves, end to end, with no pw-v4l2: a private PipeWire daemon (as
# the pw-v4l2 test starts it) serves our test node, a Video/Source node of 480x360 with brightness
# and contrast, and the program, started as from the menu, lists it, shows it live, moves the
# node's brightness and contrast with its sliders, and captures a series of distinct pictures at
# the node's size; the node goes away in the middle of a second series, which ends with the error
# box, keeping the pictures taken, and the window stays usable.
#
# Usage: pipewire_native_e2e.sh PROGRAM TEST_NODE   skips (77) when PipeWire's packages are
#                                                   missing, except under CI (CI=true), where that
#                                                   is a failure
set -euo pipefail

program="$1"
test_node="$2"
here="$(dirname "$0")"
source "$here/pipewire_session.sh"
require_tools pipewire wireplumber pw-cli dbus-daemon
source "$here/harness.sh"
start_desktop identify compare convert import md5sum
# PipeWire's cameras are what this test is about; the hiding switch would leave them out too. The
# private daemon holds none of the machine's devices, and a V4L2 camera of the machine's own is
# passed over below by choosing the node's place in the list.
unset LENTORA_HIDE_V4L2
start_pipewire

"$test_node" --name lentora-e2e-node --description "PipeWire Test Camera" --size 480x360 --controls \
  >"$work/node.log" 2>&1 &
node_pid=$!
pids+=("$node_pid")
until_true eval '[ -n "$(node_id lentora-e2e-node)" ]' || fail "the node did not appear: $(cat "$work/node.log")"

# ---- listed ----------------------------------------------------------------------------------------------
env -u DISPLAY "$program" --list-cameras >"$work/list" 2>&1 || fail "--list-cameras failed: $(cat "$work/list")"
place="$(sed -n 's/^Camera \([0-9]*\): PipeWire Test Camera$/\1/p' "$work/list")"
[ -n "$place" ] || fail "the node is not listed: $(cat "$work/list")"
# What support reads: the path (PipeWire, with the node's id and name), the node's format, size and
# rate, and its picture controls from its PropInfo.
listed_line() { grep -qxF -- "$1" "$work/list" || fail "no line '$1' in: $(cat "$work/list")"; }
listed_line "  Node: pipewire:$(pw-cli info "$(node_id lentora-e2e-node)" 2>/dev/null |
  sed -n 's/.*object.serial = "\([0-9]*\)".*/\1/p') (PipeWire node $(node_id lentora-e2e-node), lentora-e2e-node)"
listed_line "      480x360: 15 fps"
listed_line "  Brightness: -64 to 64, step 1, default 0"
listed_line "  Contrast: 0 to 100, step 1, default 32"
store_shots_folder "Camera%20Selection=$((place - 1))"

# ---- live, and the sliders reach the node ------------------------------------------------------------------
start_program
no_error_box() { [ -z "$(xdotool search --onlyvisible --name '^(DirectShow error|Lentora)$' 2>/dev/null)" ]; }
preview_differs_from() { preview_shot later && pictures_differ "$1" later; }
preview_shows_picture() {
  preview_shot now
  [ "$(convert "$work/now.png" -colorspace Gray -format '%[fx:mean > 0.15]' info:)" = 1 ]
}
until_true preview_shows_picture || fail "the live picture does not show the camera"
preview_shot first
until_true preview_differs_from first || fail "the live picture does not move"
no_error_box || fail "an error box came up at start"

# The stored adjustments are applied once the camera has settled, a moment after the start, and
# would undo a move made before; so a slider is moved to its top (End) until the node's last
# announced properties are the ones asked for.
last_props_are() { [ "$(grep '^props: ' "$work/node.log" | tail -n1)" = "props: $1" ]; }
slide_to_top() {
  click_control "${@:1:4}"
  xdotool key End
  local _
  for _ in $(seq 20); do last_props_are "$5" && return 0; sleep 0.1; done
  return 1
}
contrast_slider=(53 291 283 15)
until_true slide_to_top "${brightness_slider[@]}" 'brightness=64 contrast=32' ||
  fail "the brightness slider did not reach the node: $(cat "$work/node.log")"
until_true slide_to_top "${contrast_slider[@]}" 'brightness=64 contrast=100' ||
  fail "the contrast slider did not reach the node: $(cat "$work/node.log")"

# ---- a series at the node's size, each picture a frame of its own ------------------------------------------
type_into "${count_edit[@]}" '4'
type_into "${referral_edit[@]}" 'PW'
click_control "${capture_button[@]}"
picture_size=480x360 wait_for_series 'PW' 4
distinct() { md5sum "$@" | cut -d' ' -f1 | sort -u | wc -l; }
[ "$(distinct "$shots"/PW\ -\ *.jpg)" -eq 4 ] || fail "the series holds copies of one picture"
no_error_box || fail "an error box came up during the series"

# ---- the node goes away in the middle of a long series -----------------------------------------------------
type_into "${count_edit[@]}" '500'
type_into "${referral_edit[@]}" 'GONE'
click_control "${capture_button[@]}"
until_true test -f "$shots/GONE - 3.jpg" || fail "the second series did not start: $(ls "$shots")"
kill -USR1 "$node_pid"
until_true grep -q '^node removed$' "$work/node.log" || fail "the node was not removed"
error_box() { box="$(xdotool search --onlyvisible --name '^Lentora$' 2>/dev/null | head -n1)" && [ -n "$box" ]; }
until_true error_box || fail "no error box once the node went away"
taken="$(find "$shots" -name 'GONE - *.jpg' | wc -l)"
[ "$taken" -lt 500 ] || fail "the series went on without the camera"
for n in $(seq "$taken"); do
  format="$(identify -format '%m %wx%h' "$shots/GONE - $n.jpg" 2>&1)" || fail "'GONE - $n.jpg' does not decode"
  [ "$format" = "JPEG 480x360" ] || fail "'GONE - $n.jpg' is '$format'"
done
[ "$(distinct "$shots"/GONE\ -\ *.jpg)" -eq "$taken" ] || fail "stale pictures: copies of one frame in the series"

# The box answered, the window is still there and closes as usual.
xdotool windowactivate "$box" 2>/dev/null || true
until_true has_focus "$box" || fail "the error box does not take the focus"
xdotool key Return
until_true no_error_box || fail "the error box stays"
activate_window
xdotool key alt+F4
wait_for_end
expect_value 'Camera%20Selection' "$((place - 1))"
echo "PASS"
