#!/usr/bin/env bash
# The main window on a Turkish desktop (LANG=tr_TR.UTF-8, where "i" upper-cases to "İ" and "I"
# lower-cases to "ı"), end to end: the edit boxes are there and take what is typed on a Turkish
# keyboard, the pictures are named after the referral typed (not the one stored from an earlier
# run), and the form typed is stored at the close.
set -euo pipefail

program="$1"
desktop_locale=tr_TR.UTF-8
source "$(dirname "$0")/harness.sh"
locale -a | grep -qix tr_TR.utf8 || { echo "FAIL: the locale tr_TR.UTF-8 is not generated (scripts/install-deps tests)"; exit 1; }
start_desktop identify setxkbmap
setxkbmap -layout tr || fail "no Turkish keyboard layout"
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"

# An earlier run's form: a window without its boxes would name the pictures after this referral.
store_shots_folder 'Referral%20Number=EARLIER-1' 'Image%20Count=5'

referral='İzmir Işık 7'
start_program
type_into "${count_edit[@]}" '2'
type_into "${referral_edit[@]}" "$referral"
click_control "${capture_button[@]}"
wait_for_series "$referral" 2
[ -z "$(find "$shots" -name 'EARLIER-1*')" ] || fail "pictures named after the stored referral: $(ls "$shots")"

xdotool key alt+F4
wait_for_end
expect_value 'Referral%20Number' "$referral"
expect_value 'Image%20Count' 2

echo "PASS"
