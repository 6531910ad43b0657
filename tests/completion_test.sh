#!/usr/bin/env bash
# velkadm's bash completion, as bash-completion runs it: commands, the second word of "member",
# each command's options from its own help, and member names from an embedded catalog.
# Arguments: the completion file, the folder that holds velkadm.
set -uo pipefail
completion=$1
export PATH=$2:$PATH
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config LC_ALL=C.UTF-8
mkdir -p "$home/catalog"
printf 'x\n' | velkadm settings --server "sqlite:$home/catalog" --login sa >/dev/null || exit 1
velkadm setup >/dev/null || exit 1
for name in 张三 张小明 李四; do printf '1\n' | velkadm member add "$name" >/dev/null || exit 1; done

source /usr/share/bash-completion/bash_completion
source "$completion"
fail=0
# Completes the line as typed (a final blank starts a new word); the candidates, sorted, one line.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _velkadm velkadm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || { echo "[$1]: '$got', expected '$2'"; fail=1; }
}
expect "velkadm " "backup check folder help member purge restore settings setup upgrade"
expect "velkadm s" "settings setup"
expect "velkadm r" "restore"
expect "velkadm check --" "--help --member --verbose --version"
expect "velkadm member list --" "--format --help --verbose --version"
expect "velkadm member " "add delete list password"
expect "velkadm member p" "password"
expect "velkadm help " "backup check folder member purge restore settings setup upgrade"
expect "velkadm --" "--help --version"
expect "velkadm purge --" "--before --help --verbose --version --yes"
expect "velkadm settings --" "--help --login --no-password --server --verbose --version"
expect "velkadm member delete --" "--help --verbose --version --yes"
expect "velkadm --version member delete --y" "--yes"
expect "velkadm member delete 张" "张三 张小明"
expect "velkadm member password 李" "李四"
expect "velkadm purge --before " ""
# A catalog that does not answer gives no names, and no error on the terminal.
printf 'x\n' | velkadm settings --server "sqlite:$home/nowhere" --login sa >/dev/null
expect "velkadm member delete 张" ""
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
