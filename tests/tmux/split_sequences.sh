#!/usr/bin/env bash
# kxsetup on a real terminal (tmux): terminal strings and key sequences whose writes are split
# by pauses longer than any of the decoder's waits (as over a slow link) type nothing of their
# tail: a title string cut before its end, Ctrl-Left cut before its final byte; at the main menu
# and in the picker. A lone Esc is still Esc.
# Usage: split_sequences.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument split_sequences.sh "${1-}"

sock="kxsplit-$$"
work=$(mktemp -d)
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# Sends bytes to the program as the terminal would (printf escapes).
send() {
  local hex
  hex=$(printf "$1" | od -An -tx1 -v)
  # shellcheck disable=SC2086
  tm send-keys -t kx -H $hex
}
# Sends the first part, waits longer than the decoder waits for anything, sends the rest.
split() {
  send "$1"
  sleep 0.6
  send "$2"
  sleep 0.6
}

c=$work/c
mkdir -p "$c/BBS/ULS" "$c/BBS/DLS" "$c/BBS/SUPP"
for n in $(seq -w 1 30); do mkdir -p "$c/AREA$n"; done
printf '#!/bin/sh\n' >"$c/BBS/KX.EXE"
chmod 755 "$c/BBS/KX.EXE"
utf8_locale C

tm new-session -d -s kx -x 80 -y 30 -c "$c/BBS" \
  "env TERM=xterm-256color LC_ALL=$locale KXSETUP_DRIVES='C=$c' 'KX!=C:\\BBS' '$kx'; echo \"EXIT=\$?\"; sleep 60" ||
  fail "tmux did not start"
wait_for "the main menu appears" '[[ $screen == *"Quit to DOS"* ]] && [ "$(highlighted)" -ge 0 ]'

# ---- the main menu ---------------------------------------------------------------------------
before=$(highlighted)
split '\e]0;abc' 'bbbb\a'
wait_for "a title cut by a pause types nothing of its tail" \
  '[[ $screen == *"Quit to DOS"* ]] && [ "$(highlighted)" = "$before" ] && [[ $screen != *"Strike a key"* ]]' 10
split '\e[1;5' 'D'
wait_for "Ctrl-Left cut by a pause does not quit" \
  '[[ $screen == *"Quit to DOS"* ]] && [ "$(highlighted)" = "$before" ] && [[ $screen != *"EXIT="* ]]' 10
split '\e[1;' '2B'
wait_for "Shift-Down cut by a pause is Down" '[ "$(highlighted)" = $(((before + 1) % 4)) ]'
send '\e[A'
wait_for "and Up moves back" '[ "$(highlighted)" = "$before" ]'

# ---- the picker ------------------------------------------------------------------------------
tm send-keys -t kx b
wait_for "b starts the drive table builder" '[[ $screen == *"Strike a key when ready"* ]]'
tm send-keys -t kx x
settled "the picker appears" '[[ $screen == *"AREA"* ]]'
shown=$styled
split '\e[1;5' 'D'
split '\e]52;c;' 'bGliZQ==\e\\'
split '\e_ab' 'cd\e\\'
wait_for "sequences cut by pauses change nothing in the picker" '[ "$styled" = "$shown" ]' 10
send '\e'
wait_for "a lone Esc is Esc: it leaves the picker" '[[ $screen == *"Quit to DOS"* ]]'
tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT=0"* ]]'
echo "PASS"
