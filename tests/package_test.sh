#!/usr/bin/env bash
# Builds the Debian packages (velkadm, velk and their -dbgsym) and the distribution folder, checks
# their contents and metadata as a Debian developer would, then installs, reinstalls, removes and
# purges them in a root of their own (tests/package_round.sh).
# Arguments: the build folder, the source folder.
set -euo pipefail
build=$1
source=$2
cd "$build"
cmake --build . --target dist >/dev/null
for f in velkinst velk velkcfg; do [ -x "dist/$f" ] || { echo "dist/$f missing"; exit 1; }; done
[ -d dist/dll ] || { echo "dist/dll missing"; exit 1; }

fail=0
expect() { grep -qE -- "$2" <<<"$1" || { echo "missing: $2"; fail=1; }; }
refuse() { if grep -qE -- "$2" <<<"$1"; then echo "unexpected: $2"; fail=1; fi; }

# The packages are made where /opt/velk holds a big program of this machine's own, which must not
# count into their Installed-Size. In a mount namespace of its own that /opt is a fresh one, so
# this machine's /opt is never touched; without one, a /opt/velk made here for the while, only
# where there is none.
rm -f velk_*.deb velkadm_*.deb ./*.ddeb
make_packages='mkdir -p /opt/velk && head -c 20000000 /dev/zero >/opt/velk/velk && cp /opt/velk/velk /opt/velk/velkadm &&
  for p in velkcfg velkdb velkinst; do ln -sf velk /opt/velk/$p; done && cpack -G DEB >cpack.log 2>&1'
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  unshare --mount --fork sh -c "mount -t tmpfs tmpfs /opt && $make_packages"
elif [ ! -e /opt/velk ] && [ -w /opt ]; then
  trap 'rm -rf /opt/velk' EXIT
  sh -c "$make_packages"
  rm -rf /opt/velk
  trap - EXIT
else
  echo "note: /opt/velk exists here and no mount namespace is to be had; Installed-Size is checked against it as it is"
  cpack -G DEB >cpack.log 2>&1
fi
# The program is 1.02; the packages are its second Debian revision, the one that split velk in two.
admin=velkadm_1.02-2_amd64.deb
windows=velk_1.02-2_amd64.deb
for deb in $admin $windows velkadm-dbgsym_1.02-2_amd64.ddeb velk-dbgsym_1.02-2_amd64.ddeb; do
  [ -f "$deb" ] || { echo "$deb not built"; cat cpack.log; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/admin" "$tmp/windows" "$tmp/all" "$tmp/control-admin" "$tmp/control-windows"
dpkg-deb -x $admin "$tmp/admin"
dpkg-deb -x $windows "$tmp/windows"
dpkg-deb -x $admin "$tmp/all"
dpkg-deb -x $windows "$tmp/all"
dpkg-deb -e $admin "$tmp/control-admin"
dpkg-deb -e $windows "$tmp/control-windows"
admin_info=$(dpkg-deb -I $admin)
windows_info=$(dpkg-deb -I $windows)
admin_files=$(dpkg-deb -c $admin | awk '{print $1, $6}')
windows_files=$(dpkg-deb -c $windows | awk '{print $1, $6}')
maintainer=$(sed -n 's/^VELK_MAINTAINER:STRING=//p' CMakeCache.txt)
[ -n "$maintainer" ] || { echo "no VELK_MAINTAINER setting in the build"; fail=1; }

# velkadm: the terminal administration, with nothing of the windows.
expect "$admin_info" '^ Package: velkadm$'
expect "$admin_info" '^ Version: 1\.02-2$'
expect "$admin_info" "^ Maintainer: ${maintainer//./\\.}\$"
for lib in libqt6core6 libpq5 libsqlite3-0 libsodium23 libodbc2 qt6-translations-l10n; do
  expect "$admin_info" "^ Depends: .*$lib"
done
for windowing in libqt6gui6 libqt6widgets6 fonts- qt6-qpa-plugins xdg-utils 'velk( |,|$)'; do
  refuse "$(grep '^ Depends:' <<<"$admin_info")" "$windowing"
done
expect "$admin_info" '^ Suggests: tdsodbc, odbc-postgresql$'
# velk 1.02 held velkadm's files: velkadm takes them over and brings that velk to this revision.
expect "$admin_info" '^ Breaks: velk \(<< 1\.02-2\)$'
expect "$admin_info" '^ Replaces: velk \(<< 1\.02-2\)$'
expect "$admin_info" '^ Description: administration of the velk document exchange from a terminal$'
expect "$admin_info" '^  This package holds velkadm'
expect "$admin_files" '^-rwxr-xr-x \./opt/velk/velkadm$'
expect "$admin_files" '^-rwxr-xr-x \./usr/bin/velkadm$'
for program in velk velkcfg velkdb velkinst; do
  refuse "$admin_files" "/$program(\.1\.gz)?$"
done
refuse "$admin_files" '\.desktop$|/etc/|/icons/|/metainfo/'

# velk: the windows, over velkadm of the same build.
expect "$windows_info" '^ Package: velk$'
expect "$windows_info" '^ Version: 1\.02-2$'
expect "$windows_info" "^ Maintainer: ${maintainer//./\\.}\$"
for dep in 'velkadm \(= 1\.02-2\)' libqt6widgets6 libpq5 libsqlite3-0 libsodium23 qt6-qpa-plugins fonts-noto-cjk \
  qt6-translations-l10n xdg-utils; do
  expect "$windows_info" "^ Depends: .*$dep"
done
expect "$windows_info" '^ Suggests: tdsodbc, odbc-postgresql$'
expect "$windows_info" '^ Recommends: .*qt6-wayland'
refuse "$windows_info" '^ (Breaks|Replaces|Conflicts):'
expect "$windows_info" '^  The members of one organisation send official documents'
for program in velk velkcfg velkdb velkinst; do
  expect "$windows_files" "^-rwxr-xr-x \./opt/velk/$program$"
  expect "$windows_files" "^-rwxr-xr-x \./usr/bin/$program$"
done
refuse "$windows_files" 'velkadm'
expect "$windows_files" '^-rw-r--r-- \./usr/share/applications/velk\.desktop$'
expect "$windows_files" '^-rw-r--r-- \./usr/share/applications/velkcfg\.desktop$'
expect "$windows_files" '^-rw-r--r-- \./usr/share/desktop-directories/velk-system\.directory$'
expect "$windows_files" '^-rw-r--r-- \./etc/xdg/menus/applications-merged/velk-system\.menu$'
expect "$windows_files" '^-rw-r--r-- \./etc/xdg/menus/xfce-applications-merged/velk-system\.menu$'
expect "$windows_files" '^-rw-r--r-- \./etc/xdg/autostart/velk\.desktop$'
expect "$windows_files" '^-rw-r--r-- \./usr/share/metainfo/org\.example\.velk\.metainfo\.xml$'
for size in 16 22 24 32 48 64 128 256; do
  expect "$windows_files" "^-rw-r--r-- \./usr/share/icons/hicolor/${size}x${size}/apps/velk\.png$"
  file "$tmp/windows/usr/share/icons/hicolor/${size}x${size}/apps/velk.png" | grep -q "PNG image data, $size x $size" \
    || { echo "velk.png of ${size}x${size} is not that size"; fail=1; }
done
expect "$windows_files" '^-rw-r--r-- \./usr/share/icons/hicolor/scalable/apps/velk\.svg$'

# Installed-Size is what the package's own files take, whatever the building machine holds where
# the programs go: CPack counts their bytes and, for each folder, the size the building machine's
# file system gives a folder (at most 4 KiB here), in KiB rounded up.
for deb in $admin $windows; do
  declared=$(dpkg-deb -f "$deb" Installed-Size)
  read -r files folders < <(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ {s += $3} $1 ~ /^d/ {d++} END {print s, d}')
  least=$(((files + 1023) / 1024))
  [ "$declared" -ge "$least" ] && [ "$declared" -le $((least + 4 * folders)) ] \
    || { echo "$deb: Installed-Size $declared KiB, its files $least KiB in $folders folders"; fail=1; }
done

# On PATH: /usr/bin starts each program in /opt/velk, and the packaged programs run from there.
for program in velk velkcfg velkdb velkadm velkinst; do
  grep -qx "exec /opt/velk/$program \"\$@\"" "$tmp/all/usr/bin/$program" || { echo "/usr/bin/$program does not start /opt/velk/$program"; fail=1; }
  sh -n "$tmp/all/usr/bin/$program" || fail=1
done
[ "$("$tmp/all/opt/velk/velkadm" --version)" = "velkadm 1.02" ] || { echo "packaged velkadm does not run"; fail=1; }
if ldd "$tmp/all/opt/velk/velk" | grep -q 'not found'; then echo "velk misses a library"; fail=1; fi
"$source/tests/window_start_test.sh" "$tmp/all" extracted >"$tmp/window.log" 2>&1 || { cat "$tmp/window.log"; fail=1; }

# Every file under /etc is a conffile, and every conffile is in the package; velkadm has none.
etc_files=$(cd "$tmp/windows" && find etc -type f | sed 's|^|/|' | sort)
[ "$etc_files" = "$(sort "$tmp/control-windows/conffiles")" ] || { echo "conffiles differ from /etc"; fail=1; }
[ ! -e "$tmp/admin/etc" ] || { echo "velkadm has files under /etc"; fail=1; }
sh -n "$tmp/control-windows/preinst" || { echo "preinst is no shell script"; fail=1; }

# Desktop entries: valid, localized, naming the theme's icon, and hidden once their program is gone
# (TryExec naming the program that Exec starts) — the autostart entry, a conffile, stays after remove.
for f in usr/share/applications/velk.desktop usr/share/applications/velkcfg.desktop etc/xdg/autostart/velk.desktop \
  usr/share/desktop-directories/velk-system.directory; do
  out=$(desktop-file-validate "$tmp/windows/$f" 2>&1) || { echo "$f: $out"; fail=1; }
  [ -z "$out" ] || { echo "$f: $out"; fail=1; }
done
for f in usr/share/applications/velk.desktop usr/share/applications/velkcfg.desktop etc/xdg/autostart/velk.desktop; do
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$tmp/windows/$f")
  tryexec=$(sed -n 's/^TryExec=//p' "$tmp/windows/$f")
  [ -n "$tryexec" ] && [ "$tryexec" = "$exec_program" ] || { echo "$f: TryExec '$tryexec' is not the program '$exec_program'"; fail=1; }
  [ -x "$tmp/windows$tryexec" ] || { echo "$f: TryExec names $tryexec, which the package does not hold"; fail=1; }
done
for entry in velk velkcfg; do
  f="$tmp/windows/usr/share/applications/$entry.desktop"
  for key in 'Name\[zh_CN\]' GenericName 'GenericName\[zh_CN\]' Keywords 'Keywords\[zh_CN\]'; do
    grep -qE "^$key=.+" "$f" || { echo "$entry.desktop lacks $key"; fail=1; }
  done
  grep -qx 'Icon=velk' "$f" || { echo "$entry.desktop does not name the icon velk"; fail=1; }
done

# AppStream: the metainfo as appstreamcli validates it, alone and with the desktop entry it launches.
metainfo="$tmp/windows/usr/share/metainfo/org.example.velk.metainfo.xml"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || { echo "appstreamcli: $out"; fail=1; }
out=$(appstreamcli validate-tree --no-net "$tmp/windows" 2>&1) || { echo "appstreamcli validate-tree: $out"; fail=1; }
python3 - "$metainfo" "$tmp/windows" <<'PY' || fail=1
import sys, xml.etree.ElementTree as ET
root, tree = ET.parse(sys.argv[1]).getroot(), sys.argv[2]
lang = "{http://www.w3.org/XML/1998/namespace}lang"
ok = True
for tag in ("name", "summary"):
    langs = {e.get(lang) for e in root.findall(tag)}
    if not {None, "zh-CN"} <= langs:
        print(f"metainfo: {tag} not in English and Chinese: {langs}"); ok = False
launch = root.find("launchable")
import os
if launch is None or not os.path.isfile(f"{tree}/usr/share/applications/{launch.text}"):
    print("metainfo: no launchable desktop entry in the package"); ok = False
if root.find("screenshots/screenshot/image") is None:
    print("metainfo: no screenshot"); ok = False
if root.find("content_rating") is None:
    print("metainfo: no content rating"); ok = False
sys.exit(0 if ok else 1)
PY

# Manual pages, English and Chinese: every page compressed whole, rendering without a warning and
# naming itself where mandb reads it; every program and every command of velkadm's help has both.
pages=$(cd "$tmp/all/usr/share/man" && find . -name '*.gz' | sed 's|^\./||' | sort)
for page in $pages; do
  f="$tmp/all/usr/share/man/$page"
  gzip -t "$f" || { echo "$page is not gzip"; fail=1; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$f" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; fail=1; }
  name=$(basename "$page" .gz)
  name=${name%.[0-9]}
  lexgrog "$f" | grep -q ": \"$name - " || { echo "$page does not name $name"; fail=1; }
done
verbs=$("$tmp/all/opt/velk/velkadm" --help | awk '/^命令:/ {on = 1; next} on && /^$/ {exit}
  on { n = ""; for (i = 1; i <= NF && $i ~ /^[a-z][a-z-]*$/; i++) n = n (n ? "-" : "") $i; print n }')
[ "$(wc -l <<<"$verbs")" -ge 10 ] || { echo "velkadm's help lists too few commands: $verbs"; fail=1; }
for dir in man1 zh_CN/man1; do
  for page in velk velkcfg velkdb velkinst velkadm $(sed 's/^/velkadm-/' <<<"$verbs"); do
    grep -qx "$dir/$page.1.gz" <<<"$pages" || { echo "no $dir/$page.1.gz"; fail=1; }
  done
done
for page in $pages; do
  case $page in
    */velkadm*|*/velk.conf.*) grep -q "/usr/share/man/$page$" <<<"$admin_files" || { echo "$page is not in velkadm"; fail=1; } ;;
    *) grep -q "/usr/share/man/$page$" <<<"$windows_files" || { echo "$page is not in velk"; fail=1; } ;;
  esac
done
zh_shown=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -E UTF-8 -l "$tmp/all/usr/share/man/zh_CN/man1/velkadm.1.gz" 2>/dev/null)
expect "$zh_shown" '^名称$'
expect "$zh_shown" '在终端上管理公文交换系统'
# velk.conf(5) names every key that the programs read from their settings files, in both languages.
keys=$(grep -ohE '(value|rawValue\(key,) ?\(?QStringLiteral\("[A-Za-z]+"\)' \
  "$source/base/ProgramConfig.cpp" "$source/base/ConnectionSettings.cpp" | sed -E 's/.*"([A-Za-z]+)".*/\1/' | sort -u)
[ "$(wc -l <<<"$keys")" -ge 8 ] || { echo "too few settings keys found in the code: $keys"; fail=1; }
for dir in man5 zh_CN/man5; do
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$tmp/all/usr/share/man/$dir/velk.conf.5.gz" 2>/dev/null)
  for key in $keys; do
    grep -qE "^ +$key( |$)" <<<"$shown" || { echo "$dir/velk.conf.5 lacks the key $key"; fail=1; }
  done
done

# Bash completion where bash-completion looks for velkadm's.
expect "$admin_files" '^-rw-r--r-- \./usr/share/bash-completion/completions/velkadm$'
bash -n "$tmp/admin/usr/share/bash-completion/completions/velkadm" || fail=1
[ "$(pkg-config --variable=completionsdir bash-completion 2>/dev/null || echo /usr/share/bash-completion/completions)" = \
  /usr/share/bash-completion/completions ] || { echo "bash-completion looks elsewhere"; fail=1; }

# The administrator's documentation: the README and every document it links.
expect "$admin_files" '^-rw-r--r-- \./usr/share/doc/velkadm/copyright$'
expect "$admin_files" '^-rw-r--r-- \./usr/share/doc/velkadm/changelog\.Debian\.gz$'
expect "$windows_files" '^-rw-r--r-- \./usr/share/doc/velk/copyright$'
expect "$windows_files" '^-rw-r--r-- \./usr/share/doc/velk/changelog\.Debian\.gz$'
doc=$tmp/admin/usr/share/doc/velkadm
cmp -s "$doc/README.md" "$source/README.md" || { echo "README.md is not in /usr/share/doc/velkadm"; fail=1; }
links=$(grep -oE '\]\(docs/[^)#]+' "$source/README.md" | sed 's/^](//' | sort -u)
[ -n "$links" ] || { echo "the README links no document"; fail=1; }
for link in $links; do
  cmp -s "$doc/$link" "$source/$link" || { echo "/usr/share/doc/velkadm/$link is not $link"; fail=1; }
done

# The changelog in Debian's format, for this revision above the one package of 1.02; the copyright
# file in the machine-readable form.
for package in velkadm velk; do
  d=$tmp/all/usr/share/doc/$package
  gzip -dc "$d/changelog.Debian.gz" >"$tmp/changelog"
  [ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = 1.02-2 ] || { echo "$package: changelog is not for 1.02-2"; fail=1; }
  [ "$(dpkg-parsechangelog -l "$tmp/changelog" --offset 1 --count 1 -S Version)" = 1.02 ] \
    || { echo "$package: changelog has no entry for 1.02 before"; fail=1; }
  dpkg-parsechangelog -l "$tmp/changelog" -S Changes | grep -q 'velk 1\.02' \
    || { echo "$package: changelog does not say what became of velk 1.02"; fail=1; }
  [ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Maintainer)" = "$maintainer" ] || { echo "$package: changelog maintainer differs"; fail=1; }
  head -1 "$d/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "$package: copyright is not machine-readable"; fail=1; }
done

# Hardened, as hardening-check sees it: position-independent, read-only relocations bound at start,
# the stack protected, fortified functions in use. Control flow protection is left out: Debian 12's
# own start files (Scrt1.o, crti.o, crtn.o) carry no IBT/SHSTK mark, so no program linked there has
# it (/bin/ls neither); the programs' own objects are compiled with -fcf-protection.
for program in velk velkcfg velkdb velkadm velkinst; do
  out=$(hardening-check --nocfprotection "$tmp/all/opt/velk/$program" 2>&1) || { echo "$out"; fail=1; }
done
unhardened=$(python3 -c '
import json
for c in json.load(open("compile_commands.json")):
    if not any(f in c["command"] for f in ("-D_FORTIFY_SOURCE=2", "-D_FORTIFY_SOURCE=3")) \
            or "-fstack-protector-strong" not in c["command"]:
        print(c["file"])')
[ -z "$unhardened" ] || { echo "compiled without the hardening flags: $unhardened"; fail=1; }

# Debug symbols: one .debug file per program in the -dbgsym packages, under the program's build id.
for program in velk velkcfg velkdb velkadm velkinst; do
  id=$(readelf -n "$tmp/all/opt/velk/$program" | sed -n 's/.*Build ID: //p')
  if [ $program = velkadm ]; then ddeb=velkadm-dbgsym_1.02-2_amd64.ddeb; else ddeb=velk-dbgsym_1.02-2_amd64.ddeb; fi
  grep -q "/usr/lib/debug/\.build-id/${id:0:2}/${id:2}\.debug$" <<<"$(dpkg-deb -c $ddeb)" \
    || { echo "$ddeb has no debug symbols for $program ($id)"; fail=1; }
  readelf -S "$tmp/all/opt/velk/$program" | grep -q '\.debug_info' && { echo "$program is not stripped"; fail=1; }
  readelf -S "$tmp/all/opt/velk/$program" | grep -q '\.comment' && { echo "$program keeps .comment"; fail=1; }
done

# The merged menu as the freedesktop rules read it: Xfce's own layout (it merges last), and a
# layout that merges before its own folders.
cat >"$tmp/applications.menu" <<'MENU'
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <DefaultMergeDirs/>
  <Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>
  <Menu><Name>Settings</Name><Include><Category>Settings</Category></Include></Menu>
</Menu>
MENU
/usr/bin/python3 "$source/tests/menu_check.py" "$tmp/windows" /etc/xdg/menus/xfce-applications.menu=alone \
  "$tmp/applications.menu" || { echo "menu check failed"; fail=1; }

# lintian: no error and no warning for either package; what /opt itself causes is overridden, and
# nothing else is.
lintian_out=$(lintian --pedantic --fail-on error,warning $admin $windows 2>&1) || { echo "lintian: $lintian_out"; fail=1; }
if grep -E '^[EW]: ' <<<"$lintian_out"; then fail=1; fi
for package in velkadm velk; do
  if grep -vE "^(#|$|$package: dir-or-file-in-opt )" "$tmp/all/usr/share/lintian/overrides/$package"; then
    echo "lintian overrides of $package beyond /opt"; fail=1
  fi
done

# Installed, reinstalled, removed and purged in a root of their own.
"$source/tests/package_round.sh" "$build" "$source" || fail=1

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
