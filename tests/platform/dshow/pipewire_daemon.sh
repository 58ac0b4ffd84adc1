#!/usr/bin/env bash
# Runs the PipeWire camera's tests against a real daemon: a private PipeWire with WirePlumber (on
# a D-Bus session of its own, its runtime folder in a work folder, none of the machine's devices)
# serves GStreamer's moving test picture as Video/Source nodes (YUY2, NV12 and I420 at 320x240,
# MJPEG at 640x480 where GStreamer's node sends it, and one more to remove) and our own test node
# program serves the nodes GStreamer's cannot (picture controls, a stall, a node that goes away,
# damaged MJPEG); the test program finds, describes and streams them natively, and sees them fail
# as V4L2 cameras do.
#
# Usage: pipewire_daemon.sh TEST_PROGRAM TEST_NODE   skips (77) when PipeWire or its tools are not
#                                                     installed, except under CI (CI=true), where
#                                                     that fails
set -euo pipefail

program="$1"
test_node="$2"
for tool in pipewire wireplumber pw-cli gst-launch-1.0 dbus-daemon; do
  command -v "$tool" >/dev/null && continue
  [ "${CI:-}" = true ] && { echo "FAIL: $tool is missing; tests/e2e/pipewire_e2e.sh --install installs it"; exit 1; }
  echo "SKIP: $tool is not installed (tests/e2e/pipewire_e2e.sh --install installs it)"
  exit 77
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
  exit 1
}
until_true() {
  local _
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/wireplumber/main.lua.d"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR LENTORA_HIDE_V4L2

dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
until_true test -S "$work/bus" || fail "no D-Bus session: $(cat "$work/dbus.log")"

pipewire >"$work/pipewire.log" 2>&1 &
daemon_pid=$!
pids+=("$daemon_pid")
until_true test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start: $(cat "$work/pipewire.log")"

# The session manager links the program's stream to the camera; the machine's own devices stay out.
printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' 'libcamera_monitor.enabled = false' \
  >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-no-devices.lua"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
wireplumber_connected() { pw-cli ls Client 2>/dev/null | grep -q 'application.name = "WirePlumber"'; }
until_true wireplumber_connected || fail "WirePlumber did not connect: $(cat "$work/wireplumber.log")"

# publish NAME DESCRIPTION CAPS [ENCODER]: a moving test picture (the SMPTE bars scrolling
# sideways) of raw caps CAPS, optionally encoded, as a Video/Source node; its process id in
# camera_pid.
publish() {
  local name="$1" description="$2" caps="$3" encoder="${4:+ ! $4}"
  # shellcheck disable=SC2086  # the pipeline is words for gst-launch
  gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "$caps" $encoder ! \
    pipewiresink mode=provide client-name=lentora-test \
    "stream-properties=\"props,media.class=Video/Source,node.name=$name,node.description=\\\"$description\\\",session.suspend-timeout-seconds=1\"" \
    >"$work/$name.log" 2>&1 &
  camera_pid=$!
  pids+=("$camera_pid")
  until_true node_listed "$name" || fail "the node $name did not appear: $(cat "$work/$name.log")"
}
node_listed() { pw-cli ls Node 2>/dev/null | grep -q "node.name = \"$1\""; }

# publish_own NAME DESCRIPTION OPTION...: a node of our test node program.
publish_own() {
  local name="$1" description="$2"
  shift 2
  "$test_node" --name "$name" --description "$description" "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  until_true node_listed "$name" || fail "the node $name did not appear: $(cat "$work/$name.log")"
}

# The MJPEG camera. GStreamer's pipewiresink of PipeWire 1.x never sends an encoder's pictures:
# it waits for its buffer pool to become active, which happens only when the element before it
# draws buffers from that pool, and jpegenc allocates its own (its log ends at "waiting for pool
# to become active", with the link left negotiating; pw-v4l2 times out on the same node). There
# the camera is our own node, which sends whole MJPEG pictures at the same size.
publish_mjpeg() {
  if pipewire --version | grep -q 'libpipewire 0\.'; then
    publish lentora-mjpeg "PipeWire MJPEG Camera" video/x-raw,format=I420,width=640,height=480,framerate=15/1 jpegenc
  else
    publish_own lentora-mjpeg "PipeWire MJPEG Camera" --format mjpeg --size 640x480 --fps 15
  fi
}

# In this order, which is the list's; the last is removed by a test.
publish lentora-yuy2 "PipeWire Test Camera" video/x-raw,format=YUY2,width=320,height=240,framerate=15/1
publish lentora-nv12 "PipeWire NV12 Camera" video/x-raw,format=NV12,width=320,height=240,framerate=15/1
publish lentora-i420 "PipeWire I420 Camera" video/x-raw,format=I420,width=320,height=240,framerate=15/1
publish_mjpeg
publish lentora-removed "PipeWire Removed Camera" video/x-raw,format=YUY2,width=320,height=240,framerate=15/1

# In this order, after the others; the tests know them by their descriptions.
publish_own lentora-adjustable "PipeWire Adjustable Camera" --controls
publish_own lentora-stalling "PipeWire Stalling Camera" --stall-after 6
publish_own lentora-vanishing "PipeWire Vanishing Camera" --controls --vanish-after 6
publish_own lentora-damaged "PipeWire Damaged Camera" --format mjpeg --size 320x240 --damaged
publish_own lentora-padded "PipeWire Padded Camera" --padding 96
publish_own lentora-float "PipeWire Float Camera" --float-controls

export LENTORA_PIPEWIRE_CAMERA="PipeWire Test Camera"
LENTORA_PIPEWIRE_REMOVED_PID="$camera_pid" "$program" --gtest_filter='-*DaemonEnds*'
# Last, since it ends the daemon.
LENTORA_PIPEWIRE_DAEMON_PID="$daemon_pid" "$program" --gtest_filter='*DaemonEnds*'
