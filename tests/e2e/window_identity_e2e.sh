#!/usr/bin/env bash
# How a desktop knows the window: its class is "lentora" / "Lentora" (the desktop entry's
# StartupWMClass, by which a task bar groups the window with the menu entry), it carries an icon
# of its own, and its caption is "Camera". Started with two of Qt's own options, which the
# program lets through to Qt.
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"

start_program -style Fusion -platform xcb
class="$(xprop -id "$window" WM_CLASS)"
[ "$class" = 'WM_CLASS(STRING) = "lentora", "Lentora"' ] || fail "window class: $class"
name="$(xprop -id "$window" _NET_WM_NAME)"
[ "$name" = '_NET_WM_NAME(UTF8_STRING) = "Camera"' ] || fail "caption: $name"
# _NET_WM_ICON holds width, height, then the pixels: at least one icon of some size.
icon="$(xprop -id "$window" -notype -f _NET_WM_ICON 32c ' = $0, $1' _NET_WM_ICON)"
[[ "$icon" =~ ^_NET_WM_ICON\ =\ ([0-9]+),\ ([0-9]+)$ ]] || fail "no window icon: $icon"
[ "${BASH_REMATCH[1]}" -ge 16 ] && [ "${BASH_REMATCH[2]}" -ge 16 ] || fail "icon of ${BASH_REMATCH[1]}x${BASH_REMATCH[2]}"

xdotool key alt+F4
wait_for_end
echo "PASS"
