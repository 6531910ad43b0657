#!/usr/bin/env bash
# Runs one command with a screen reader's view of the desktop: a private session bus and the
# accessibility bus with its registry, then stops them. Meant to run inside tests/x11/on_x.sh.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/velk-atspi-XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {
  local tries=$1
  shift
  for ((n = 0; n < tries; n++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/address" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/address" || { echo "no session bus"; cat "$work/dbus.log"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")

# The accessibility bus and its registry, as a desktop session starts them.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
wait_for 100 sh -c 'gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress | grep -q unix' ||
  { echo "no accessibility bus"; cat "$work/atspi.log"; exit 1; }

# A screen reader is running: programs expose their windows.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
"$@"
