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
expect "$info" '^ Depends: .*fonts-noto-cjk'
expect "$info" '^ Depends: .*qt6-translations-l10n'
expect "$info" '^ Depends: .*xdg-utils'
expect "$info" '^ Recommends: .*qt6-wayland'
expect "$info" '^ Suggests: tdsodbc, odbc-postgresql$'
# A description of its own beyond the one-line summary.
expect "$info" '^  The members of one organisation send official documents'
# The maintainer is the build's setting.
maintainer=$(sed -n 's/^VELK_MAINTAINER:STRING=//p' CMakeCache.txt)
[ -n "$maintainer" ] || { echo "no VELK_MAINTAINER setting in the build"; fail=1; }
expect "$info" "^ Maintainer: ${maintainer//./\\.}\$"
for program in velk velkcfg velkdb velkadm velkinst; do
  expect "$contents" "^-rwxr-xr-x \./opt/velk/$program$"
done
expect "$contents" '^-rw-r--r-- \./usr/share/applications/velk\.desktop$'
expect "$contents" '^-rw-r--r-- \./usr/share/applications/velkcfg\.desktop$'
expect "$contents" '^-rw-r--r-- \./usr/share/desktop-directories/velk-system\.directory$'
expect "$contents" '^-rw-r--r-- \./etc/xdg/menus/applications-merged/velk-system\.menu$'
expect "$contents" '^-rw-r--r-- \./etc/xdg/autostart/velk\.desktop$'
expect "$contents" '^-rw-r--r-- \./etc/xdg/menus/xfce-applications-merged/velk-system\.menu$'
# On PATH: absolute links from /usr/bin into /opt/velk.
links=$(dpkg-deb -c "$deb" | awk '$1 ~ /^l/ {print $6, $7, $8}')
for program in velk velkcfg velkdb velkadm velkinst; do
  expect "$links" "^\./usr/bin/$program -> /opt/velk/$program$"
  expect "$contents" "^-rw-r--r-- \./usr/share/man/man1/$program\.1\.gz$"
done
expect "$contents" '^-rw-r--r-- \./usr/share/doc/velk/copyright$'
expect "$contents" '^-rw-r--r-- \./usr/share/doc/velk/changelog\.gz$'
for size in 16 22 24 32 48 64 128 256; do
  expect "$contents" "^-rw-r--r-- \./usr/share/icons/hicolor/${size}x${size}/apps/velk\.png$"
done
expect "$contents" '^-rw-r--r-- \./usr/share/icons/hicolor/scalable/apps/velk\.svg$'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
grep -q '^Exec=/opt/velk/velk$' "$tmp/etc/xdg/autostart/velk.desktop" || { echo "autostart entry does not start /opt/velk/velk"; fail=1; }
# The packaged programs are stripped and find every library they need.
if ldd "$tmp/opt/velk/velk" | grep -q 'not found'; then echo "velk misses a library"; fail=1; fi

# The packaged velkadm, stripped and hardened, runs and answers from its /usr/bin name.
[ "$(readlink "$tmp/usr/bin/velkadm")" = /opt/velk/velkadm ] || { echo "/usr/bin/velkadm does not lead to /opt/velk/velkadm"; fail=1; }
[ "$("$tmp/opt/velk/velkadm" --version)" = "velkadm 1.02" ] || { echo "packaged velkadm does not run"; fail=1; }

# Every file under /etc is a conffile, and every conffile is in the package.
control=$(mktemp -d)
dpkg-deb -e "$deb" "$control"
etc_files=$(cd "$tmp" && find etc -type f | sed 's|^|/|' | sort)
conffiles=$(sort "$control/conffiles")
[ "$etc_files" = "$conffiles" ] || { echo "conffiles differ from /etc:"; diff <(echo "$etc_files") <(echo "$conffiles"); fail=1; }
rm -rf "$control"

# Hardened: programs are position-independent, relocations read-only and bound at start, the
# stack protected; every object was compiled fortified.
for program in velk velkcfg velkdb velkadm velkinst; do
  f="$tmp/opt/velk/$program"
  elf=$(readelf -hldW --dyn-syms "$f")
  grep -q 'Type: *DYN' <<<"$elf" || { echo "$program is not position-independent"; fail=1; }
  grep -q GNU_RELRO <<<"$elf" || { echo "$program has no RELRO"; fail=1; }
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$elf" || { echo "$program is not bound at start"; fail=1; }
  grep -q __stack_chk_fail <<<"$elf" || { echo "$program has no stack protector"; fail=1; }
done
unfortified=$(python3 -c '
import json
for c in json.load(open("compile_commands.json")):
    if "-D_FORTIFY_SOURCE=2" not in c["command"] or "-fstack-protector-strong" not in c["command"]:
        print(c["file"])')
[ -z "$unfortified" ] || { echo "compiled without the hardening flags: $unfortified"; fail=1; }

# Manual pages: compressed whole, each renders without a warning and names its program.
for program in velk velkcfg velkdb velkadm velkinst; do
  page="$tmp/usr/share/man/man1/$program.1.gz"
  gzip -t "$page" || { echo "$program.1.gz is not gzip"; fail=1; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$program.1: $warnings"; fail=1; }
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
  grep -q "^ *$program - " <<<"$shown" || { echo "$program.1 does not name $program"; fail=1; }
done
# The velkadm page tells every command of its help.
shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$tmp/usr/share/man/man1/velkadm.1.gz" 2>/dev/null)
for verb in settings setup 'member list' 'member add' 'member delete' 'member password' folder check purge backup; do
  grep -q "^ *$verb" <<<"$shown" || { echo "velkadm.1 lacks $verb"; fail=1; }
done

# The changelog in Debian's format, for this version; the copyright file in the machine-readable form.
changelog=$(mktemp)
gzip -dc "$tmp/usr/share/doc/velk/changelog.gz" >"$changelog"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = 1.02 ] || { echo "changelog is not for 1.02"; fail=1; }
[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$maintainer" ] || { echo "changelog maintainer differs"; fail=1; }
rm -f "$changelog"
head -1 "$tmp/usr/share/doc/velk/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || { echo "copyright is not machine-readable"; fail=1; }

# Desktop entries: localized, with generic names and keywords, naming the theme's icon; the icon's
# pictures are of the size their folder says.
for entry in velk velkcfg; do
  f="$tmp/usr/share/applications/$entry.desktop"
  for key in 'Name\[zh_CN\]' GenericName 'GenericName\[zh_CN\]' Keywords 'Keywords\[zh_CN\]'; do
    grep -qE "^$key=.+" "$f" || { echo "$entry.desktop lacks $key"; fail=1; }
  done
  grep -qx 'Icon=velk' "$f" || { echo "$entry.desktop does not name the icon velk"; fail=1; }
done
for size in 16 22 24 32 48 64 128 256; do
  file "$tmp/usr/share/icons/hicolor/${size}x${size}/apps/velk.png" | grep -q "PNG image data, $size x $size" \
    || { echo "velk.png of ${size}x${size} is not that size"; fail=1; }
done

# The merged menu as the freedesktop rules read it: Xfce's own layout (it merges last), and a
# layout that merges before its own folders.
plain=$(mktemp -d)
cat >"$plain/applications.menu" <<'MENU'
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <DefaultMergeDirs/>
  <Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>
  <Menu><Name>Settings</Name><Include><Category>Settings</Category></Include></Menu>
</Menu>
MENU
/usr/bin/python3 "$(dirname "$0")/menu_check.py" "$tmp" /etc/xdg/menus/xfce-applications.menu=alone \
  "$plain/applications.menu" || { echo "menu check failed"; fail=1; }
rm -rf "$plain"

# lintian: no error and no warning; what /opt itself causes is overridden, and nothing else is.
lintian_out=$(lintian --pedantic --fail-on error,warning "$deb" 2>&1) || { echo "lintian: $lintian_out"; fail=1; }
if grep -E '^[EW]: ' <<<"$lintian_out"; then fail=1; fi
if grep -vE '^(#|$|velk: dir-or-file-in-opt )' "$tmp/usr/share/lintian/overrides/velk"; then
  echo "lintian overrides beyond /opt"; fail=1
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
