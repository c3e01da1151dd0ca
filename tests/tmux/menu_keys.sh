#!/usr/bin/env bash
# kxsetup on a real terminal: the main menu's highlight follows the arrow keys, "d" quits,
# and the terminal is handed back cooked, with echo.
# Usage: menu_keys.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument menu_keys.sh "${1-}"

sock="kxtest-$$"
work=$(mktemp -d)
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT


utf8_locale C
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
