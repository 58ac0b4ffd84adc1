#!/usr/bin/env bash
# The main window end to end: type the count and the referral number with real keys, close with
# the window manager's close and find the form in the settings file; start again and find the
# window where it was; end with Enter and find the form unchanged.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop

# First run.
start_program
type_into "${count_edit[@]}" '7'
type_into "${referral_edit[@]}" 'R-4711'
xdotool key alt+F4
wait_for_end

[ -f "$settings" ] || fail "no settings file at $settings"
expect_value 'Image%20Count' 7
expect_value 'Referral%20Number' R-4711
expect_value 'Picture%20Output%20Directory' "$HOME/Pictures/"
expect_value 'Camera%20Selection' -1
# No camera ran, so the sliders never had a range: nothing is stored for them.
! grep -q '^Brightness=' "$settings" || fail "Brightness stored without a camera: $(value 'Brightness')"
! grep -q '^Contrast=' "$settings" || fail "Contrast stored without a camera: $(value 'Contrast')"
placement="$(value 'WindowPlacement')"
[[ "$placement" =~ ^-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+,1,0$ ]] || fail "WindowPlacement is '$placement'"
[ "$(grep -c '=' "$settings")" = "5" ] || fail "expected five values: $(cat "$settings")"

# Second run: the window comes back where it was; Enter ends it without storing the form, and
# the placement it stores again is the same (no drift from run to run).
start_program
type_into "${referral_edit[@]}" 'changed'
xdotool key Return
wait_for_end
expect_value 'Referral%20Number' R-4711 'after Enter'
expect_value 'WindowPlacement' "$placement" 'after Enter'

echo "PASS"
