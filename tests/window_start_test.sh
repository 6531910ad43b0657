#!/usr/bin/env bash
# The window programs answer --help and --version before they need a display, and without one
# end with one line on standard error and status 1, never with Qt's abort.
# Arguments: the build folder; or a root and "installed" (the programs started from its /usr/bin) or
# "extracted" (a package's files, the programs in its /opt/velk).
set -uo pipefail
where=$1
fail=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
program_path() {
  case ${2:-} in
    installed) echo "$where/usr/bin/$1" ;;
    extracted) echo "$where/opt/velk/$1" ;;
    *) echo "$where/$1/$1" ;;
  esac
}
# Runs a program with at most the given environment, bounded in time; sets rc, stdout in $out.
run() {
  local env_args=() program=$1; shift
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do env_args+=("$1"); shift; done
  timeout 20 env -i PATH=/usr/bin:/bin HOME="${HOME:-/root}" LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$runtime" \
    "${env_args[@]}" "$program" "$@" >"$out" 2>"$err"
  rc=$?
}
runtime=$(mktemp -d)
chmod 700 "$runtime"
for name in velk velkcfg velkdb velkinst; do
  p=$(program_path $name "${2:-}")
  for option in --version -v; do
    run "$p" "$option"
    [ $rc -eq 0 ] || { echo "$name $option: status $rc"; fail=1; }
    [ "$(cat "$out")" = "$name 1.02" ] || { echo "$name $option printed: $(cat "$out")"; fail=1; }
    [ -s "$err" ] && { echo "$name $option wrote to stderr: $(cat "$err")"; fail=1; }
  done
  for option in --help -h; do
    run "$p" "$option"
    [ $rc -eq 0 ] || { echo "$name $option: status $rc"; fail=1; }
    head -1 "$out" | grep -qx "用法: $name \[选项\]" || { echo "$name $option: no usage line"; fail=1; }
    grep -q -- '--version' "$out" || { echo "$name $option does not name --version"; fail=1; }
    [ -s "$err" ] && { echo "$name $option wrote to stderr: $(cat "$err")"; fail=1; }
  done
  # With a display at hand the options still only answer: the program does not start.
  run "$p" QT_QPA_PLATFORM=offscreen --version
  { [ $rc -eq 0 ] && [ "$(cat "$out")" = "$name 1.02" ]; } || { echo "$name --version with a display: status $rc"; fail=1; }
  # No display: none named, one named that is not there, a platform that cannot start.
  for case in "" "DISPLAY=:97" "WAYLAND_DISPLAY=wayland-97" "QT_QPA_PLATFORM=nosuchplatform"; do
    run "$p" $case
    [ $rc -eq 1 ] || { echo "$name without a display ($case): status $rc"; fail=1; }
    [ "$(wc -l <"$err")" -eq 1 ] || { echo "$name without a display ($case): stderr is not one line:"; cat "$err"; fail=1; }
    grep -q "^$name: 需要图形会话" "$err" || { echo "$name without a display ($case) said: $(cat "$err")"; fail=1; }
    [ -s "$out" ] && { echo "$name without a display ($case) wrote to stdout"; fail=1; }
  done
done
rm -rf "$runtime"
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
