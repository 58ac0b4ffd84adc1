# Sourced by scripts/run and the end-to-end tests: a virtual desktop of their own, Xvfb with
# openbox (for close and minimize), ready for xdotool.
#
# start_virtual_desktop FOLDER [WIDTHxHEIGHT]: starts both, logging into FOLDER, exports DISPLAY
# and appends their process ids to the caller's array `pids`. Prints why and returns 1 when they
# do not come up in three tries.
start_virtual_desktop() {
  local folder="$1" screen="${2:-1280x1024}" _
  for _ in 1 2 3; do
    start_x_server "$folder" "$screen" || continue
    start_window_manager "$folder" && return 0
    kill "$x_server" 2>/dev/null || true  # a new try starts afresh
  done
  return 1
}

# Xvfb chooses a free display itself and writes its number once it listens, so that desktops
# started side by side never meet on one display; the display is taken once it answers.
# Sets x_server to the server's process id.
start_x_server() {
  local folder="$1" screen="$2" server
  rm -f "$folder/display"
  Xvfb -displayfd 5 -screen 0 "${screen}x24" -nolisten tcp 5>"$folder/display" 2>"$folder/xvfb.log" &
  server=$!
  x_server=$server
  pids+=("$server")
  if wait_while_alive "$server" display_answers "$folder"; then
    export DISPLAY=":$(head -n1 "$folder/display")"
    return 0
  fi
  echo "Xvfb did not start: $(cat "$folder/xvfb.log")"
  kill "$server" 2>/dev/null || true
  return 1
}

# xdotool activates windows through the window manager, and refuses to until the manager lists
# _NET_ACTIVE_WINDOW among what it supports; on a busy machine that can take a while.
start_window_manager() {
  local folder="$1" manager
  openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  manager=$!
  pids+=("$manager")
  wait_while_alive "$manager" supports_activation && settle_keyboard "$manager" && return 0
  echo "openbox did not come up: $(cat "$folder/openbox.log")"
  kill "$manager" 2>/dev/null || true
  return 1
}

# The first key xdotool sends tells the X clients that the keyboard map changed (the core
# keyboard now follows the XTEST device). openbox answers by dropping its key bindings and
# grabbing them again, and a key that arrives in between (Alt+F4 on a busy machine) goes to the
# focused window instead of the window manager. So a key that acts on nothing goes first, and
# openbox is asked for one more desktop and back: it handles its events in order, so once it
# has answered both, its bindings are in place again and stay so.
# settle_keyboard PID: fails once openbox (PID) has ended or does not answer within a minute.
settle_keyboard() {
  local manager="$1" desktops
  xdotool key shift || return 1
  desktops="$(xdotool get_num_desktops)" || return 1
  xdotool set_num_desktops $((desktops + 1))
  wait_while_alive "$manager" desktops_are $((desktops + 1)) || return 1
  xdotool set_num_desktops "$desktops"
  wait_while_alive "$manager" desktops_are "$desktops"
}

desktops_are() { [ "$(xdotool get_num_desktops 2>/dev/null)" = "$1" ]; }

# The display whose number Xvfb wrote into FOLDER/display, once it answers.
display_answers() {
  grep -qx '[0-9]\+' "$1/display" 2>/dev/null && xprop -display ":$(head -n1 "$1/display")" -root >/dev/null 2>&1
}

supports_activation() {
  xprop -root _NET_SUPPORTED 2>/dev/null | grep -q "_NET_ACTIVE_WINDOW"
}

# wait_while_alive PID COMMAND [ARG...]: runs COMMAND every tenth of a second until it succeeds
# (returns 0), for a minute at most, and only while the process PID lives (returns 1 once it has
# ended, or when the minute is over).
wait_while_alive() {
  local pid="$1" _
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
