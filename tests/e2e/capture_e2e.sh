#!/usr/bin/env bash
# Capture Image end to end: with the test camera, type a referral number and a count of 3 with
# real keys and press "Capture Image"; find three JPEG files of the camera's size named by the
# rule, each dated by its Exif block within the series in the program's local time (a zone that
# is not UTC) and in the order taken, as exiftool reads them, and sound to jpeginfo. Turn the
# brightness up with real keys and capture again under another referral; find the second series
# brighter. Close with the window manager and start again: the form, the camera
# and the brightness come back, seen in a third series taken without typing anything.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop identify convert import exiftool jpeginfo
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"
# Half an hour off any whole-hour zone, so that a date written in UTC, or an offset rounded to the
# hour, shows.
export TZ="IST-5:30"

store_shots_folder

# The seconds since the epoch, with fractions, of a picture's date as exiftool reads it back.
picture_time() {
  local stamp
  stamp="$(exiftool -s -s -s -SubSecDateTimeOriginal "$shots/$1")"
  [[ "$stamp" =~ ^([0-9]{4}):([0-9]{2}):([0-9]{2})\ ([0-9:]{8}\.[0-9]{3})([+-][0-9]{2}:[0-9]{2})$ ]] ||
    fail "'$1' is dated '$stamp'"
  date -d "${BASH_REMATCH[1]}-${BASH_REMATCH[2]}-${BASH_REMATCH[3]} ${BASH_REMATCH[4]}${BASH_REMATCH[5]}" +%s.%N
}

# expect_exif NAME: the Exif fields of the picture, as exiftool names and prints them.
expect_exif() {
  local fields expected
  fields="$(exiftool -s -DateTimeOriginal -CreateDate -OffsetTimeOriginal -SubSecTimeOriginal -Software \
    -Orientation -ColorSpace -ExifImageWidth -ExifImageHeight "$shots/$1" | sed 's/  *: /=/')"
  local taken
  taken="$(sed -n 's/^DateTimeOriginal=//p' <<<"$fields")"
  expected="DateTimeOriginal=$taken
CreateDate=$taken
OffsetTimeOriginal=+05:30
SubSecTimeOriginal=$(sed -n 's/^SubSecTimeOriginal=\([0-9]\{3\}\)$/\1/p' <<<"$fields")
Software=Lentora 1.0
Orientation=Horizontal (normal)
ColorSpace=sRGB
ExifImageWidth=640
ExifImageHeight=480"
  [ "$fields" = "$expected" ] || fail "'$1' has the Exif fields:
$fields"
  local check
  check="$(jpeginfo -c "$shots/$1")" || fail "jpeginfo finds '$1' broken: $check"
}

# expect_dated_in_order REFERRAL COUNT START END: the series' pictures are dated between the two
# times (seconds since the epoch), each later than the one before.
expect_dated_in_order() {
  local previous="$3" n taken
  for n in $(seq "$2"); do
    expect_exif "$1 - $n.jpg"
    taken="$(picture_time "$1 - $n.jpg")"
    awk -v a="$previous" -v b="$taken" 'BEGIN { exit !(b > a) }' ||
      fail "'$1 - $n.jpg' is dated $taken, not after $previous"
    previous="$taken"
  done
  awk -v a="$previous" -v b="$4" 'BEGIN { exit !(a <= b) }' || fail "'$1 - $2.jpg' is dated $previous, after $4"
}

mean_of() { convert "$shots/$1" -colorspace Gray -format "%[fx:mean]" info:; }
brighter() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b + 0.02) }'; }

# The mean grey of the top left of the live picture (which lies 15 and 30 pixels into the client
# area) into `preview`.
read_preview() {
  import -window "$window" -crop 160x100+20+35 +repage "$work/preview.png" 2>/dev/null || window_gone
  preview="$(convert "$work/preview.png" -colorspace Gray -format "%[fx:mean]" info:)"
}
preview_brighter_than() { read_preview && brighter "$preview" "$1"; }

# slider_between LOW HIGH: the brightness slider's handle lies between the two shares of its
# travel. Qt's style fills the groove blue from its left end up to the handle, so the share of
# columns holding blue is the handle's place: 0 at the lowest position, 1 at the highest.
slider_between() {
  read_window_geometry
  local x=$(( brightness_slider[0] * WIDTH / 345 )) y=$(( brightness_slider[1] * HEIGHT / 439 ))
  local w=$(( brightness_slider[2] * WIDTH / 345 )) h=$(( brightness_slider[3] * HEIGHT / 439 )) share
  import -window "$window" -crop "${w}x${h}+$x+$y" +repage "$work/slider.png" 2>/dev/null || window_gone
  # ImageMagick 7.1.1 (Debian 13) prints a line "list" of its own for -fx before the value.
  share="$(convert "$work/slider.png" -fx '(b-r) > 0.25' -scale "${w}x1!" -threshold 1% -format '%[fx:mean]' info: |
    tail -n 1)"
  awk -v s="$share" -v low="$1" -v high="$2" 'BEGIN { exit !(s >= low && s <= high) }'
}

# First run: a series at the camera's default brightness, then one with the brightness at its top.
start_program
# The stored adjustments are applied once the camera has settled, after the start; with none
# stored, the slider then shows the camera's default, halfway. A move before that would be undone.
until_true slider_between 0.3 0.7 || fail "the brightness slider does not show the camera's default"
type_into "${count_edit[@]}" '3'
type_into "${referral_edit[@]}" 'A100'
pressed="$(date +%s.%N)"
click_control "${capture_button[@]}"
wait_for_series 'A100' 3
# A picture's date keeps whole milliseconds: the first may be dated up to one before the press.
expect_dated_in_order 'A100' 3 "$(awk -v t="$pressed" 'BEGIN { printf "%.6f", t - 0.001 }')" "$(date +%s.%N)"
read_preview
default_preview="$preview"

click_control "${brightness_slider[@]}"
xdotool key End
until_true preview_brighter_than "$default_preview" || fail "the live picture did not get brighter: mean $preview"
type_into "${referral_edit[@]}" 'B200'
click_control "${capture_button[@]}"
wait_for_series 'B200' 3
dark="$(mean_of 'A100 - 3.jpg')"
bright="$(mean_of 'B200 - 1.jpg')"
brighter "$bright" "$dark" || fail "the brightness did not reach the pictures: mean $dark before, $bright after"

xdotool key alt+F4
wait_for_end
# The form as the first run leaves it; the second run must store it again unchanged.
expect_stored_form() {
  expect_value 'Image%20Count' 3 "$1"
  expect_value 'Referral%20Number' B200 "$1"
  expect_value 'Picture%20Output%20Directory' "$shots/" "$1"
  expect_value 'Camera%20Selection' 0 "$1"
}
expect_stored_form 'first close'
brightness="$(value 'Brightness')"
contrast="$(value 'Contrast')"
[ "$brightness" = "128" ] || fail "Brightness is '$brightness', not the slider's top"
[[ "$contrast" =~ ^[0-9]+$ ]] || fail "Contrast is '$contrast'"

# Second run, nothing typed: the series comes out under the stored referral and count, from the
# stored camera at the stored brightness.
rm "$shots"/B200*
start_program
until_true slider_between 0.9 1 || fail "the stored brightness did not come back to the slider"
until_true preview_brighter_than "$default_preview" || fail "the stored brightness did not reach the live picture: mean $preview"
click_control "${capture_button[@]}"
wait_for_series 'B200' 3
again="$(mean_of 'B200 - 1.jpg')"
brighter "$again" "$dark" || fail "the stored brightness did not come back: mean $again, default $dark"
xdotool key alt+F4
wait_for_end
expect_stored_form 'second close'
expect_value 'Brightness' "$brightness" 'second close'
expect_value 'Contrast' "$contrast" 'second close'

echo "PASS"
