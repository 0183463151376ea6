#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs orvalis-devsim for real on a pseudo-terminal and checks what a client
# and a test harness can see: the answers, the report lines, the store, the
# link, the pacing and every fault mode. Takes well under 20 seconds.
#
#   tools/devsim/selftest.sh path/to/orvalis-devsim
#
# Exits 0 if everything holds, 1 if something does not, 2 on bad usage.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/orvalis-devsim" >&2
  exit 2
fi
exec python3 "$(dirname "${BASH_SOURCE[0]}")/selftest.py" "$1"
