#!/usr/bin/env bash
# The main window end to end: type the count and the referral number with real keys, close with
# the window manager's close and find the form in the settings file; start again and find the
# window where it was; end with Enter and find the form unchanged.
set -euo pipefail

program="$1"
if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
for tool in openbox xdotool xprop; do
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
unset QT_QPA_PLATFORM
mkdir -p "$HOME/Pictures"
settings="$XDG_CONFIG_HOME/kestrum/lentora.conf"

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

# First run.
start_program
click_control "${count_edit[@]}"
xdotool key ctrl+a
xdotool type --delay 80 '7'
click_control "${referral_edit[@]}"
xdotool key ctrl+a
xdotool type --delay 80 'R-4711'
xdotool key alt+F4
wait_for_end

[ -f "$settings" ] || fail "no settings file at $settings"
[ "$(value 'Image%20Count')" = "7" ] || fail "Image Count is '$(value 'Image%20Count')'"
[ "$(value 'Referral%20Number')" = "R-4711" ] || fail "Referral Number is '$(value 'Referral%20Number')'"
[ "$(value 'Picture%20Output%20Directory')" = "$HOME/Pictures/" ] || fail "folder is '$(value 'Picture%20Output%20Directory')'"
[ "$(value 'Camera%20Selection')" = "-1" ] || fail "Camera Selection is '$(value 'Camera%20Selection')'"
[[ "$(value 'Brightness')" =~ ^-?[0-9]+$ ]] || fail "Brightness is '$(value 'Brightness')'"
[[ "$(value 'Contrast')" =~ ^-?[0-9]+$ ]] || fail "Contrast is '$(value 'Contrast')'"
placement="$(value 'WindowPlacement')"
[[ "$placement" =~ ^-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+,1,0$ ]] || fail "WindowPlacement is '$placement'"
[ "$(grep -c '=' "$settings")" = "7" ] || fail "expected seven values: $(cat "$settings")"

# Second run: the window comes back where it was; Enter ends it without storing the form, and
# the placement it stores again is the same (no drift from run to run).
start_program
click_control "${referral_edit[@]}"
xdotool key ctrl+a
xdotool type --delay 80 'changed'
xdotool key Return
wait_for_end
[ "$(value 'Referral%20Number')" = "R-4711" ] || fail "Enter stored the referral '$(value 'Referral%20Number')'"
[ "$(value 'WindowPlacement')" = "$placement" ] || fail "placement moved: '$placement' then '$(value 'WindowPlacement')'"

echo "PASS"
