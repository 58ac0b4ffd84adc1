#!/usr/bin/env bash
# Keys pressed at the last moment, with real keys: Esc while the last picture of a series is taken
# leaves the window open with its form (Esc has nothing left to stop), and a close at that moment
# closes the window storing the form. The camera sends a frame a second whatever rate is asked (as
# in a dim room), so once the caption announces the last picture, its grab waits about a second for
# the camera's next frame: the key sent then arrives while the last picture is taken.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop identify
export LENTORA_TEST_CAMERAS="Dim Camera:size=640x480,lowlight=1"

store_shots_folder

# The pictures under the referral are a series from 1 without gaps; their number into `taken`.
series_prefix() {
  taken=0
  while [ -f "$shots/$1 - $((taken + 1)).jpg" ]; do taken=$((taken + 1)); done
  [ "$(find "$shots" -name "$1 - *.jpg" | wc -l)" = "$taken" ] || fail "'$1' has gaps: $(ls "$shots")"
}
caption_is_camera() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = Camera ]; }
caption_now() { xdotool getwindowname "$window" 2>/dev/null; }
taking_last() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "Capturing picture 3 of 3" ]; }

start_program
type_into "${count_edit[@]}" '3'
type_into "${referral_edit[@]}" 'ESC1'
click_control "${capture_button[@]}"
until_true taking_last || fail "the series did not reach its last picture: caption '$(caption_now)', pictures: $(ls "$shots")"
xdotool key Escape
until_true caption_is_camera || fail "the series did not end"
series_prefix ESC1
[ "$taken" = 3 ] || fail "Esc during the last picture: $taken of 3 pictures taken"
# Anything left in the window's queue is handled by now: a key typed after it is.
type_into "${referral_edit[@]}" 'CLOSE2'
program_running || fail "Esc during the last picture ended the program"
window_found || fail "Esc during the last picture closed the window"

click_control "${capture_button[@]}"
until_true taking_last || fail "the second series did not reach its last picture"
xdotool key alt+F4
wait_for_end
series_prefix CLOSE2
[ "$taken" = 3 ] || fail "a close during the last picture: $taken of 3 pictures taken"
expect_value 'Referral%20Number' CLOSE2 'closed during the last picture'
expect_value 'Image%20Count' 3 'closed during the last picture'
echo "PASS"
