#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a virtual X display, with what it has mapped read from
# /proc/PID/maps. A run that never posts (no consent; consent but no API
# secret) maps no Qt Network, OpenSSL or Kerberos library and no transport
# module, neither in the consent dialog nor in the window, and ends at once
# after Ctrl+Q. A run that posts maps the transport module from the program's
# own folder. Its posts go to a local proxy that never answers (the only
# place they can go: the proxy is named for HTTPS, and nothing else is
# reachable), which sees them name the service's host; after Ctrl+Q the
# process ends within the bound although neither the start nor the close
# event is ever answered.
#
# Usage: test_program_network.sh PROGRAM PYTHON LATEST_EXIT_MS PROMPT_EXIT_MS
set -euo pipefail
here=$(dirname "$0")
source "$here/../../scripts/xsession.sh"

program=$1
python=$2
# The module is looked for beside the program, wherever that is installed.
module="$(dirname "$(readlink -f "$program")")/orvalis-transport.so"
latest_exit_ms=$3
prompt_exit_ms=$4

work=$(mktemp -d)
XVFB_PID=""
app_pid=""
proxy_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*/out.log; do
    [ -f "$log" ] && sed "s|^|  program ($(basename "$(dirname "$log")")): |" "$log" >&2
  done
  print_xvfb_log "$work/xvfb.log"
  exit 1
}

# What the process has mapped of the libraries that only posting may bring.
network_libraries() {
  grep -oE '[^/ ]*(libQt6Network|libssl|libcrypto|libgssapi|libkrb5|orvalis-transport)[^ ]*' "/proc/$1/maps" \
    | sort -u | tr '\n' ' ' || true
}

requests_seen() {
  tail -n +2 "$work/proxy.out" | wc -l
}

# Milliseconds, without starting a process.
now_ms() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((now / 1000))
}

"$python" "$here/silent_proxy.py" >"$work/proxy.out" &
proxy_pid=$!
for _ in $(seq 100); do
  [ -s "$work/proxy.out" ] && break
  sleep 0.05
done
proxy_port=$(head -n1 "$work/proxy.out")
[ -n "$proxy_port" ] || fail "the proxy did not start"

start_xvfb "$work" || fail "Xvfb did not start"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
export ORVALIS_EXTRA_PORTS=""
export GOOGLE_ANALYTICS_ID=G-MAPS000001
unset no_proxy NO_PROXY all_proxy ALL_PROXY http_proxy HTTP_PROXY
export https_proxy="http://127.0.0.1:$proxy_port" HTTPS_PROXY="http://127.0.0.1:$proxy_port"

# run NAME STORED_CONSENT SECRET POSTS: one run of the program, its consent
# dialog passed with Return (OK, with the box as stored), closed with Ctrl+Q.
run() {
  local name=$1 stored=$2 secret=$3 posts=$4 dir="$work/$1"
  mkdir -p "$dir/config/Taskeln"
  [ "$stored" = yes ] && printf '[General]\nanalytics_consent=true\n' >"$dir/config/Taskeln/Orvalis.conf"
  local before
  before=$(requests_seen)

  (cd "$dir" && XDG_CONFIG_HOME="$dir/config" GOOGLE_ANALYTICS_API_SECRET="$secret" exec "$program") \
    >"$dir/out.log" 2>&1 &
  app_pid=$!
  local dialog window loaded
  dialog=$(wait_for_window "Privacy & Analytics" 30 "$app_pid") || fail "$name: no consent dialog"
  loaded=$(network_libraries "$app_pid")
  [ -z "$loaded" ] || fail "$name: in the consent dialog the program has mapped $loaded"

  xdotool windowfocus --sync "$dialog" key Return
  window=$(wait_for_window "Orvalis - Configuration" 30 "$app_pid") || fail "$name: no configuration window"
  if [ "$posts" = yes ]; then
    for _ in $(seq 300); do
      [ "$(requests_seen)" -gt "$before" ] && break
      sleep 0.05
    done
    [ "$(requests_seen)" -eq $((before + 1)) ] || fail "$name: the start was not posted once"
    [ "$(tail -n1 "$work/proxy.out")" = "CONNECT www.google-analytics.com:443 HTTP/1.1" ] \
      || fail "$name: the post asked the proxy for: $(tail -n1 "$work/proxy.out")"
    loaded=$(network_libraries "$app_pid")
    grep -qF " $module" "/proc/$app_pid/maps" && [[ "$loaded" == *libQt6Network* ]] \
      || fail "$name: after posting, the program has mapped only: $loaded (no $module)"
  else
    sleep 0.5
    loaded=$(network_libraries "$app_pid")
    [ -z "$loaded" ] || fail "$name: in the window the program has mapped $loaded"
  fi

  xdotool windowfocus --sync "$window"
  local started elapsed
  started=$(now_ms)
  xdotool key ctrl+q
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $(($(now_ms) - started)) -lt 10000 ] || fail "$name: the program did not end within 10 s of Ctrl+Q"
    sleep 0.01
  done
  elapsed=$(($(now_ms) - started))
  set +e
  wait "$app_pid"
  local rc=$?
  set -e
  app_pid=""
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc"

  if [ "$posts" = yes ]; then
    # The close event waits behind the start on the one connection that the
    # client opens while it cannot yet tell whether the service speaks HTTP/2.
    [ "$(requests_seen)" -eq $((before + 1)) ] || fail "$name: more than one connection to the proxy"
    [ "$elapsed" -lt "$latest_exit_ms" ] || fail "$name: ended $elapsed ms after Ctrl+Q, the bound is $latest_exit_ms"
  else
    [ "$(requests_seen)" -eq "$before" ] || fail "$name: something was posted"
    [ "$elapsed" -lt "$prompt_exit_ms" ] || fail "$name: ended $elapsed ms after Ctrl+Q, not at once"
  fi
  echo "$name: ended $elapsed ms after Ctrl+Q; network libraries mapped: ${loaded:-none}"
}

run no-consent no secret-for-maps no
run no-secret yes "" no
run posting yes secret-for-maps yes
echo "PASS: nothing network-related is mapped without a post; the exit stays within its bounds"
