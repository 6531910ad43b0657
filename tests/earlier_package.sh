#!/usr/bin/env bash
# Makes a stand-in of the package an office already runs: velk 1.02, the one package that held
# every program before velkadm came apart. It lays out that release's files where it had them
# (the programs in /opt/velk, absolute links to them in /usr/bin, the entries, the menu, the start
# at log-on, the three conffiles under /etc/xdg, the manual pages, /usr/share/doc/velk), with the
# entries as they were then (no TryExec). Its programs are small scripts that say what they are,
# so that an upgrade that left one of them in place shows.
# Arguments: the build folder, the source folder, the .deb to write.
set -euo pipefail
build=$1
source=$2
out=$3
maintainer=$(sed -n 's/^VELK_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
data=$source/velkinst/data
root=$(mktemp -d)
chmod 0755 "$root"
trap 'rm -rf "$root"' EXIT
programs="velk velkcfg velkdb velkadm velkinst"

mkdir -p "$root/opt/velk" "$root/usr/bin"
for p in $programs; do
  printf '#!/bin/sh\necho "%s of the earlier package"\n' "$p" >"$root/opt/velk/$p"
  chmod 0755 "$root/opt/velk/$p"
  ln -s "/opt/velk/$p" "$root/usr/bin/$p"
done
install -m 0644 "$data/velk.svg" "$root/opt/velk/velk.svg"
# The entries of that release: today's less the TryExec line they gained since.
entry() { install -d "$root/$(dirname "$2")" && grep -v '^TryExec=' "$data/$1" >"$root/$2" && chmod 0644 "$root/$2"; }
entry velk.desktop usr/share/applications/velk.desktop
entry velkcfg.desktop usr/share/applications/velkcfg.desktop
entry velk-autostart.desktop etc/xdg/autostart/velk.desktop
install -D -m 0644 "$data/velk-system.directory" "$root/usr/share/desktop-directories/velk-system.directory"
install -D -m 0644 "$data/velk-system.menu" "$root/etc/xdg/menus/applications-merged/velk-system.menu"
install -D -m 0644 "$data/velk-system.menu" "$root/etc/xdg/menus/xfce-applications-merged/velk-system.menu"
install -d "$root/usr/share/man/man1"
for p in $programs; do
  printf '.TH %s 1\n.SH NAME\n%s \\- of the earlier package\n' "${p^^}" "$p" | gzip -9n >"$root/usr/share/man/man1/$p.1.gz"
done
for size in 16 22 24 32 48 64 128 256; do
  install -D -m 0644 "$build/packaging/files/icons/velk-$size.png" "$root/usr/share/icons/hicolor/${size}x${size}/apps/velk.png"
done
install -D -m 0644 "$data/velk.svg" "$root/usr/share/icons/hicolor/scalable/apps/velk.svg"
install -d "$root/usr/share/doc/velk" "$root/usr/share/lintian/overrides"
printf 'velk (1.02) unstable; urgency=medium\n\n  * The earlier package.\n\n -- %s  Fri, 18 Dec 2026 12:00:00 +0000\n' \
  "$maintainer" | gzip -9n >"$root/usr/share/doc/velk/changelog.gz"
install -m 0644 "$source/packaging/copyright" "$root/usr/share/doc/velk/copyright"
echo 'velk: dir-or-file-in-opt [opt/velk/]' >"$root/usr/share/lintian/overrides/velk"

mkdir -m 0755 "$root/DEBIAN"
(cd "$root" && find etc -type f | sed 's|^|/|' | sort >DEBIAN/conffiles)
(cd "$root" && find opt usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
cat >"$root/DEBIAN/control" <<CONTROL
Package: velk
Version: 1.02
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Section: misc
Priority: optional
Description: official documents exchanged within an organisation (内部velk系统)
 A stand-in of the one package velk 1.02, with that release's files.
CONTROL
chmod 0644 "$root/DEBIAN/"*
dpkg-deb --root-owner-group -Zgzip --build "$root" "$out" >/dev/null
