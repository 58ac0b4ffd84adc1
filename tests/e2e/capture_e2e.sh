#!/usr/bin/env bash
# Capture Image end to end: with the test camera, type a referral number and a count of 3 with
# real keys and press "Capture Image"; find three JPEG files of the camera's size named by the
# rule. Turn the brightness up with real keys and capture again under another referral; find the
# second series brighter. Close with the window manager and start again: the form, the camera
# and the brightness come back, seen in a third series taken without typing anything.
set -euo pipefail

program="$1"
if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
for tool in openbox xdotool xprop identify convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/lentora.log" ] && sed 's/^/  lentora: /' "$work/lentora.log"
  exit 1
}

# Xvfb chooses a free display itself and writes its number once it is ready.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"
unset QT_QPA_PLATFORM
mkdir -p "$HOME/Pictures"
settings="$XDG_CONFIG_HOME/kestrum/lentora.conf"

# The pictures go to a folder of the test's own, set in the settings as a user's earlier choice.
shots="$work/shots"
mkdir -p "$shots" "$(dirname "$settings")"
printf '[General]\nPicture%%20Output%%20Directory=%s/\n' "$shots" >"$settings"

start_program() {
  "$program" >"$work/lentora.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Camera$' | head -n1)" || fail "no window"
  xdotool windowactivate --sync "$window"
  sleep 0.5
}

wait_for_end() {
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
  wait "$program_pid" || fail "the program ended with $?"
}

value() { grep -E "^$1=" "$settings" | head -n1 | cut -d= -f2- | tr -d '"'; }

# A click into the middle of a control given in the template's dialog units (x, y, width,
# height); the template's 345 x 439 units fill the client area.
click_control() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local x=$(( ($1 + $3 / 2) * WIDTH / 345 )) y=$(( ($2 + $4 / 2) * HEIGHT / 439 ))
  xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 0.2
}
count_edit=(291 312 40 14)
referral_edit=(15 348 317 14)
capture_button=(15 312 64 14)
brightness_slider=(53 267 283 15)

type_into() {
  click_control "${@:1:4}"
  xdotool key ctrl+a
  xdotool type --delay 80 "$5"
}

# Waits for the series "<referral> - 1.jpg" to "<referral> - <count>.jpg" to be complete: every
# file there and nothing more under that referral.
wait_for_series() {
  local referral="$1" count="$2" n
  for _ in $(seq 100); do
    local complete=yes
    for n in $(seq "$count"); do [ -f "$shots/$referral - $n.jpg" ] || complete=no; done
    [ "$complete" = yes ] && break
    sleep 0.1
  done
  sleep 0.5  # a file past the count would have come by now
  for n in $(seq "$count"); do
    [ -f "$shots/$referral - $n.jpg" ] || fail "no '$referral - $n.jpg' in: $(ls "$shots")"
    local format
    format="$(identify -format '%m %wx%h' "$shots/$referral - $n.jpg" 2>&1)" || fail "'$referral - $n.jpg' does not decode: $format"
    [ "$format" = "JPEG 640x480" ] || fail "'$referral - $n.jpg' is '$format'"
  done
  [ ! -e "$shots/$referral - $((count + 1)).jpg" ] || fail "more than $count pictures under '$referral'"
  [ -z "$(find "$shots" -name '*.part')" ] || fail "temporary files left: $(ls "$shots")"
}

mean_of() { convert "$shots/$1" -colorspace Gray -format "%[fx:mean]" info:; }
brighter() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b + 0.02) }'; }

# First run: a series at the camera's default brightness, then one with the brightness at its top.
start_program
sleep 2  # the stored adjustments are applied half a second after the start
type_into "${count_edit[@]}" '3'
type_into "${referral_edit[@]}" 'A100'
click_control "${capture_button[@]}"
wait_for_series 'A100' 3

click_control "${brightness_slider[@]}"
xdotool key End
sleep 1  # a few frames at the new brightness
type_into "${referral_edit[@]}" 'B200'
click_control "${capture_button[@]}"
wait_for_series 'B200' 3
dark="$(mean_of 'A100 - 3.jpg')"
bright="$(mean_of 'B200 - 1.jpg')"
brighter "$bright" "$dark" || fail "the brightness did not reach the pictures: mean $dark before, $bright after"

xdotool key alt+F4
wait_for_end
[ "$(value 'Image%20Count')" = "3" ] || fail "Image Count is '$(value 'Image%20Count')'"
[ "$(value 'Referral%20Number')" = "B200" ] || fail "Referral Number is '$(value 'Referral%20Number')'"
[ "$(value 'Picture%20Output%20Directory')" = "$shots/" ] || fail "folder is '$(value 'Picture%20Output%20Directory')'"
[ "$(value 'Camera%20Selection')" = "0" ] || fail "Camera Selection is '$(value 'Camera%20Selection')'"
brightness="$(value 'Brightness')"
contrast="$(value 'Contrast')"
[ "$brightness" = "128" ] || fail "Brightness is '$brightness', not the slider's top"
[[ "$contrast" =~ ^[0-9]+$ ]] || fail "Contrast is '$contrast'"

# Second run, nothing typed: the series comes out under the stored referral and count, from the
# stored camera at the stored brightness.
rm "$shots"/B200*
start_program
sleep 3  # room for the restore timer on a loaded machine
click_control "${capture_button[@]}"
wait_for_series 'B200' 3
again="$(mean_of 'B200 - 1.jpg')"
brighter "$again" "$dark" || fail "the stored brightness did not come back: mean $again, default $dark"
xdotool key alt+F4
wait_for_end
[ "$(value 'Image%20Count')" = "3" ] || fail "second close: Image Count is '$(value 'Image%20Count')'"
[ "$(value 'Referral%20Number')" = "B200" ] || fail "second close: Referral Number is '$(value 'Referral%20Number')'"
[ "$(value 'Camera%20Selection')" = "0" ] || fail "second close: Camera Selection is '$(value 'Camera%20Selection')'"
[ "$(value 'Brightness')" = "$brightness" ] || fail "second close: Brightness is '$(value 'Brightness')', was $brightness"
[ "$(value 'Contrast')" = "$contrast" ] || fail "second close: Contrast is '$(value 'Contrast')', was $contrast"

echo "PASS"
