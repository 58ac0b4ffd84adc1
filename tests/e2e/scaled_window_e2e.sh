#!/usr/bin/env bash
# The main window on a 1920 x 1080 screen scaled by 1.5 and by 2, end to end: it opens within the
# screen, and the camera list at its bottom can be reached with the mouse: a click on it and the
# keys Down and Return choose the second camera, which the settings keep at close.
set -euo pipefail

program="$1"
screen=1920x1080
source "$(dirname "$0")/harness.sh"
start_desktop xwininfo
export LENTORA_TEST_CAMERAS="First Camera:size=320x240;Second Camera:size=320x240"
mkdir -p "$(dirname "$settings")"

# The client area's place and size on the screen, as X, Y, WIDTH and HEIGHT. Not from xdotool:
# under a reparenting window manager its position counts the frame's top and left edges twice.
read_client_geometry() {
  local info
  info="$(xwininfo -id "$window" 2>/dev/null)" || window_gone
  X="$(awk '/Absolute upper-left X:/ { print $NF }' <<<"$info")"
  Y="$(awk '/Absolute upper-left Y:/ { print $NF }' <<<"$info")"
  WIDTH="$(awk '/^ *Width:/ { print $NF }' <<<"$info")"
  HEIGHT="$(awk '/^ *Height:/ { print $NF }' <<<"$info")"
}

# The camera list's drop-down, a window of the program's own beside the main window, is shown.
list_shown() { xdotool search --onlyvisible --class '^lentora$' 2>/dev/null | grep -qvx "$window"; }

# The window at the scale of its own template: its size in pixels per dialog unit.
start_program
read_client_geometry
unit_x="$(awk -v w="$WIDTH" 'BEGIN { print w / 345 }')"
unit_y="$(awk -v h="$HEIGHT" 'BEGIN { print h / 439 }')"
xdotool key alt+F4
wait_for_end

for scale in 1.5 2; do
  printf '[General]\nCamera%%20Selection=0\n' >"$settings"
  QT_SCALE_FACTOR="$scale" start_program
  read_client_geometry
  (( X >= 0 && Y >= 0 && X + WIDTH <= 1920 && Y + HEIGHT <= 1080 )) ||
    fail "at scale $scale the window is ${WIDTH}x${HEIGHT} at $X,$Y on a 1920x1080 screen"

  # The camera list keeps its distance to the window's bottom edge: 13 to 178 units across, its
  # middle 17 units above the bottom of a template 439 units high.
  x="$(awk -v u="$unit_x" -v s="$scale" 'BEGIN { printf "%d", 95 * u * s }')"
  y="$(awk -v u="$unit_y" -v s="$scale" -v h="$HEIGHT" 'BEGIN { printf "%d", h - 17 * u * s }')"
  xdotool mousemove --window "$window" "$x" "$y" click 1 || window_gone
  until_true list_shown || fail "at scale $scale the camera list did not open"
  xdotool key Down Return
  until_true eval '! list_shown' || fail "at scale $scale the camera list stays open"
  activate_window
  xdotool key alt+F4
  wait_for_end
  expect_value 'Camera%20Selection' 1 "at scale $scale"
done

echo "PASS"
