#!/usr/bin/env bash
# kxsetup on a real terminal (tmux): the strings terminals send unasked (title and colour
# replies, APC and PM strings, a device attributes reply longer than 32 bytes, X10 and SGR
# mouse reports, focus reports, paste markers) change nothing at the main menu or in the
# picker; the program asks for SGR mouse reports; a click on a menu entry chooses it, a click
# on a picker line moves the cursor there, the wheel moves three lines, a double click marks;
# a click where a plain key is read does nothing; KXSETUP_MOUSE=0 asks for no mouse at all.
# Usage: mouse_and_replies.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument mouse_and_replies.sh "${1-}"

sock="kxmouse-$$-0"
sockets=()
work=$(mktemp -d)
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  local s
  for s in "${sockets[@]}"; do tmux -L "$s" kill-server >/dev/null 2>&1; done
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
click() { send "\e[<0;$1;$2M\e[<0;$1;$2m"; }
replies() {
  send '\e]0;title bac\a\e]11;rgb:0000/0000/0000\e\\'
  send '\e_apc string bac\e\\\e^pm string bac\e\\'
  send '\e[?64;1;2;6;9;15;16;17;18;21;22;28;29c'
  send '\e[M#bc\e[I\e[O\e[200~\e[201~\e[<2;10;10M\e[<35;10;10M'
}

# The picker's cursor: the list row whose number field is shown reversed, 0 for none.
cursor_row() {
  local r
  for r in $(seq 2 22); do
    if [[ $(sed -n "${r}p" <<<"$styled") == *"7m"*"..."* || $(sed -n "${r}p" <<<"$styled") == *"47m"*"..."* ]]; then
      echo $((r - 1))
      return
    fi
  done
  echo 0
}
flags() { tm display-message -p -t kx '#{mouse_standard_flag}#{mouse_sgr_flag}'; }

c=$work/c
mkdir -p "$c/BBS/ULS" "$c/BBS/DLS" "$c/BBS/SUPP"
for n in $(seq -w 1 30); do mkdir -p "$c/AREA$n"; done
printf '#!/bin/sh\n' >"$c/BBS/KX.EXE"
chmod 755 "$c/BBS/KX.EXE"
utf8_locale C

# Each run in a tmux server of its own; a server that fails to start (a loaded machine) is tried
# again.
start() {
  local try
  for try in 1 2 3; do
    sock="kxmouse-$$-${#sockets[@]}"
    sockets+=("$sock")
    tm new-session -d -s kx -x 80 -y 30 -c "$c/BBS" \
      "env TERM=xterm-256color LC_ALL=$locale KXSETUP_DRIVES='C=$c' 'KX!=C:\\BBS' $1 '$kx'; echo \"EXIT=\$?\"; sleep 60" &&
      break
    [ "$try" = 3 ] && fail "tmux did not start"
    sleep 1
  done
  wait_for "the main menu appears" '[[ $screen == *"Quit to DOS"* ]] && [ "$(highlighted)" -ge 0 ]'
}

# ---- the main menu ---------------------------------------------------------------------------
start ""
wait_for "SGR mouse reports are asked for" '[ "$(flags)" = 11 ]'
before=$(highlighted)
replies
sleep 0.5
wait_for "the replies change nothing at the menu" \
  '[[ $screen == *"Quit to DOS"* ]] && [ "$(highlighted)" = "$before" ] && [[ $screen != *"EXIT="* ]]'
click 30 12
wait_for "a click on the drive table entry starts the builder" '[[ $screen == *"Strike a key when ready"* ]]'
click 30 12
sleep 0.3
wait_for "a click where a plain key is read does nothing" '[[ $screen == *"Strike a key when ready"* ]]'
tm send-keys -t kx x
wait_for "the picker appears" '[[ $screen == *"AREA"* ]] && [ "$(cursor_row)" = 1 ]'

# ---- the picker ------------------------------------------------------------------------------
replies
sleep 0.5
wait_for "the replies change nothing in the picker" '[ "$(cursor_row)" = 1 ] && [[ $screen != *"EXIT="* ]]'
click 20 6
wait_for "a click moves the cursor to that line" '[ "$(cursor_row)" = 5 ]'
send '\e[<65;20;6M'
wait_for "the wheel moves three lines" '[ "$(cursor_row)" = 8 ]'
send '\e[<64;20;6M'
wait_for "and back" '[ "$(cursor_row)" = 5 ]'
marked=$(sed -n 6p <<<"$screen" | grep -o 'C:[^ ]*')
click 20 6
click 20 6
wait_for "a double click marks the line" '[[ $(sed -n 24p <<<"$screen") == *"=   1 "* ]]'
tm send-keys -t kx q
wait_for "the picker asks to save" '[[ $screen == *"Save Drive Table (Y/n)"* ]]'
click 20 24
click 20 6
sleep 0.3
wait_for "a click at the yes/no question does nothing" '[[ $screen == *"Save Drive Table (Y/n)"* ]]'
tm send-keys -t kx Enter
wait_for "the table is saved and the menu is back" '[[ $screen == *"Quit to DOS"* ]] && [ -f "$c/BBS/SUPP/KXDRIVE.TBL" ]'
tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT=0"* ]]'
grep -qF "001=$marked" "$c/BBS/SUPP/KXDRIVE.TBL" || fail "the table does not hold $marked: $(head -3 "$c/BBS/SUPP/KXDRIVE.TBL")"

# ---- KXSETUP_MOUSE=0 -------------------------------------------------------------------------
start "KXSETUP_MOUSE=0"
[ "$(flags)" = 00 ] || fail "with KXSETUP_MOUSE=0 the mouse is asked for ($(flags))"
before=$(highlighted)
click 30 12
sleep 0.3
wait_for "without the mouse a click changes nothing" '[ "$(highlighted)" = "$before" ] && [[ $screen != *"Strike a key"* ]]'
tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT=0"* ]]'
echo "PASS (marked $marked)"
