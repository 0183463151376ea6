# Shell functions for driving Orvalis on a virtual X display. Sourced by the
# on-screen test, the package test and make-screenshots.

# start_xvfb WORK_DIR [GEOMETRY]: starts Xvfb on a free display, exports
# DISPLAY and leaves the server's process ID in XVFB_PID. Fails when the
# server does not come up within 10 s.
start_xvfb() {
  local work=$1 geometry=${2:-1280x800x24}
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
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

# wait_for_window TITLE [SECONDS]: prints the ID of the first visible window
# titled exactly TITLE, waiting up to SECONDS (20) for it. xdotool's own
# "search --sync" dies on an X error when some window vanishes while it walks
# the tree (the consent dialog closing as the main window opens), so this
# asks again until the deadline.
wait_for_window() {
  local title=$1 deadline=$((SECONDS + ${2:-20})) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
