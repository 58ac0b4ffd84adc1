#!/usr/bin/env bash
# The window in the user's language, on a German and on a Japanese desktop (LANG=de_DE.UTF-8,
# LANG=ja_JP.UTF-8): the caption in that language at rest and while a series of three pictures
# counts them, the pictures named as in English under a referral typed as "Camera" (a text of the
# program, which must not be translated when a user types it), a message box whose title is in
# that language, and the form stored at the close. The expected texts come from the catalogs the
# program reads, through gettext(1).
set -euo pipefail

program="$1"
here="$(dirname "$0")"
catalogs="$(dirname "$program")/locale"
[ -d "$catalogs" ] || catalogs="$(dirname "$program")/../share/locale"

# The text of the program's catalog for the locale, checked to be a translation.
translated() {
  local text
  text="$(LANGUAGE= LC_ALL= LANG="$desktop_locale" TEXTDOMAINDIR="$catalogs" gettext -d lentora -- "$1")"
  [ "$text" != "$1" ] || { echo "FAIL: no $desktop_locale text for '$1' in $catalogs"; exit 1; }
  printf '%s' "$text"
}

caption_is() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]; }

# A caption that counts the series: one of "picture n of 3" in the desktop's language.
counting_caption() {
  local caption n
  caption="$(xdotool getwindowname "$window" 2>/dev/null)" || return 1
  for n in 1 2 3; do
    # shellcheck disable=SC2059  # the format is the catalog's
    [ "$caption" = "$(printf "$counting" "$n" 3)" ] && return 0
  done
  return 1
}

box_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

for desktop_locale in de_DE.UTF-8 ja_JP.UTF-8; do
  locale -a | grep -qix "${desktop_locale/UTF-8/utf8}" ||
    { echo "FAIL: the locale $desktop_locale is not generated (scripts/install-deps tests)"; exit 1; }
  main_caption="$(translated 'Camera')"
  counting="$(translated 'Capturing picture %u of %u')"
  error_title="$(translated 'DirectShow error')"
  source "$here/harness.sh"
  start_desktop gettext identify
  store_shots_folder

  # A camera that another program holds: the start ends in the media layer's error box, before
  # the window shows; once the box is answered, the window comes.
  export LENTORA_TEST_CAMERAS="Busy Camera:busy=1"
  "$program" >"$work/lentora.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  until_true box_shown "$error_title" || fail "no '$error_title' box on $desktop_locale"
  box="$(xdotool search --onlyvisible --name "^$error_title\$" | head -n1)"
  xdotool windowactivate --sync "$box" key Return 2>/dev/null || fail "the box could not be answered"
  window=""
  until_true window_found || fail "no window after the box"
  activate_window
  xdotool key alt+F4
  wait_for_end

  # Two frames a second, so that the caption can be seen counting.
  export LENTORA_TEST_CAMERAS="Camera:size=640x480,lowlight=2"
  start_program
  caption_is "$main_caption" || fail "the caption is not '$main_caption'"
  type_into "${count_edit[@]}" '3'
  type_into "${referral_edit[@]}" 'Camera'
  click_control "${capture_button[@]}"
  until_true counting_caption || fail "the caption did not count the series as '$counting'"
  wait_for_series 'Camera' 3
  xdotool key alt+F4
  wait_for_end
  expect_value 'Referral%20Number' 'Camera' "$desktop_locale"
  expect_value 'Image%20Count' 3 "$desktop_locale"
  cleanup
  trap - EXIT
  echo "ok: $desktop_locale"
done
echo "PASS"
