#!/usr/bin/env bash
# kxsetup on a real terminal: the main menu's highlight follows the arrow keys, "d" quits,
# and the terminal is handed back cooked, with echo.
# Usage: menu_keys.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
kx=${1:?usage: menu_keys.sh PATH/TO/kxsetup}
command -v tmux >/dev/null 2>&1 || exit 77
[ -x "$kx" ] || { echo "not executable: $kx"; exit 1; }
kx=$(cd "$(dirname "$kx")" && pwd)/$(basename "$kx")

sock="kxtest-$$"
work=$(mktemp -d)
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  tm capture-pane -p -t kx 2>/dev/null
  exit 1
}

# Waits up to 10 s for a shell test on the pane's text ($screen) to hold.
wait_for() {
  local what=$1 test=$2 i
  for i in $(seq 100); do
    screen=$(tm capture-pane -p -e -t kx 2>/dev/null)
    if eval "$test"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}

items=("Install Kravix!" "drive table" "protocol def file" "Quit to DOS")
# The index of the highlighted menu item (light background), -1 for none.
highlighted() {
  local i line
  for i in "${!items[@]}"; do
    line=$(grep -F -- "${items[$i]}" <<<"$screen" | head -1)
    if [[ $line == *"47m"* ]]; then echo "$i"; return; fi
  done
  echo -1
}

locale=C.UTF-8
locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$' || locale=C
tm new-session -d -s kx -x 80 -y 50 -c "$work" \
  "env LC_ALL=$locale '$kx'; echo \"EXIT=\$?\"; stty -a; sleep 60" || fail "tmux did not start"

wait_for "the main menu appears" '[[ $screen == *"Quit to DOS"* ]]'
start=$(highlighted)
[ "$start" -ge 0 ] || fail "no menu item is highlighted"

tm send-keys -t kx Down
wait_for "Down moves the highlight" '[ "$(highlighted)" != "$start" ] && [ "$(highlighted)" -ge 0 ]'
moved=$(highlighted)
tm send-keys -t kx Up
wait_for "Up moves it back" '[ "$(highlighted)" = "$start" ]'
tm send-keys -t kx Down
wait_for "Down again" '[ "$(highlighted)" = "$moved" ]'

tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT="* ]]'
plain=$(tm capture-pane -p -t kx)
grep -q '^EXIT=0$' <<<"$plain" || fail "exit code is not 0"
grep -q 'Quit to DOS' <<<"$plain" && fail "the menu is still on the screen after quitting"
wait_for "stty reports the modes" '[[ $screen == *"icanon"* ]]'
plain=$(tm capture-pane -p -t kx)
grep -Eq '(^| )icanon( |$)' <<<"$plain" || fail "the terminal is not in canonical mode"
grep -Eq '(^| )echo( |$)' <<<"$plain" || fail "echo is off"
echo "PASS (highlight $start -> $moved -> $start)"
