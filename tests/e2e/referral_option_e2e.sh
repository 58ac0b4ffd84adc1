#!/usr/bin/env bash
# `lentora --referral NUMBER`, as a practice's software starts the program for a case, end to end:
# the window opens with that number in place of the stored one, the pictures are named after it
# and the form is stored at the close. A number that cannot name a file is refused before any
# window opens: a line on standard error, exit status 2, and where there is a display a box that
# says why.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop identify
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"

store_shots_folder 'Referral%20Number=EARLIER-1' 'Image%20Count=2'
stored_before="$(cat "$settings")"

# run_refused ARGUMENT...: the program run with the arguments; its output, errors and status into files.
run_refused() {
  local status=0
  "$program" "$@" >"$work/refused.out" 2>"$work/refused.err" || status=$?
  echo "$status" >"$work/refused.status"
}
# The box, mapped, into `box`.
box_shown() {
  box="$(xdotool search --onlyvisible --name '^Lentora$' 2>/dev/null | head -n1)"
  [ -n "$box" ]
}

# Without a display: refused at once on standard error.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --referral '' >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "an empty referral without a display ended with $status"
grep -q "^lentora: the referral number '' cannot name a file: it is empty$" "$work/err" ||
  fail "standard error says: $(cat "$work/err")"

# On Qt's offscreen platform, where no box could be seen or answered: refused at once too.
status=0
QT_QPA_PLATFORM=offscreen timeout 30 "$program" --referral 'a/b' >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "a referral with a slash on the offscreen platform ended with $status"

# With a display: refused on standard error and in a box, which the user closes.
run_refused --referral '2024/17' &
refused_pid=$!
until_true box_shown || fail "no box for a referral with a slash"
! xdotool search --onlyvisible --name '^Camera$' >/dev/null 2>&1 || fail "the main window opened"
xdotool windowactivate "$box" 2>/dev/null || true
until_true has_focus "$box" || fail "the box does not take the focus"
xdotool key Return
wait "$refused_pid"
[ "$(cat "$work/refused.status")" = 2 ] || fail "a referral with a slash ended with $(cat "$work/refused.status")"
grep -q "^lentora: the referral number '2024/17' cannot name a file: it holds a '/'" "$work/refused.err" ||
  fail "standard error says: $(cat "$work/refused.err")"
[ "$(cat "$settings")" = "$stored_before" ] || fail "the refused start changed the settings: $(cat "$settings")"

# Started for a case: its number is in the box, names the pictures, and is stored at the close.
start_program --referral 'CASE İ-42'
click_control "${capture_button[@]}"
wait_for_series 'CASE İ-42' 2
[ -z "$(find "$shots" -name 'EARLIER-1*')" ] || fail "pictures named after the stored referral: $(ls "$shots")"
xdotool key alt+F4
wait_for_end
expect_value 'Referral%20Number' 'CASE İ-42'
expect_value 'Image%20Count' 2

echo "PASS"
