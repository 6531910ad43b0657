#!/usr/bin/env bash
# The packages as an administrator meets them, in fresh Debian 12 roots that nothing outside this
# script sees. In one: velkadm alone (no windows, no fonts pulled in), then velk over what velkinst
# left there, velkinst refusing over the package, a reinstall with an edited conffile, remove and
# purge. In another: the upgrade of the one package velk 1.02 of the earlier release to the two,
# with edited conffiles, then remove and purge. Each root is a debootstrap kept in the build
# folder (made once), or, where none can be made, this machine's own root; either way under a
# copy-on-write layer of its own in a mount namespace of its own, so this machine is left as it
# was.
# Arguments: the build folder, the source folder.
set -euo pipefail
build=$1
source=$2
state=$build/package-root
base=$state/debootstrap
mkdir -p "$state/archives/partial"

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "round skipped: a root of its own needs root and a mount namespace"
  exit 0
fi
if [ ! -e "$base/.complete" ] && command -v debootstrap >/dev/null; then
  rm -rf "$base"
  if debootstrap --variant=minbase --cache-dir="$state/archives" bookworm "$base" \
      http://deb.debian.org/debian >"$state/debootstrap.log" 2>&1; then
    touch "$base/.complete"
  else
    echo "debootstrap failed (see $state/debootstrap.log); the round runs on this machine's root"
  fi
fi
if [ -e "$base/.complete" ]; then lower=$base; fresh=1; else lower=/; fresh=0; fi

layers=$(mktemp -d "$state/layer.XXXXXX")
trap 'rm -rf "$layers"' EXIT
mkdir "$layers/files"
cp "$build/velkadm_1.02-2_amd64.deb" "$build/velk_1.02-2_amd64.deb" "$layers/files/"
"$source/tests/earlier_package.sh" "$build" "$source" "$layers/files/velk_1.02_amd64.deb"
cp -r "$build/dist" "$layers/files/dist"
cp "$source/tests/window_start_test.sh" "$layers/files/"
mkdir -p "$layers/files/velkinst-data"
cp "$source"/velkinst/data/* "$layers/files/velkinst-data/"

cat >"$layers/files/round.sh" <<'ROUND'
#!/bin/bash
# Runs inside the root: the round named by the second argument.
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
fresh=$1
round=$2
fail=0
checks=0
check() {
  checks=$((checks + 1))
  if ! eval "$2"; then echo "round: $1"; fail=1; fi
}
installed() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }
apt_install() { apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "$@" </dev/null >>/root/apt.log 2>&1; }

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
a=/root/velkadm_1.02-2_amd64.deb
w=/root/velk_1.02-2_amd64.deb
autostart=/etc/xdg/autostart/velk.desktop
menu=/etc/xdg/menus/applications-merged/velk-system.menu

if [ "$fresh" = 1 ]; then
  apt-get update -q >>/root/apt.log 2>&1 || { echo "round: apt-get update failed"; tail -5 /root/apt.log; exit 1; }
fi

# Both packages installed as this revision, nothing half-done, no question asked and none failed.
check_installed() {
  check "velkadm is not installed at 1.02-2" "installed velkadm && [ \"\$(version velkadm)\" = 1.02-2 ]"
  check "velk is not installed at 1.02-2" "installed velk && [ \"\$(version velk)\" = 1.02-2 ]"
  check "a package is left half-done" "[ -z \"\$(dpkg --audit)\" ]"
  check "dpkg stopped at a question or failed" "! grep -qE 'conffile prompt|^E: |^dpkg: error' /root/apt.log"
}

# The window programs from PATH, without a display.
windows_start() {
  check "window programs $1" "bash /root/window_start_test.sh / installed >/root/window.log 2>&1 || { cat /root/window.log; false; }"
}

# Remove: the programs go, the conffiles stay, and the autostart entry starts nothing. Purge:
# nothing of either package is left.
remove_and_purge() {
  check "removing velk" "apt-get remove -y -q velk </dev/null >>/root/apt.log 2>&1"
  check "velk is still installed" "[ \"\$(dpkg-query -W -f='\${db:Status-Status}' velk)\" = config-files ]"
  check "the client stays after remove" "[ ! -e /opt/velk/velk ]"
  check "the menu entry stays after remove" "[ ! -e /usr/share/applications/velk.desktop ]"
  check "the autostart entry is gone after remove" "[ -e $autostart ]"
  local tryexec
  tryexec=$(sed -n 's/^TryExec=//p' $autostart)
  check "the autostart entry left by remove still starts a program" "[ -n \"$tryexec\" ] && [ ! -e \"$tryexec\" ]"
  check "velkadm went with velk" "installed velkadm && velkadm --version >/dev/null"
  purge
}
purge() {
  check "purging" "apt-get purge -y -q velk velkadm </dev/null >>/root/apt.log 2>&1"
  local left
  left=$(find /etc /opt /usr /var/lib /srv \( -name '*velk*' -o -name 'tolbernsys*' \) -print 2>/dev/null)
  check "left after purge: $left" "[ -z \"$left\" ]"
  check "velk still known to dpkg" "! dpkg-query -W velk >/dev/null 2>&1 && ! dpkg-query -W velkadm >/dev/null 2>&1"
}

velkinst_round() {
  # What velkinst leaves: the programs in /opt/velk, the entries, the menu, and the start at log-on
  # as an older velkinst wrote it (before the entries named TryExec).
  local d=/root/velkinst-data
  install -D -m 0755 /root/dist/velk /opt/velk/velk
  install -D -m 0755 /root/dist/velkcfg /opt/velk/velkcfg
  install -D -m 0644 $d/velk.svg /opt/velk/velk.svg
  install -D -m 0644 $d/velk.desktop /usr/share/applications/velk.desktop
  install -D -m 0644 $d/velkcfg.desktop /usr/share/applications/velkcfg.desktop
  install -D -m 0644 $d/velk-system.directory /usr/share/desktop-directories/velk-system.directory
  install -D -m 0644 $d/velk-system.menu $menu
  install -D -m 0644 $d/velk-system.menu /etc/xdg/menus/xfce-applications-merged/velk-system.menu
  mkdir -p /etc/xdg/autostart
  grep -v '^TryExec=' $d/velk-autostart.desktop >$autostart
  cp $autostart /root/autostart-by-velkinst

  # velkadm alone: what a server installs. Nothing of the windows comes with it.
  check "velkadm does not install" "apt_install $a"
  check "velkadm is not installed" "installed velkadm"
  for windowing in libqt6gui6 libqt6widgets6 fonts-noto-cjk qt6-qpa-plugins libx11-6; do
    check "velkadm pulled in $windowing" "! installed $windowing"
  done
  check "velkadm --version" '[ "$(velkadm --version)" = "velkadm 1.02" ]'
  mkdir -p /root/catalog /root/folder
  check "velkadm sets up an embedded catalog" \
    "printf 'x\n' | velkadm settings --server sqlite:/root/catalog --login sa >/dev/null && velkadm setup >/dev/null"
  check "velkadm adds a member" "printf '1\n' | velkadm member add 张三 >/dev/null"
  check "velkadm lists the member" "velkadm member list | grep -q 张三"

  # velk over velkinst's installation, unattended: no question, nothing half-configured.
  check "velk does not install unattended over velkinst's files" "apt_install $w"
  check_installed
  check "packaged files differ from the package" "dpkg -V velk velkadm >/root/verify.log 2>&1 && [ ! -s /root/verify.log ]"
  check "velkinst's autostart entry was not kept aside" "cmp -s $autostart.dpkg-old /root/autostart-by-velkinst"
  check "the autostart entry is not the package's" "grep -qx 'TryExec=/opt/velk/velk' $autostart"
  check "an entry velkinst wrote as the package has it was kept aside" "[ ! -e $menu.dpkg-old ]"
  check "velk pulled no windows" "installed libqt6widgets6 && installed fonts-noto-cjk"

  windows_start "before a display"

  # velkinst over the package: refused, nothing replaced (it waits on its message box, which has no
  # screen to show on here, so it is stopped after a while).
  timeout 10 env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp /root/dist/velkinst >/root/velkinst.log 2>&1
  check "velkinst did not say why it stops" "grep -q 'the package velk is installed' /root/velkinst.log"
  check "velkinst replaced packaged files" "dpkg -V velk >/root/verify.log 2>&1 && [ ! -s /root/verify.log ]"

  # An administrator's edit of a conffile survives a reinstall, without a question.
  echo "# edited by the administrator" >>$autostart
  check "reinstalling velk with an edited conffile" "dpkg -i $w </dev/null >>/root/apt.log 2>&1"
  check "the edit is lost" "grep -q 'edited by the administrator' $autostart"

  remove_and_purge
}

# The one package velk 1.02 of the earlier release, as an office runs it.
install_earlier() {
  check "the earlier velk does not install" "dpkg -i /root/velk_1.02_amd64.deb </dev/null >>/root/apt.log 2>&1"
  check "the earlier velk is not installed" "installed velk && [ \"\$(version velk)\" = 1.02 ]"
  check "the earlier velkadm does not run from PATH" '[ "$(velkadm)" = "velkadm of the earlier package" ]'
}

upgrade_round() {
  # The administrator edited a menu file, which this revision ships as 1.02 did; the autostart
  # entry, which gained TryExec since, is as 1.02 left it. The upgrade as the README gives it,
  # unattended, goes through without a question.
  install_earlier
  echo '<!-- edited by the administrator -->' >>$menu
  cp $menu /root/menu-edited
  check "upgrading to the two packages" "apt_install $a $w"
  check_installed
  check "packaged files differ from the packages, the edited menu file aside" \
    "dpkg -V velk velkadm >/root/verify.log 2>&1; [ \"\$(cat /root/verify.log)\" = '??5?????? c $menu' ]"
  check "the menu edit is lost" "cmp -s $menu /root/menu-edited"
  check "the unedited autostart entry is not this revision's" "grep -qx 'TryExec=/opt/velk/velk' $autostart"
  check "a conffile was kept aside" "[ -z \"\$(find /etc/xdg -name '*.dpkg-*')\" ]"
  # Every file the earlier package had is gone or belongs to one of the two, velkadm's to velkadm.
  local f
  for f in $(find /opt/velk /usr/bin /usr/share/man /usr/share/doc /usr/share/applications /usr/share/icons \
    /usr/share/lintian /etc/xdg -path '*velk*' ! -type d); do
    check "$f belongs to neither package" "dpkg -S $f 2>/dev/null | grep -qE '^velk(adm)?: '"
  done
  for f in /opt/velk/velkadm /usr/bin/velkadm /usr/share/man/man1/velkadm.1.gz; do
    check "$f is not velkadm's" "[ \"\$(dpkg -S $f)\" = 'velkadm: $f' ]"
  done
  check "the earlier changelog stays" "[ ! -e /usr/share/doc/velk/changelog.gz ]"
  check "velkadm --version after the upgrade" '[ "$(velkadm --version)" = "velkadm 1.02" ]'
  check "velkadm after the upgrade sets up an embedded catalog" "mkdir -p /root/catalog &&
    printf 'x\n' | velkadm settings --server sqlite:/root/catalog --login sa >/dev/null && velkadm setup >/dev/null"
  windows_start "after the upgrade"
  remove_and_purge

  # The autostart entry edited: that file changed since 1.02, so dpkg would ask which to keep.
  # Told beforehand, as an unattended upgrade is, it keeps the administrator's and puts the
  # package's beside it as .dpkg-dist.
  install_earlier
  echo "# edited by the administrator" >>$autostart
  cp $autostart /root/autostart-edited
  check "upgrading unattended with the autostart entry edited" \
    "apt_install -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold $a $w"
  check_installed
  check "packaged files differ from the packages, the edited autostart entry aside" \
    "dpkg -V velk velkadm >/root/verify.log 2>&1; [ \"\$(cat /root/verify.log)\" = '??5?????? c $autostart' ]"
  check "the autostart edit is lost" "cmp -s $autostart /root/autostart-edited"
  check "the package's autostart entry is not beside it" "grep -qx 'TryExec=/opt/velk/velk' $autostart.dpkg-dist"
  check "velkadm --version after the unattended upgrade" '[ "$(velkadm --version)" = "velkadm 1.02" ]'
  purge
}

case $round in
  velkinst) velkinst_round ;;
  upgrade) upgrade_round ;;
  *) echo "round: no round $round"; exit 2 ;;
esac

echo "round $round: $checks checks, $(grep -c '^Setting up' /root/apt.log) packages set up"
[ $fail -eq 0 ] || { echo "--- apt log:"; tail -30 /root/apt.log; }
exit $fail
ROUND
chmod +x "$layers/files/round.sh"

# Each round in a layer of its own over the root, in a namespace of its own; its mounts end with it.
run_round() {
  local layer=$layers/$1
  mkdir -p "$layer/upper" "$layer/work" "$layer/root"
  cp -r "$layers/files" "$layer/upper/root"
  unshare --mount --fork bash -euo pipefail -c '
    layer=$1 lower=$2 state=$3 fresh=$4 round=$5
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
    r=$layer/root
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs tmpfs "$r/tmp"
    mount -t tmpfs tmpfs "$r/run"
    # The packages apt fetches are kept for the next round.
    mount --bind "$state/archives" "$r/var/cache/apt/archives"
    exec chroot "$r" /root/round.sh "$fresh" "$round"
  ' round "$layer" "$lower" "$state" "$fresh" "$1"
}
status=0
run_round velkinst || status=1
run_round upgrade || status=1
if [ $fresh -eq 1 ]; then echo "rounds: each in a fresh Debian 12 root (debootstrap)"; else echo "rounds: each on a copy of this machine's root"; fi
exit $status
