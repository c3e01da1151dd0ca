#!/usr/bin/env bash
# scripts/demo on a terminal, three runs on one machine: the first installs the board from
# C:\WORK; the second starts inside the installed board (D:\ZUMK), where the protocol file is
# written and the drive table is built, ending with the demo board; --fresh starts over.
# Usage: demo.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument demo.sh "${1-}"
build=$(dirname "$(dirname "$kx")")
repo=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
machine="$work/machine"
sock="kxdemo-$$"
tm() { tmux -u -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

utf8_locale C.utf8

# shows WHAT TEXT: waits up to 15 s for TEXT on the pane.
shows() {
  local text=$2
  wait_for "$1: no \"$text\"" '[[ $screen == *"$text"* ]]' 150
}

# step TEXT KEY...: waits for TEXT, then types the keys (a key "=TEXT" as text).
step() {
  local text=$1 key
  shift
  shows "waiting" "$text"
  sleep 0.2
  for key in "$@"; do
    if [[ $key == =* ]]; then tm send-keys -t kx -l "${key#=}"; else tm send-keys -t kx "$key"; fi
    sleep 0.2
  done
}

start() {
  tm kill-server >/dev/null 2>&1
  sock="kxdemo-$$-$run"
  context="run $run"
  tm new-session -d -s kx -x 80 -y 50 -c "$repo" \
    "echo LINE-BEFORE-THE-DEMO; env LANG=$locale LC_ALL=$locale KX_DEMO_MACHINE='$machine' KX_DEMO_BUILD='$build' bash scripts/demo $*; echo EXIT=\$?; sleep 60" ||
    fail "tmux did not start"
}

board="$machine/d/ZUMK"

run=1
start
step "Quit to DOS" a
step "Install Kravix! Zumek (Y/n)" y
step "Please enter your name" "=Jane Sysop" Enter
step "is to be installed" d
step "(Y/n or Q = Quit)" y
step "Strike a key when ready" Enter
step "M=Mark" m q
step "Save Drive Table (Y/n)" y
step "Press Enter to leave the board" Enter
step "This completes the setup process" Enter
step "Quit to DOS" d
shows "the end" "EXIT=0"
[[ $screen == *"kxsetup ran in C:\\WORK"* ]] || fail "the first run did not start in C:\\WORK"
[[ $screen == *"Run scripts/demo again"* ]] || fail "no word on how to go on"
# The demo keeps what the terminal showed before it: kxsetup draws on the alternate screen.
tm capture-pane -p -S - -t kx | grep -q LINE-BEFORE-THE-DEMO || fail "the scrollback was cleared"
[[ $screen == *"==> Starting kxsetup in C:\WORK"* ]] || fail "the demo did not say what it was doing"
[ -f "$board/KX.EXE" ] || fail "no board in D:\\ZUMK"
rm -f "$board/SUPP/ZUMK.PRO" "$board/SUPP/KXDRIVE.TBL"
starts=$(grep -c '^started' "$board/LOGS/KXRUN.LOG")

run=2
start
shows "the menu in the board" "Quit to DOS"
[[ $(head -1 <<<"$screen") == "┌"* ]] || fail "the terminal was not cleared before the demo"
step "Quit to DOS" c
step "Quit to DOS" b
step "Strike a key when ready" Enter
step "M=Mark" m q
step "Save Drive Table (Y/n)" y
step "Press Enter to leave the board" Enter
step "Quit to DOS" d
shows "the end" "EXIT=0"
[[ $screen == *"kxsetup ran in D:\\ZUMK, the installed board"* ]] || fail "the second run did not start in the board"
[ -f "$board/SUPP/ZUMK.PRO" ] || fail "C wrote no SUPP\\ZUMK.PRO in the board"
[ -f "$board/SUPP/KXDRIVE.TBL" ] || fail "B wrote no SUPP\\KXDRIVE.TBL in the board"
[ "$(grep -c '^started' "$board/LOGS/KXRUN.LOG")" -eq $((starts + 1)) ] || fail "B did not start the board"
grep -q "cwd $board\$" "$board/LOGS/KXRUN.LOG" || fail "the board did not run in D:\\ZUMK"

run=3
start --fresh
step "Quit to DOS" d
shows "the end" "EXIT=0"
[ ! -e "$board" ] || fail "--fresh kept the installed board"
[ -f "$machine/c/WORK/ZUMEK.LBR" ] || fail "--fresh made no work directory"
# Its own help, which neither builds nor makes a machine.
context="help"
help=$(env KX_DEMO_MACHINE="$work/none" bash "$repo/scripts/demo" --help) || fail "--help failed"
[[ $help == "Usage: scripts/demo"* && $help == *"--fresh"* && $help == *"--dosbox"* ]] || fail "no usage: $help"
[ ! -e "$work/none" ] || fail "--help made a machine"
env KX_DEMO_MACHINE="$work/none" bash "$repo/scripts/demo" --frob >/dev/null 2>&1
[ $? -eq 64 ] || fail "an unknown option is not refused with 64"
echo "PASS (install, then B and C in the board, then --fresh; --help)"
