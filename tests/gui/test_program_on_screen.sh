#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program on a virtual X display, with a configuration file
# named on its command line after one of Qt's own options (which Qt takes,
# and which is not taken for a file): the consent dialog comes first, then the
# configuration window, which opens the file (a file with an error, so that
# its warning shows that it was read, and only after the dialog); File >
# Exit's shortcut ends it with exit code 0. Pictures of both windows land in
# the given folder.
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"

program=$1
screenshot=$2
shots=$3
mkdir -p "$shots"

work=$(mktemp -d)
XVFB_PID=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out.log" ] && sed "s/^/  program: /" "$work/out.log" >&2
  print_xvfb_log "$work/xvfb.log"
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "  (Xvfb still running on $DISPLAY)" >&2
  else
    echo "  (Xvfb has ended)" >&2
  fi
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
export ORVALIS_EXTRA_PORTS=""

# Starts the program and waits for its consent dialog. A program that could
# not reach the display is not at fault: that is told, and the caller may try
# again on a fresh server.
printf 'not a configuration\n' >"$work/broken.orvalis"

launch() {
  "$program" -style Fusion "$work/broken.orvalis" >"$work/out.log" 2>&1 &
  app_pid=$!
  consent=$(wait_for_window "Privacy & Analytics" 20 "$app_pid") && [ -n "$consent" ] && return 0
  grep -q "could not connect to display" "$work/out.log" || return 1
  echo "note: the program could not connect to $DISPLAY; Xvfb's log:" >&2
  print_xvfb_log "$work/xvfb.log"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  return 2
}

set +e
launch
launched=$?
set -e
if [ "$launched" -eq 2 ]; then
  stop_xvfb
  start_xvfb "$work" || fail "Xvfb did not start again"
  launch || fail "the consent dialog did not appear"
elif [ "$launched" -ne 0 ]; then
  fail "the consent dialog did not appear"
fi
sleep 0.5
"$screenshot" "$shots/consent-dialog.png" || fail "no screenshot"
[ -z "$(xdotool search --onlyvisible --name '^Open Configuration$' 2>/dev/null)" ] \
  || fail "the file was opened before the consent dialog was answered"
xdotool windowfocus --sync "$consent" key Return

warning=$(wait_for_window "Open Configuration") || fail "the file named on the command line was not opened"
xdotool windowfocus --sync "$warning" key Return

window=$(wait_for_window "Orvalis - Configuration") || fail "the configuration window did not appear"
[ -n "$window" ] || fail "the configuration window did not appear"
sleep 0.5
"$screenshot" "$shots/configuration-window.png" || fail "no screenshot"
xdotool windowfocus --sync "$window" key ctrl+q

for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after Ctrl+Q"
set +e
wait "$app_pid"
rc=$?
set -e
app_pid=""
[ "$rc" -eq 0 ] || { cat "$work/out.log" >&2; fail "exit code $rc"; }
grep -q "Error loading icon" "$work/out.log" && fail "unexpected output: $(cat "$work/out.log")"
echo "PASS: consent dialog, the file opened, configuration window, exit code 0; pictures in $shots"
