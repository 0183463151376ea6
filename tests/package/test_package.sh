#!/usr/bin/env bash
# Installs the Debian package built in BUILD_DIR, checks the installed layout
# and metadata, starts the installed program on a virtual X display until its
# consent dialog shows, checks that it loads its transport module only when it
# posts, and removes the package again.
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"

build=$1
deb=$(ls "$build"/orvalis_*_amd64.deb | head -n1)
[ -f "$deb" ] || { echo "FAIL: no package in $build" >&2; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${db:Status-Status}' orvalis 2>/dev/null | grep -q '^installed$'; then
  echo "FAIL: orvalis is already installed here; remove it first (apt-get remove orvalis)" >&2
  exit 1
fi

work=$(mktemp -d)
XVFB_PID=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  $sudo apt-get remove -y -qq orvalis >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

$sudo apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null

# The installed layout.
for f in /usr/bin/orvalis /usr/bin/orvalis-devsim /usr/lib/orvalis/orvalis /usr/lib/orvalis/orvalis-transport.so \
         /usr/lib/orvalis/keyboard_icon.ico \
         /usr/share/applications/example.taskeln.Orvalis.desktop \
         /usr/share/metainfo/example.taskeln.Orvalis.metainfo.xml \
         /usr/share/icons/hicolor/256x256/apps/example.taskeln.Orvalis.png \
         /usr/share/icons/hicolor/scalable/apps/example.taskeln.Orvalis.svg; do
  [ -e "$f" ] || fail "missing $f"
done
desktop-file-validate /usr/share/applications/example.taskeln.Orvalis.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/example.taskeln.Orvalis.metainfo.xml >/dev/null \
  || fail "AppStream metadata"
/usr/bin/orvalis-devsim --help >/dev/null || fail "orvalis-devsim --help"

# The installed program, started from its menu command, shows the consent dialog.
start_xvfb "$work" || fail "Xvfb did not start"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/example.taskeln.Orvalis.desktop)
(cd "$work" && exec $exec_line) >"$work/out.log" 2>&1 &
app_pid=$!
dialog=$(wait_for_window "Privacy & Analytics") || true
[ -n "$dialog" ] || {
  cat "$work/out.log" >&2
  print_xvfb_log "$work/xvfb.log"
  fail "the installed program showed no consent dialog"
}
xdotool windowfocus --sync "$dialog" key Escape
window=$(wait_for_window "Orvalis - Configuration") || true
[ -n "$window" ] || fail "no configuration window after the dialog"
xdotool windowfocus --sync "$window" key ctrl+q
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
set +e
wait "$app_pid"
rc=$?
set -e
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"

# The installed program finds its transport module beside itself, and only
# when it posts.
"$(dirname "$0")/../analytics/test_program_network.sh" /usr/bin/orvalis /usr/bin/python3 2000 1000 \
  || fail "the installed program and its transport module"

$sudo apt-get remove -y -qq orvalis >/dev/null
[ ! -e /usr/bin/orvalis ] || fail "the package left /usr/bin/orvalis behind"
echo "package: 1 passed, 0 failed"
