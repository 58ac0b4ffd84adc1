# Sourced by the end-to-end tests after `set -euo pipefail` and `program="$1"`: a real X server of
# the test's own (Xvfb, with openbox for close and minimize; its screen size from `screen`, default
# 1280x1024), a work folder that holds the program's home and settings and goes with the test, and
# the steps the tests take on the main window. The machine's own cameras are left out: only the
# test cameras a test names are listed. The desktop speaks English unless the test sets
# `desktop_locale` (de_DE.UTF-8, ...) and `main_caption`, the main window's caption in it.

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
  unset QT_QPA_PLATFORM LANGUAGE LC_ALL LC_MESSAGES
  export LANG="${desktop_locale:-C.UTF-8}"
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

# Every wait is for something the test can see, tried again every tenth of a second up to a
# bound generous enough for a program ten times slower than usual (as under ThreadSanitizer).
# until_true COMMAND...: COMMAND... succeeds within a minute.
until_true() {
  local _
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

program_running() { kill -0 "$program_pid" 2>/dev/null; }

# A window that went away is a failure that says why: mostly the program ended (a sanitizer's
# report, a crash), which its log shows.
window_gone() {
  local status=0
  program_running && fail "the window $window went away while the program still runs"
  wait "$program_pid" || status=$?
  fail "the window went away: the program ended with status $status"
}

# The window's place and size, as xdotool's X, Y, WIDTH and HEIGHT.
read_window_geometry() {
  local geometry
  geometry="$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || window_gone
  eval "$geometry"
}

# The main window, mapped and with a geometry, into `window`; fails once the program has ended.
window_found() {
  program_running || window_gone
  window="$(xdotool search --onlyvisible --name "^${main_caption:-Camera}\$" 2>/dev/null | head -n1)"
  [ -n "$window" ] && xdotool getwindowgeometry "$window" >/dev/null 2>&1
}
has_focus() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }

# The window manager's keys (Alt+F4) act on the window it holds active, which it names on the root
# window once it has seen the focus arrive; the X server's focus moves a moment before that.
held_active() {
  local active
  active="$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '/window id #/ {print $NF}')"
  [ -n "$active" ] && [ "$((active))" = "$1" ]
}
window_active() { has_focus "$1" && held_active "$1"; }

# start_program [ARGUMENT...]: the program with the arguments given, its window found, active for
# the window manager and holding the keyboard focus, so that keys sent now reach it.
start_program() {
  "$program" "$@" >"$work/lentora.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=""
  until_true window_found || fail "no window"
  activate_window
}

activate_window() {
  xdotool windowactivate "$window" 2>/dev/null || window_gone
  until_true window_active "$window" || { program_running && fail "the window does not take the focus"; window_gone; }
}

wait_for_end() {
  until_true eval '! program_running' || { describe_running_program; fail "the program did not end"; }
  wait "$program_pid" || fail "the program ended with $?"
}

# Where a program that should have ended stands: whether its window is still there and whom the
# window manager and the X server hold active (a close it never got), which windows it shows (a
# message box waiting for an answer), and what each of its threads waits in (a close it hangs in),
# with their stacks where gdb is installed.
describe_running_program() {
  echo "window $window: $(xprop -id "$window" WM_STATE 2>&1 | tr '\n' ' ')"
  echo "active: $(xprop -root _NET_ACTIVE_WINDOW 2>&1); input focus: $(xdotool getwindowfocus -f 2>&1)"
  local shown
  for shown in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
    echo "shown: $shown '$(xdotool getwindowname "$shown" 2>&1)'"
  done
  local task
  for task in /proc/"$program_pid"/task/*; do
    echo "thread $(cat "$task/comm" 2>/dev/null) waits in $(cat "$task/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$program_pid" -batch -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)' || true
  fi
  if [ -f "$work/openbox.log" ]; then sed 's/^/  openbox: /' "$work/openbox.log"; fi
}

series_over() {
  local n caption
  for n in $(seq "$2"); do [ -f "$shots/$1 - $n.jpg" ] || return 1; done
  caption="$(xdotool getwindowname "$window" 2>/dev/null)" || window_gone
  [ "$caption" = "${main_caption:-Camera}" ]
}

# store_shots_folder [NAME=VALUE...]: the pictures go to `shots`, a folder of the test's own, set in
# the settings as a user's earlier choice, with the further stored values given (spaces as %20).
store_shots_folder() {
  shots="$work/shots"
  mkdir -p "$shots" "$(dirname "$settings")"
  printf '[General]\nPicture%%20Output%%20Directory=%s/\n' "$shots" >"$settings"
  local line
  for line in "$@"; do printf '%s\n' "$line" >>"$settings"; done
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
  read_window_geometry
  local x=$(( ($1 + $3 / 2) * WIDTH / 345 )) y=$(( ($2 + $4 / 2) * HEIGHT / 439 ))
  # The X server hands the program the click and any keys after it in the order they were sent,
  # so nothing has to be waited for between them.
  xdotool mousemove --window "$window" "$x" "$y" click 1 || window_gone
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
# nothing more under that referral. The caption shows the series' progress while it runs; once the
# files are there and the caption is the window's own again, the series is over and no file can
# follow.
wait_for_series() {
  local referral="$1" count="$2" n
  until_true series_over "$referral" "$count" || fail "the series '$referral' did not end: $(ls "$shots")"
  for n in $(seq "$count"); do
    [ -f "$shots/$referral - $n.jpg" ] || fail "no '$referral - $n.jpg' in: $(ls "$shots")"
    local format
    format="$(identify -format '%m %wx%h' "$shots/$referral - $n.jpg" 2>&1)" || fail "'$referral - $n.jpg' does not decode: $format"
    [ "$format" = "JPEG ${picture_size:-640x480}" ] || fail "'$referral - $n.jpg' is '$format'"
  done
  [ ! -e "$shots/$referral - $((count + 1)).jpg" ] || fail "more than $count pictures under '$referral'"
  [ -z "$(find "$shots" -name '*.part')" ] || fail "temporary files left: $(ls "$shots")"
}
