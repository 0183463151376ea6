#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test program on a virtual X display of its own, through Qt's xcb
# platform, so that what it sends with xdotool arrives as real key presses and
# wheel clicks from the X server. Usage: run_on_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
XVFB_PID=""
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
set +e
"$@"
rc=$?
set -e
[ "$rc" -eq 0 ] || print_xvfb_log "$work/xvfb.log"
exit "$rc"
