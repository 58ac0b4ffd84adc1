#!/usr/bin/env bash
# The main window as a screen reader meets it: the program runs in Xvfb on a D-Bus session of its
# own with the accessibility bus (AT-SPI), and accessible_names.py reads the window over that bus:
# every object that takes the keyboard has a name, and the sliders, edits, the camera list and the
# buttons carry the names of the texts that label them.
#
# Usage: accessible_names_e2e.sh PROGRAM   (any build of the program, or the installed lentora)
# Skips (77) when Xvfb, dbus-run-session, the accessibility bus launcher or pyatspi is missing,
# except under CI (CI set), where that is a failure.
set -euo pipefail

program="$1"
here="$(cd "$(dirname "$0")" && pwd)"

# The bus launcher's place differs between distributions; Debian's is the first.
bus_launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && { bus_launcher="$candidate"; break; }
done

missing() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $1 is missing (packages: xvfb dbus at-spi2-core python3-pyatspi)"
    exit 1
  fi
  echo "SKIP: $1 is not installed (packages: xvfb dbus at-spi2-core python3-pyatspi)"
  exit 77
}

# A session bus of the test's own, so that the accessibility bus and its registry belong to this
# test and end with it.
if [ -z "${LENTORA_E2E_SESSION:-}" ]; then
  command -v Xvfb >/dev/null || missing Xvfb
  command -v dbus-run-session >/dev/null || missing dbus-run-session
  command -v dbus-send >/dev/null || missing dbus-send
  [ -n "$bus_launcher" ] || missing "the AT-SPI bus launcher (at-spi-bus-launcher)"
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing "pyatspi for /usr/bin/python3"
  LENTORA_E2E_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$here/harness.sh"
start_desktop dbus-update-activation-environment
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The session bus starts the accessibility bus on demand; it takes the test's home and runtime
# folder, not the machine's, and keeps the desktop setting it is given below in memory, so that
# nothing of the test stays in the user's settings.
export GSETTINGS_BACKEND=memory
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR DISPLAY GSETTINGS_BACKEND 2>/dev/null \
  || fail "the session bus did not take the test's environment"

# Qt's bridge joins the accessibility bus only when the desktop says assistive technologies are
# on (org.a11y.Status IsEnabled or ScreenReaderEnabled), and reads that once, at start. Switching
# it on here, as a desktop's accessibility setting does, tests the program as a screen reader's
# user runs it; QT_LINUX_ACCESSIBILITY_ALWAYS_ON would force the bridge on and hide a program
# that does not listen to the desktop. Asking for the switch also starts the bus launcher.
a11y_status() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties."$1" string:org.a11y.Status string:IsEnabled "${@:2}"
}
a11y_status Set variant:boolean:true >/dev/null || fail "the accessibility bus did not start"
[[ "$(a11y_status Get)" == *"boolean true"* ]] || fail "the accessibility bus does not say it is on"

export LENTORA_TEST_CAMERAS="Test Camera:size=640x480"
start_program

/usr/bin/python3 "$here/accessible_names.py" || fail "the window's names, read over the accessibility bus"

xdotool key alt+F4
wait_for_end
echo "PASS"
