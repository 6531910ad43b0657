#!/usr/bin/env bash
# The packages as an administrator meets them, in a fresh Debian 12 root that nothing outside
# this script sees: velkadm alone (no windows, no fonts pulled in), then velk over what velkinst
# left there, velkinst refusing over the package, a reinstall with an edited conffile, remove
# and purge. The root is a debootstrap kept in the build folder (made once), or, where none can
# be made, this machine's own root; either way under a copy-on-write layer in a mount namespace of
# its own, so this machine is left as it was.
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

layer=$(mktemp -d "$state/layer.XXXXXX")
trap 'rm -rf "$layer"' EXIT
mkdir -p "$layer/upper" "$layer/work" "$layer/root"
mkdir -p "$layer/upper/root"
cp "$build/velkadm_1.02-2_amd64.deb" "$build/velk_1.02-2_amd64.deb" "$layer/upper/root/"
cp -r "$build/dist" "$layer/upper/root/dist"
cp "$source/tests/window_start_test.sh" "$layer/upper/root/"
mkdir -p "$layer/upper/root/velkinst-data"
cp "$source"/velkinst/data/* "$layer/upper/root/velkinst-data/"

cat >"$layer/upper/root/round.sh" <<'ROUND'
#!/bin/bash
# Runs inside the root.
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
fresh=$1
fail=0
checks=0
check() {
  checks=$((checks + 1))
  if ! eval "$2"; then echo "round: $1"; fail=1; fi
}
installed() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }
apt_install() { apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "$@" </dev/null >>/root/apt.log 2>&1; }

if [ "$fresh" = 1 ]; then
  apt-get update -q >>/root/apt.log 2>&1 || { echo "round: apt-get update failed"; tail -5 /root/apt.log; exit 1; }
fi

# What velkinst leaves: the programs in /opt/velk, the entries, the menu, and the start at log-on
# as an older velkinst wrote it (before the entries named TryExec).
d=/root/velkinst-data
install -D -m 0755 /root/dist/velk /opt/velk/velk
install -D -m 0755 /root/dist/velkcfg /opt/velk/velkcfg
install -D -m 0644 $d/velk.svg /opt/velk/velk.svg
install -D -m 0644 $d/velk.desktop /usr/share/applications/velk.desktop
install -D -m 0644 $d/velkcfg.desktop /usr/share/applications/velkcfg.desktop
install -D -m 0644 $d/velk-system.directory /usr/share/desktop-directories/velk-system.directory
install -D -m 0644 $d/velk-system.menu /etc/xdg/menus/applications-merged/velk-system.menu
install -D -m 0644 $d/velk-system.menu /etc/xdg/menus/xfce-applications-merged/velk-system.menu
mkdir -p /etc/xdg/autostart
grep -v '^TryExec=' $d/velk-autostart.desktop >/etc/xdg/autostart/velk.desktop
cp /etc/xdg/autostart/velk.desktop /root/autostart-by-velkinst

# velkadm alone: what a server installs. Nothing of the windows comes with it.
check "velkadm does not install" "apt_install /root/velkadm_1.02-2_amd64.deb"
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
check "velk does not install unattended over velkinst's files" "apt_install /root/velk_1.02-2_amd64.deb"
check "velk is not installed" "installed velk"
check "velk is left half-done" "[ -z \"\$(dpkg --audit)\" ]"
check "packaged files differ from the package" "dpkg -V velk velkadm >/root/verify.log 2>&1 && [ ! -s /root/verify.log ]"
check "velkinst's autostart entry was not kept aside" \
  "cmp -s /etc/xdg/autostart/velk.desktop.dpkg-old /root/autostart-by-velkinst"
check "the autostart entry is not the package's" "grep -qx 'TryExec=/opt/velk/velk' /etc/xdg/autostart/velk.desktop"
check "an entry velkinst wrote as the package has it was kept aside" \
  "[ ! -e /etc/xdg/menus/applications-merged/velk-system.menu.dpkg-old ]"
check "velk pulled no windows" "installed libqt6widgets6 && installed fonts-noto-cjk"

# The programs from PATH, without a display.
check "window programs before a display" "bash /root/window_start_test.sh / installed >/root/window.log 2>&1 || { cat /root/window.log; false; }"

# velkinst over the package: refused, nothing replaced (it waits on its message box, which has no
# screen to show on here, so it is stopped after a while).
timeout 10 env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp /root/dist/velkinst >/root/velkinst.log 2>&1
check "velkinst did not say why it stops" "grep -q 'the package velk is installed' /root/velkinst.log"
check "velkinst replaced packaged files" "dpkg -V velk >/root/verify.log 2>&1 && [ ! -s /root/verify.log ]"

# An administrator's edit of a conffile survives a reinstall, without a question.
echo "# edited by the administrator" >>/etc/xdg/autostart/velk.desktop
check "reinstalling velk with an edited conffile" "dpkg -i /root/velk_1.02-2_amd64.deb </dev/null >>/root/apt.log 2>&1"
check "the edit is lost" "grep -q 'edited by the administrator' /etc/xdg/autostart/velk.desktop"

# Remove: the programs go, the conffiles stay, and the autostart entry starts nothing.
check "removing velk" "apt-get remove -y -q velk </dev/null >>/root/apt.log 2>&1"
check "velk is still installed" "[ \"\$(dpkg-query -W -f='\${db:Status-Status}' velk)\" = config-files ]"
check "the client stays after remove" "[ ! -e /opt/velk/velk ]"
check "the menu entry stays after remove" "[ ! -e /usr/share/applications/velk.desktop ]"
check "the autostart entry is gone after remove" "[ -e /etc/xdg/autostart/velk.desktop ]"
tryexec=$(sed -n 's/^TryExec=//p' /etc/xdg/autostart/velk.desktop)
check "the autostart entry left by remove still starts a program" "[ -n \"$tryexec\" ] && [ ! -e \"$tryexec\" ]"
check "velkadm went with velk" "installed velkadm && velkadm --version >/dev/null"

# Purge: nothing of either package is left.
check "purging" "apt-get purge -y -q velk velkadm </dev/null >>/root/apt.log 2>&1"
left=$(find /etc /opt /usr /var/lib /srv \( -name '*velk*' -o -name 'tolbernsys*' \) -print 2>/dev/null)
check "left after purge: $left" "[ -z \"$left\" ]"
check "velk still known to dpkg" "! dpkg-query -W velk >/dev/null 2>&1 && ! dpkg-query -W velkadm >/dev/null 2>&1"

echo "round: $checks checks, $(grep -c '^Setting up' /root/apt.log) packages set up"
[ $fail -eq 0 ] || { echo "--- apt log:"; tail -30 /root/apt.log; }
exit $fail
ROUND
chmod +x "$layer/upper/root/round.sh"

# Everything below runs in a namespace of its own; its mounts end with it.
status=0
unshare --mount --fork bash -euo pipefail -c '
  layer=$1 lower=$2 state=$3 fresh=$4
  mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
  r=$layer/root
  mount -t proc proc "$r/proc"
  mount --rbind /dev "$r/dev"
  mount -t tmpfs tmpfs "$r/tmp"
  mount -t tmpfs tmpfs "$r/run"
  # The packages apt fetches are kept for the next round.
  mount --bind "$state/archives" "$r/var/cache/apt/archives"
  exec chroot "$r" /root/round.sh "$fresh"
' round "$layer" "$lower" "$state" "$fresh" || status=$?
if [ $fresh -eq 1 ]; then echo "round: in a fresh Debian 12 root (debootstrap)"; else echo "round: on a copy of this machine's root"; fi
exit $status
