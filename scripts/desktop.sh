# Sourced by scripts/run and the end-to-end tests: a virtual desktop of their own, Xvfb with
# openbox (for close and minimize), ready for xdotool.
#
# start_virtual_desktop FOLDER [WIDTHxHEIGHT]: starts both, logging into FOLDER, exports DISPLAY
# and appends their process ids to the caller's array `pids`. Prints why and returns 1 when one of
# them does not come up.
start_virtual_desktop() {
  local folder="$1" screen="${2:-1280x1024}" _
  # Xvfb chooses a free display itself and writes its number once it is ready, so that desktops
  # started side by side never meet on one display.
  Xvfb -displayfd 5 -screen 0 "${screen}x24" -nolisten tcp 5>"$folder/display" 2>"$folder/xvfb.log" &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$folder/display" ] && break; sleep 0.1; done
  if [ ! -s "$folder/display" ]; then
    echo "Xvfb did not start: $(cat "$folder/xvfb.log")"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$folder/display")"

  openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  pids+=($!)
  # xdotool activates windows through the window manager, and refuses to until the manager lists
  # _NET_ACTIVE_WINDOW among what it supports; on a busy machine that can take a while.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q "_NET_ACTIVE_WINDOW" && return 0
    sleep 0.1
  done
  echo "openbox did not come up: $(cat "$folder/openbox.log")"
  return 1
}
