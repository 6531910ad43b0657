#!/usr/bin/env bash
# Runs one command in a Wayland session of its own: a headless sway (a tiling compositor), then
# stops it. sway refuses to run as root, so under root (as in CI) it runs as nobody and root, which
# may open any socket, is its client.
set -euo pipefail

# shellcheck source=tests/session.sh
. "$(dirname "$0")/../session.sh" wl
chmod 755 "$work" # sway's own user reads its config and runtime folder below it

mkdir -m 700 "$work/run"
cat >"$work/config" <<CONFIG
output HEADLESS-1 resolution 1280x1024
xwayland disable
CONFIG
chmod 644 "$work/config"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/run"
  as=(runuser -u nobody --)
fi
"${as[@]}" env -i PATH=/usr/bin:/bin HOME="$work/run" XDG_RUNTIME_DIR="$work/run" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$work/config" >"$work/sway.log" 2>&1 &
pids+=($!)
started "sway did not start" "$work/sway.log" 150 sh -c "ls '$work'/run/sway-ipc.*.sock && test -S '$work/run/wayland-1'"
SWAYSOCK=$(ls "$work"/run/sway-ipc.*.sock)
export SWAYSOCK
started "sway does not answer" "$work/sway.log" 100 swaymsg -t get_outputs

# A session of its own: no X server, no session bus of the caller.
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
export WAYLAND_DISPLAY="$work/run/wayland-1" QT_QPA_PLATFORM=wayland
"$@"
