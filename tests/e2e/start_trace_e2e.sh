#!/usr/bin/env bash
# The start trace names every step of every start: the first start, and a start that restores a
# stored window placement (which shows the window without the dialog's own show).
set -euo pipefail

program="$1"
source "$(dirname "$0")/harness.sh"
start_desktop
export LENTORA_TEST_CAMERAS="Test Camera:size=640x480" LENTORA_TRACE_START=1

phases=("process entry" "application ready" "device list done" "graph running" "window shown"
  "first frame delivered" "first frame painted")

# The trace's lines for the start whose log is in lentora.log hold every phase once.
traced_all() {
  local phase
  for phase in "${phases[@]}"; do
    [ "$(grep -c -P "^lentora start\t$phase\t" "$work/lentora.log")" = 1 ] || return 1
  done
}

for start in first restored; do
  start_program
  until_true traced_all || fail "the $start start did not trace every phase once: $(grep -c '^lentora start' "$work/lentora.log") lines"
  xdotool key alt+F4
  wait_for_end
  [ "$start" = restored ] || [ -n "$(value WindowPlacement)" ] || fail "no placement stored at the first close"
done
echo "PASS"
