# Sourced by the scripts that start a private piece of a desktop (tests/x11/on_x.sh,
# tests/atspi/on_atspi.sh, tests/wayland/on_wayland.sh): a work folder of their own, the processes
# they start in `pids`, all stopped and the folder removed on every way out, and a bounded wait.
# The argument names the work folder.

work=$(mktemp -d "${TMPDIR:-/tmp}/velk-$1-XXXXXX")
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

# A bounded wait for a piece just started: up to TENTHS tenths of a second for COMMAND to succeed;
# where it does not, says WHAT with the piece's LOG and ends the run.
#   started WHAT LOG TENTHS COMMAND...
started() {
  local what=$1 log=$2 tries=$3
  shift 3
  for ((n = 0; n < tries; n++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "$what"
  cat "$log"
  exit 1
}
