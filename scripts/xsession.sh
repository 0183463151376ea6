# SPDX-License-Identifier: MIT
# Shell functions for driving Orvalis on a virtual X display. Sourced by the
# on-screen test, the package test and make-screenshots.

# start_xvfb WORK_DIR [GEOMETRY]: starts Xvfb on a free display, exports
# DISPLAY and leaves the server's process ID in XVFB_PID. The server counts
# as started only once a client has connected to it; a server that dies or
# refuses its first client is replaced, up to three times. Fails when none
# comes up, with the servers' logs on standard error.
start_xvfb() {
  local work=$1 geometry=${2:-1280x800x24} attempt
  for attempt in 1 2 3; do
    if start_one_xvfb "$work" "$geometry" "$attempt"; then
      return 0
    fi
    echo "xsession: Xvfb attempt $attempt did not answer; its log:" >&2
    print_xvfb_log "$work/xvfb-$attempt.log"
    stop_xvfb
  done
  return 1
}

# print_xvfb_log FILE: the server's log on standard error, marked as its own.
print_xvfb_log() {
  [ -f "$1" ] && sed 's/^/  xvfb: /' "$1" >&2
  return 0
}

start_one_xvfb() {
  local work=$1 geometry=$2 attempt=$3 display_file="$work/display-$3"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset \
    3>"$display_file" 2>"$work/xvfb-$attempt.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$display_file" ] || return 1
  export DISPLAY=":$(head -n1 "$display_file")"
  ln -sf "xvfb-$attempt.log" "$work/xvfb.log"
  # A first client proves the server takes connections on that display
  # (-noreset: its leaving must not start a server reset under the program).
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# stop_xvfb: ends the server started by start_xvfb and waits until it has
# gone. A server still tidying up its socket can take the display from the
# next one started with the same number.
stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# wait_for_window TITLE [SECONDS] [PID]: prints the ID of the first visible
# window titled exactly TITLE, waiting up to SECONDS (20) for it, and no
# longer than process PID lives when one is given. xdotool's own
# "search --sync" dies on an X error when some window vanishes while it walks
# the tree (the consent dialog closing as the main window opens), so this
# asks again until the deadline.
wait_for_window() {
  local title=$1 deadline=$((SECONDS + ${2:-20})) pid=${3:-} id
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  return 1
}
