#!/usr/bin/env bash
# Runs one command with a screen reader's view of the desktop: a private session bus and the
# accessibility bus with its registry, then stops them. Meant to run inside tests/x11/on_x.sh.
set -euo pipefail

# shellcheck source=tests/session.sh
. "$(dirname "$0")/../session.sh" atspi

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/address" >"$work/dbus.log" 2>&1 &
pids+=($!)
started "no session bus" "$work/dbus.log" 100 test -s "$work/address"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")

# The accessibility bus and its registry, as a desktop session starts them.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
started "no accessibility bus" "$work/atspi.log" 100 sh -c 'gdbus call --session --dest org.a11y.Bus \
  --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress | grep -q unix'

# A screen reader is running: programs expose their windows.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
"$@"
