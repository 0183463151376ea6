#!/usr/bin/env bash
# Runs one of the Python on-screen tests beside this file on a virtual X
# display, inside a D-Bus session of its own that carries the accessibility
# bus a screen reader listens on (started on demand, as on a desktop).
# Usage: run_on_screen.sh SCRIPT [ARGUMENT...]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
XVFB_PID=""
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

if ! start_xvfb "$work"; then
  echo "FAIL: Xvfb did not start" >&2
  exit 1
fi
# Never the caller's own session or accessibility bus.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# Debian's own Python, which has the AT-SPI bindings (python3-pyatspi).
dbus-run-session -- /usr/bin/python3 "$@"
