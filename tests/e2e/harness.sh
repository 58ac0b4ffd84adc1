# Sourced by the end-to-end tests after `set -euo pipefail` and `program="$1"`: a real X server of
# the test's own (Xvfb, with openbox for close and minimize; its screen size from `screen`, default
# 1280x1024), a work folder that holds the program's home and settings and goes with the test, and
# the steps the tests take on the main window. The machine's own cameras are left out: only the
# test cameras a test names are listed.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/desktop.sh"

# Skips (77) only when Xvfb is not installed; any other tool missing (openbox, xdotool, xprop and
# those named) is a failure, since `scripts/install-deps tests` brings them all.
start_desktop() {
  if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed"
    exit 77
  fi
  local tool
  for tool in openbox xdotool xprop "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps tests)"; exit 1; }
  done

  work="$(mktemp -d)"
  pids=()
  trap cleanup EXIT
  start_virtual_desktop "$work" "${screen:-1280x1024}" || fail "no virtual desktop"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LENTORA_HIDE_V4L2=1
  unset QT_QPA_PLATFORM
  mkdir -p "$HOME/Pictures"
  settings="$XDG_CONFIG_HOME/kestrum/lentora.conf"
}

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  [ -f "$work/lentora.log" ] && sed 's/^/  lentora: /' "$work/lentora.log"
  exit 1
}

# start_program [ARGUMENT...]: the program with the arguments given, its window found and active.
start_program() {
  "$program" "$@" >"$work/lentora.log" 2>&1 &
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

# Fails unless the settings file holds the value under the key (spaces stored as %20); the optional
# third argument says when, for a failure's message.
expect_value() {
  local stored
  stored="$(value "$1")"
  [ "$stored" = "$2" ] || fail "${3:+$3: }${1//%20/ } is '$stored', not '$2'"
}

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

# Replaces the text of an edit control (its four dialog units, then the text) with real keys.
type_into() {
  click_control "${@:1:4}"
  xdotool key ctrl+a
  xdotool type --delay 80 "$5"
}

# Waits for the series "<referral> - 1.jpg" to "<referral> - <count>.jpg" in the folder `shots` to
# be complete: every file there, a JPEG of the camera's size (`picture_size`, default 640x480), and
# nothing more under that referral.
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
    [ "$format" = "JPEG ${picture_size:-640x480}" ] || fail "'$referral - $n.jpg' is '$format'"
  done
  [ ! -e "$shots/$referral - $((count + 1)).jpg" ] || fail "more than $count pictures under '$referral'"
  [ -z "$(find "$shots" -name '*.part')" ] || fail "temporary files left: $(ls "$shots")"
}
