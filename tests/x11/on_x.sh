#!/usr/bin/env bash
# Runs one command on a private X server with a real window manager (openbox), then stops both.
# The display is chosen by the server (-displayfd), so parallel runs never collide.
set -euo pipefail

# shellcheck source=tests/session.sh
. "$(dirname "$0")/../session.sh" x

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
  3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
started "Xvfb did not start" "$work/xvfb.log" 100 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
started "openbox did not start" "$work/openbox.log" 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# A desktop of its own: no session bus of the caller, so no notification service leaks in.
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
