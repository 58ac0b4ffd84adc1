#!/usr/bin/env bash
# Capture Image on a Russian desktop, end to end: the pictures folder named in user-dirs.dirs is
# Cyrillic, a referral with an accented letter is typed with real keys on a German keyboard (the
# letter has a key of its own there, as for the users who type it), three pictures come out
# under their names in that folder, and the program is still running afterwards; closed with the
# window manager, it keeps the folder and the referral as typed.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop identify setxkbmap
setxkbmap -layout de || fail "no German keyboard layout"
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"

shots="$HOME/Изображения"
mkdir -p "$shots" "$XDG_CONFIG_HOME"
printf 'XDG_PICTURES_DIR="$HOME/Изображения"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

start_program
type_into "${count_edit[@]}" '3'
type_into "${referral_edit[@]}" 'Müller 7'
click_control "${capture_button[@]}"
wait_for_series 'Müller 7' 3
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the series"

xdotool key alt+F4
wait_for_end
expect_value 'Referral%20Number' 'Müller 7'
expect_value 'Picture%20Output%20Directory' "$shots/"

echo "PASS"
