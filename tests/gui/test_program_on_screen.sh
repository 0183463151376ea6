#!/usr/bin/env bash
# Starts the real program on a virtual X display: the consent dialog comes
# first, then the configuration window; File > Exit's shortcut ends it with
# exit code 0. Pictures of both windows land in the given folder.
set -euo pipefail

program=$1
screenshot=$2
shots=$3
mkdir -p "$shots"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out.log" ] && sed "s/^/  program: /" "$work/out.log" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
export ORVALIS_EXTRA_PORTS=""

wait_for_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}

"$program" >"$work/out.log" 2>&1 &
app_pid=$!

consent=$(wait_for_window "Privacy & Analytics") || fail "the consent dialog did not appear"
[ -n "$consent" ] || fail "the consent dialog did not appear"
sleep 0.5
"$screenshot" "$shots/consent-dialog.png" || fail "no screenshot"
xdotool windowfocus --sync "$consent" key Return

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
echo "PASS: consent dialog, configuration window, exit code 0; pictures in $shots"
