# Sourced by the PipeWire end-to-end tests after harness.sh's start_desktop: a private PipeWire
# daemon with WirePlumber, on a D-Bus session of its own, its runtime folder in the test's work
# folder, none of the machine's devices in it. start_pipewire starts it; its processes end with
# the test's. Below it, what both tests read of the live picture.

# The tools the tests need and the packages that bring them.
pipewire_packages=(pipewire wireplumber pipewire-v4l2 gstreamer1.0-pipewire gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-tools dbus)

# require_tools TOOL...: skips (77) when one is missing, except under CI (CI=true), where that is
# a failure.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    [ "${CI:-}" = true ] && { echo "FAIL: $tool is missing; 'tests/e2e/pipewire_e2e.sh --install' installs it"; exit 1; }
    echo "SKIP: $tool is not installed ('tests/e2e/pipewire_e2e.sh --install' installs: ${pipewire_packages[*]})"
    exit 77
  done
}

start_pipewire() {
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

  dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  until_true test -S "$work/bus" || fail "no D-Bus session: $(cat "$work/dbus.log")"

  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  until_true test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start: $(cat "$work/pipewire.log")"

  # The session manager links the program's stream to the camera. It must not bring the
  # machine's own devices into this PipeWire.
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d"
  printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' 'libcamera_monitor.enabled = false' \
    >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-no-devices.lua"
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  until_true wireplumber_connected || fail "WirePlumber did not connect: $(cat "$work/wireplumber.log")"
}

wireplumber_connected() { pw-cli ls Client 2>/dev/null | grep -q 'application.name = "WirePlumber"'; }

# node_id NAME: the id of the node of that node.name, empty while there is none.
node_id() { pw-cli ls Node 2>/dev/null | awk -v name="node.name = \"$1\"" '/^\tid [0-9]+,/ { id = $2 } index($0, name) { sub(",", "", id); print id }'; }

# ---- the live picture -----------------------------------------------------------------------------------
# A screenshot of the top left of the live picture, which lies 15 and 30 pixels into the client area.
preview_shot() { import -window "$window" -crop 160x100+20+35 +repage "$work/$1.png" 2>/dev/null || window_gone; }
# The count of pixels that differ by more than a trace; a comparison that fails counts none.
pictures_differ() {
  local pixels
  pixels="$(compare -metric AE -fuzz 5% "$work/$1.png" "$work/$2.png" null: 2>&1)" || true
  pixels="${pixels%% *}"
  [[ "$pixels" =~ ^[0-9]+$ ]] && [ "$pixels" -gt 0 ]
}
