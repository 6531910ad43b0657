#!/usr/bin/env bash
# Runs a test program with a small file system of its own at $VELK_SMALL_DISK: a tmpfs of 48 MB
# in a mount namespace of the program's own, so that a full disk is real and touches nothing else.
set -euo pipefail
dir=$(mktemp -d /tmp/velk-small-disk.XXXXXX)
trap 'rmdir "$dir" 2>/dev/null || true' EXIT
as_user=()
[ "$(id -u)" -eq 0 ] || as_user=(-r)
VELK_SMALL_DISK=$dir unshare "${as_user[@]}" -m sh -c 'mount -t tmpfs -o size=48m velk-small-disk "$VELK_SMALL_DISK" && exec "$@"' sh "$@"
