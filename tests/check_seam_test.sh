#!/usr/bin/env bash
# scripts/check-seam refuses each kind of upward include and an OS header outside src/os, and
# passes a tree whose includes point down.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

run() {  # run <expected status> <file> <include line>
  rm -rf "$tree/src"
  mkdir -p "$tree/src/$(dirname "$2")"
  printf '%s\n' "$3" >"$tree/src/$2"
  local status=0
  "$check" "$tree" >/dev/null 2>&1 || status=$?
  if [ "$status" -ne "$1" ]; then
    echo "check-seam gave $status, not $1, for $2: $3" >&2
    exit 1
  fi
}

run 1 os/posix/clock.cpp '#include "common/time_stamp.h"'
run 1 common/print.cpp '#include "cw2/packet.h"'
run 1 cw2/xcast.cpp '#include "commands/sync_command.h"'
run 1 commands/sync_command.cpp '  #  include "app/check_settings.h"'
run 1 common/print.cpp '#include <unistd.h>'
run 0 app/run_program.cpp '#include "commands/sync_command.h"'
run 0 cw2/xcast.cpp '#include "clock/critical_timing.h"'
run 0 os/posix/clock.cpp '#include <unistd.h>'
echo "check-seam refuses upward includes"
