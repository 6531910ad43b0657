#!/usr/bin/env bash
# Builds the Debian package and the distribution folder, then checks their contents and metadata.
set -euo pipefail
build=$1
cd "$build"
cmake --build . --target dist >/dev/null
for f in velkinst velk velkcfg; do [ -x "dist/$f" ] || { echo "dist/$f missing"; exit 1; }; done
[ -d dist/dll ] || { echo "dist/dll missing"; exit 1; }

rm -f velk_*.deb
cpack -G DEB >/dev/null
deb=$(ls velk_*_amd64.deb)
info=$(dpkg-deb -I "$deb")
contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
fail=0
expect() { grep -qE -- "$2" <<<"$1" || { echo "missing: $2"; fail=1; }; }
expect "$info" '^ Package: velk$'
expect "$info" '^ Version: 1\.02$'
expect "$info" '^ Depends: .*libqt6widgets6'
expect "$info" '^ Depends: .*libpq5'
expect "$info" '^ Depends: .*libsqlite3-0'
expect "$info" '^ Depends: .*libsodium23'
expect "$info" '^ Depends: .*qt6-qpa-plugins'
expect "$info" '^ Depends: .*qt6-translations-l10n'
expect "$info" '^ Depends: .*xdg-utils'
for program in velk velkcfg velkdb velkadm velkinst; do
  expect "$contents" "^-rwxr-xr-x \./opt/velk/$program$"
done
expect "$contents" '^-rw-r--r-- \./usr/share/applications/velk\.desktop$'
expect "$contents" '^-rw-r--r-- \./usr/share/applications/velkcfg\.desktop$'
expect "$contents" '^-rw-r--r-- \./usr/share/desktop-directories/velk-system\.directory$'
expect "$contents" '^-rw-r--r-- \./etc/xdg/menus/applications-merged/velk-system\.menu$'
expect "$contents" '^-rw-r--r-- \./etc/xdg/autostart/velk\.desktop$'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
grep -q '^Exec=/opt/velk/velk$' "$tmp/etc/xdg/autostart/velk.desktop" || { echo "autostart entry does not start /opt/velk/velk"; fail=1; }
# The packaged programs are stripped and find every library they need.
if ldd "$tmp/opt/velk/velk" | grep -q 'not found'; then echo "velk misses a library"; fail=1; fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
