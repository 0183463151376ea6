#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Has lintian check the Debian package built in BUILD_DIR (any error or
# warning fails), installs it, checks the installed layout and metadata (the
# .orvalis file type, the manual pages and the copyright file among them),
# runs the installed orvalisctl against the installed simulator,
# starts the installed program on a virtual X display until its consent
# dialog shows, checks that it loads its transport module only when it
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

# Debian's own checker, as a distribution would run it. Its overrides, each
# with the reason the tag does not apply, travel in the package.
lintian_options=(--fail-on error,warning)
# CI runs as root, which lintian warns about unless told that it is meant.
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
if ! lintian_output=$(lintian "${lintian_options[@]}" "$deb" 2>&1); then
  echo "$lintian_output" >&2
  echo "FAIL: lintian found errors or warnings in $deb" >&2
  exit 1
fi

work=$(mktemp -d)
XVFB_PID=""
app_pid=""
sim_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  stop_xvfb
  $sudo apt-get remove -y -qq orvalis >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

$sudo apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null

# The installed layout.
for f in /usr/bin/orvalis /usr/bin/orvalis-devsim /usr/bin/orvalisctl /usr/bin/orvalis-switcher \
         /usr/lib/orvalis/orvalis /usr/lib/orvalis/orvalis-transport.so /usr/lib/orvalis/keyboard_icon.ico \
         /usr/lib/orvalis/orvalis-switcher /usr/share/man/man1/orvalis-switcher.1.gz \
         /usr/lib/orvalis/orvalis-sheet.so /usr/lib/orvalis/orvalis-print.so \
         /usr/share/man/man1/orvalis.1.gz /usr/share/man/man1/orvalisctl.1.gz \
         /usr/share/man/man1/orvalis-devsim.1.gz \
         /usr/share/doc/orvalis/copyright /usr/share/doc/orvalis/changelog.gz \
         /usr/share/mime/packages/example.taskeln.Orvalis.xml \
         /usr/share/applications/example.taskeln.Orvalis.desktop \
         /usr/share/metainfo/example.taskeln.Orvalis.metainfo.xml \
         /usr/share/icons/hicolor/256x256/apps/example.taskeln.Orvalis.png \
         /usr/share/icons/hicolor/scalable/apps/example.taskeln.Orvalis.svg \
         /usr/libexec/orvalis/orvalis-allow-device \
         /usr/share/polkit-1/actions/example.taskeln.orvalis.allow-device.policy; do
  [ -e "$f" ] || fail "missing $f"
done
# The access helper: where its policy names it, and refusing what is not IDs.
grep -q '>/usr/libexec/orvalis/orvalis-allow-device<' \
  /usr/share/polkit-1/actions/example.taskeln.orvalis.allow-device.policy || fail "the policy names another helper"
set +e
/usr/libexec/orvalis/orvalis-allow-device --vendor 1209 --product 'a1b2"' 2>/dev/null
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "the installed helper took a bad product ID (exit $rc)"
# desktop-file-validate fails only on errors; its warnings and hints count too.
desktop_output=$(desktop-file-validate /usr/share/applications/example.taskeln.Orvalis.desktop 2>&1) \
  && [ -z "$desktop_output" ] || fail "desktop entry: $desktop_output"
appstreamcli validate --no-net /usr/share/metainfo/example.taskeln.Orvalis.metainfo.xml >/dev/null \
  || fail "AppStream metadata"
/usr/bin/orvalis-devsim --help >/dev/null || fail "orvalis-devsim --help"

# The .orvalis file type: declared with its pattern, and opened by the program.
python3 - /usr/share/mime/packages/example.taskeln.Orvalis.xml <<'PY' || fail "MIME type definition"
import sys
import xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
types = ET.parse(sys.argv[1]).getroot().findall("m:mime-type", ns)
globs = [g.get("pattern") for t in types if t.get("type") == "application/x-orvalis-configuration"
         for g in t.findall("m:glob", ns)]
sys.exit(0 if globs == ["*.orvalis"] else 1)
PY
grep -qx 'MimeType=application/x-orvalis-configuration;' /usr/share/applications/example.taskeln.Orvalis.desktop \
  || fail "the desktop entry does not open .orvalis files"
grep -q '^Exec=orvalis %f$' /usr/share/applications/example.taskeln.Orvalis.desktop \
  || fail "the desktop entry does not pass the file to the program"

# orvalisctl: its help and manual page, no display libraries, and a real
# exchange with the installed simulator.
/usr/bin/orvalisctl --help | grep -q '^Usage: orvalisctl COMMAND' || fail "orvalisctl --help"
/usr/bin/orvalisctl get --help | grep -q '^Usage: orvalisctl get' || fail "orvalisctl get --help"
# Each program's manual page is what `man` finds for its name.
for page in orvalis orvalisctl orvalis-devsim orvalis-switcher; do
  man_output=$(MANWIDTH=80 man --warnings "$page" 2>&1) || fail "man $page: $man_output"
  grep -Eq "^ +$page +- " <<<"$man_output" || fail "man $page shows another page: $(head -n5 <<<"$man_output")"
done
if ldd /usr/bin/orvalisctl | grep -Eq 'libQt6(Gui|Widgets)'; then
  fail "orvalisctl links display libraries: $(ldd /usr/bin/orvalisctl | grep -Eo 'libQt6(Gui|Widgets)[^ ]*' | tr '\n' ' ')"
fi
/usr/bin/orvalis-devsim --baud 0 --link "$work/kb" --config 'Button1|ESC;Button2|;Button3|;Button4|;SCROLL_DIR=-1' \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/kb" ] && break; sleep 0.1; done
/usr/bin/orvalisctl export --port "$work/kb" "$work/kb.orvalis" || fail "orvalisctl export from the simulator"
grep -qx 'Button1|ESC' "$work/kb.orvalis" || fail "orvalisctl export wrote: $(cat "$work/kb.orvalis")"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" || true
sim_pid=""

# The installed program, started from its menu command, shows the consent dialog.
start_xvfb "$work" || fail "Xvfb did not start"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
# Started without a file, as from the menu: the launcher drops the %f.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/example.taskeln.Orvalis.desktop | sed 's/ %[fFuU]//g')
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

# The installed orvalisctl finds the sheet module in the program's private
# folder, and draws with no display.
sheet_dir=$(mktemp -d)
printf '%s\n' '# Orvalis configuration 1' 'Button1|ESC' 'Button2|Ctrl+c' 'Button3|' 'Button4|' 'SCROLL_DIR=1' \
  >"$sheet_dir/buttons.orvalis"
env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/orvalisctl sheet "$sheet_dir/buttons.orvalis" "$sheet_dir/sheet.pdf" \
  && pdftotext "$sheet_dir/sheet.pdf" - | grep -q 'Legends: 18 mm squares' || fail "orvalisctl sheet, installed"
rm -rf "$sheet_dir"

$sudo apt-get remove -y -qq orvalis >/dev/null
for f in /usr/bin/orvalis /usr/bin/orvalisctl /usr/bin/orvalis-switcher /usr/lib/orvalis/orvalis-switcher \
         /usr/share/man/man1/orvalisctl.1.gz \
         /usr/libexec/orvalis/orvalis-allow-device \
         /usr/share/man/man1/orvalis.1.gz /usr/share/mime/packages/example.taskeln.Orvalis.xml; do
  [ ! -e "$f" ] || fail "the package left $f behind"
done
echo "package: 1 passed, 0 failed"
