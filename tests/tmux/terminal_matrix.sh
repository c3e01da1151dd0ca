#!/usr/bin/env bash
# kxsetup on the terminal types sysops use, in a UTF-8 and in the C locale, each in its own tmux
# pane of 80 x 50: the main screen with its line drawing, the menu and picker keys (Home and
# End in the picker), a pane shrunk below 80 x 20 and grown back, the board started after a
# drive table build drawing on the terminal and the repaint after it, the cursor where the
# program's snapshots have it, and the terminal handed back cooked, with echo, on its main
# screen. The cases run side by side, with one more on a slow line (KX_SLOW_TERMINAL_SHIM).
# Usage: terminal_matrix.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"  # its fail and wait_for give way to the ones below
kx=${1:?usage: terminal_matrix.sh PATH/TO/kxsetup}
command -v tmux >/dev/null 2>&1 || exit 77
[ -x "$kx" ] || { echo "not executable: $kx"; exit 1; }
kx=$(cd "$(dirname "$kx")" && pwd)/$(basename "$kx")
# The shim that makes a terminal a slow line (tests/shims/slow_terminal); ctest names it.
slow_shim=${KX_SLOW_TERMINAL_SHIM:-}

terms=(xterm-256color xterm screen tmux-256color linux vt100)
utf8=C.UTF-8
locale -a 2>/dev/null | grep -qix 'c\.utf-\?8' || utf8=""
# The box characters are matched as characters, not bytes.
[ -n "$utf8" ] && export LC_ALL=$utf8

work=$(mktemp -d)
sockets=()
cleanup() {
  local s
  for s in "${sockets[@]}"; do tmux -L "$s" kill-server >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

ESC=$'\e'
fail() {
  echo "FAIL [$case]: $*"
  if [ -n "${expected:-}" ]; then
    echo "---- expected | shown (with attributes) ----"
    diff <(cat -v <<<"$expected") <(cat -v <<<"$(tm capture-pane -p -e -t kx 2>/dev/null)") | head -20
  fi
  echo "---- screen ----"
  tm capture-pane -p -t kx 2>/dev/null
  exit 1
}

# Polls the pane (every 50 ms, up to 10 s) until a shell test on $screen / $styled holds.
wait_for() {
  local what=$1 test=$2 deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    capture
    if eval "$test"; then return 0; fi
    sleep 0.05
  done
  sleep 2
  capture
  if eval "$test"; then what="$what (only after more than 10 s)"; fi
  fail "$what"
}

# Whether the cells just before TEXT on LINE are shown highlighted: the attribute sequences in
# front of it set a light background (47) or reverse video (7), as the no-colour terminals get.
highlighted_at() {
  local line=$1 text=$2 pre
  [[ $line == *"$text"* ]] || return 1
  pre=${line%%"$text"*}
  local run="((${ESC}\\[[0-9;]*m|"$'\x0e'"|"$'\x0f'")+)\$"
  [[ $pre =~ $run ]] || return 1
  [[ ${BASH_REMATCH[1]} =~ (\[|\;)(7|47)(\;|m) ]]
}

items=(" a  Install" " b  Build" " c  Build new" " d  Quit")
# The menu letter shown highlighted, "-" for none.
menu_highlight() {
  local i line
  for i in "${!items[@]}"; do
    line=$(grep -F -- "${items[$i]}" <<<"$styled" | head -1)
    if highlighted_at "$line" "${items[$i]}"; then echo "abcd" | cut -c$((i + 1)); return; fi
  done
  echo -
}

# The number of the picker entry shown highlighted, "-" for none.
picker_highlight() {
  local line n
  while IFS= read -r line; do
    [[ $line =~ \ *([0-9]+)\.\.\. ]] || continue
    n=${BASH_REMATCH[1]}
    if highlighted_at "$line" "${BASH_REMATCH[0]}"; then echo "$n"; return; fi
  done <<<"$styled"
  echo -
}

# Whether the pane's cursor is where the program's last snapshot has it, hidden or shown (a
# terminal that cannot hide it, vt100, only has to show it where it is shown).
cursor_as_snapshot() {
  local last want col row visible
  last=$(ls "$snaps" 2>/dev/null | grep '^[0-9]*\.json$' | sort | tail -1)
  [ -n "$last" ] || return 1
  want=$(tr -d '\n' <"$snaps/$last" | grep -o '"cursor": *{[^}]*}')
  [[ $want =~ \"col\":\ *([0-9]+).*\"row\":\ *([0-9]+).*\"visible\":\ *(true|false) ]] || return 1
  col=${BASH_REMATCH[1]} row=${BASH_REMATCH[2]} visible=${BASH_REMATCH[3]}
  if [ "$visible" = true ]; then
    [ "$(tm display -p -t kx '#{cursor_flag} #{cursor_x} #{cursor_y}')" = "1 $((col - 1)) $((row - 1))" ]
  elif [ -n "$hides" ]; then
    [ "$(tm display -p -t kx '#{cursor_flag}')" = 0 ]
  fi
}

# What was sent bit by bit must look like a full repaint: shrinking the pane and growing it
# back repaints everything, and the pane must show the same as before.
same_after_repaint() {
  local what=$1
  settled "$what, before the repaint" true
  local before=$screen beforeStyled=$styled
  tm resize-window -t kx -x 70 -y 20
  wait_for "the notice for a small pane ($what)" '[[ $screen == *"needs a terminal of at least 80 x 20"* ]]'
  tm resize-window -t kx -x 80 -y 50
  expected=$beforeStyled
  wait_for "$what looks the same after a full repaint" '[ "$screen" = "$before" ] && [ "$styled" = "$beforeStyled" ]'
  expected=""
}

# One terminal type in one locale, from start to the shell prompt after quitting.
# A third argument, slow, makes the terminal a slow line (the preloaded shim).
run_case() {
  local term=$1 loc=$2 line=${3:-}
  local name="$term.$loc${line:+.$line}" slow=""
  case="$term $loc${line:+ $line line}"
  local sock="kxmatrix-$$-$name"
  tm() { tmux -u -L "$sock" -f /dev/null "$@"; }
  local c="$work/$name/c"
  snaps="$work/$name/snaps"
  kxpid=""  # the program's process, found by waits_for_key
  [ "$line" = slow ] &&
    slow="LD_PRELOAD='$slow_shim' KX_SLOW_TERMINAL=256:20 ASAN_OPTIONS='${ASAN_OPTIONS:-}:verify_asan_link_order=0'"
  hides=$(tput -T"$term" civis 2>/dev/null)
  mkdir -p "$c/BBS/SUPP" "$snaps"
  local i
  for i in $(seq -w 1 30); do mkdir "$c/DIR$i"; done
  # The board scrolls the terminal with its lines, leaves a colour set, and waits for the test
  # to have seen it (at most 5 s).
  cat >"$c/BBS/KX.EXE" <<'EOF'
#!/bin/sh
i=1
while [ $i -le 60 ]; do printf '\033[31mBOARD LINE %s\n' $i; i=$((i + 1)); done
i=0
while [ ! -e GO ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
EOF
  chmod 755 "$c/BBS/KX.EXE"

  tm new-session -d -s kx -x 80 -y 50 -c "$c/BBS" \
    "env $slow TERM=$term LANG=$loc LC_ALL=$loc KXSETUP_DRIVES='C=$c' 'KX!=C:\\BBS' KXSETUP_SNAPSHOTS='$snaps' '$kx'; echo \"EXIT=\$?\"; stty -a; sleep 60" ||
    fail "tmux did not start"

  # The main screen, drawn with box characters or with the terminal's line drawing.
  local top
  if [ "$loc" = C ]; then top="lqqqqqqqqq"; else top="┌─────────"; fi
  settled "the main menu appears" '[[ $screen == *"Quit to DOS"* && $screen == *"Build new protocol def file"* ]]'
  [[ $(head -1 <<<"$screen") == "$top"* ]] || fail "the frame's top line is not drawn with ${top:0:2}"
  if [ "$loc" = C ]; then
    [[ $screen != *"┌"* && $screen != *"│"* ]] || fail "box characters in the C locale"
    grep -q '^x  *lqqqq*k  *x$' <<<"$screen" || fail "the menu panel's frame is not line drawing"
  else
    grep -q '^│  *┌──*┐  *│$' <<<"$screen" || fail "the menu panel's frame is not box drawing"
  fi
  local menu=$screen menuStyled=$styled
  wait_for "the cursor as the program has it in the menu" cursor_as_snapshot

  [ "$(menu_highlight)" = d ] || fail "the menu does not start on \"Quit to DOS\" (got $(menu_highlight))"
  tm send-keys -t kx Up
  wait_for "Up moves the highlight to c" '[ "$(menu_highlight)" = c ]'
  tm send-keys -t kx Down
  wait_for "Down moves it back to d" '[ "$(menu_highlight)" = d ]'

  # Too small: the notice instead of the screen; large enough again: the same screen as before.
  tm resize-window -t kx -x 70 -y 20
  wait_for "the notice for a small pane" '[[ $screen == *"needs a terminal of at least 80 x 20"* && $screen != *"Quit to DOS"* ]]'
  tm resize-window -t kx -x 80 -y 50
  expected=$menuStyled
  wait_for "the screen repaints at 80 x 50" '[ "$screen" = "$menu" ] && [ "$styled" = "$menuStyled" ]'
  expected=""
  [ "$(menu_highlight)" = d ] || fail "the repaint lost the highlight"

  # The drive table: help panel, a key, the picker.
  tm send-keys -t kx b
  wait_for "the help panel" '[[ $screen == *"Strike a key when ready"* ]]'
  tm send-keys -t kx Escape  # Esc alone, not the start of a sequence
  settled "the picker" '[[ $screen == *"Home End Pg"* && $screen =~ \ \[([0-9]+)\] ]]'
  [[ $screen =~ \ \[([0-9]+)\] ]]
  local found=${BASH_REMATCH[1]}
  [ "$found" -gt 21 ] || fail "only $found entries: End would not scroll"
  [ "$(picker_highlight)" = 1 ] || fail "the picker does not start on entry 1 (got $(picker_highlight))"
  wait_for "the cursor as the program has it in the picker" cursor_as_snapshot
  tm send-keys -t kx End
  wait_for "End shows the last page" '[ "$(picker_highlight)" = $((found - 20)) ] && [[ $screen == *" $found... "* ]]'
  same_after_repaint "the last page"
  tm send-keys -t kx Home
  wait_for "Home goes back to the first entry" '[ "$(picker_highlight)" = 1 ] && [[ $screen != *" $found... "* ]]'
  # Past the last row the list scrolls, a line per key (the terminal's own scrolling), and back.
  tm send-keys -t kx -N 20 Down
  wait_for "Down moves to the last row" '[ "$(picker_highlight)" = 21 ]'
  for i in 22 23; do
    tm send-keys -t kx Down
    wait_for "Down scrolls the list to $i" '[ "$(picker_highlight)" = $i ] && [[ $(sed -n 2p <<<"$screen") == ?"   $((i - 20))... "* ]]'
  done
  same_after_repaint "the scrolled list"
  tm send-keys -t kx -N 20 Up
  wait_for "Up moves to the first row" '[ "$(picker_highlight)" = 3 ]'
  for i in 2 1; do
    tm send-keys -t kx Up
    wait_for "Up scrolls the list back to $i" '[ "$(picker_highlight)" = $i ] && [[ $(sed -n 2p <<<"$screen") == ?"   $i... "* ]]'
  done
  same_after_repaint "the list scrolled back"

  # Quit without marks: the table is written and the board runs on the terminal.
  tm send-keys -t kx q
  wait_for "the board draws on the terminal" '[[ $screen == *"BOARD LINE 60"* ]]'
  [ -s "$c/BBS/SUPP/KXDRIVE.TBL" ] || fail "no SUPP\\KXDRIVE.TBL"
  touch "$c/BBS/GO"
  expected=$menuStyled
  wait_for "the menu is repainted whole after the board" '[ "$screen" = "$menu" ] && [ "$styled" = "$menuStyled" ]'
  expected=""
  wait_for "the cursor as the program has it after the board" cursor_as_snapshot

  # The owner's name prompt shows the cursor and moves it while typing; an empty name cancels.
  tm send-keys -t kx a
  wait_for "the install question" '[[ $screen == *"Install Kravix! Zumek (Y/n)"* ]]'
  tm send-keys -t kx y
  wait_for "the name prompt with the cursor shown" '[[ $screen == *"Please enter your name"* ]] && [ "$(tm display -p -t kx "#{cursor_flag}")" = 1 ] && cursor_as_snapshot'
  tm send-keys -t kx S y
  wait_for "the cursor follows the name" '[[ $screen == *": Sy "* ]] && cursor_as_snapshot'
  tm send-keys -t kx BSpace BSpace Enter
  expected=$menuStyled
  wait_for "the menu again after an empty name" '[ "$screen" = "$menu" ] && [ "$styled" = "$menuStyled" ] && cursor_as_snapshot'
  expected=""

  tm send-keys -t kx d
  wait_for "d quits" '[[ $screen == *"EXIT="* ]]'
  grep -q '^EXIT=0$' <<<"$screen" || fail "exit code is not 0"
  grep -q 'Quit to DOS' <<<"$screen" && fail "the menu is still on the screen after quitting"
  wait_for "stty reports the modes" '[[ $screen == *"icanon"* ]]'
  grep -Eq '(^| )icanon( |$)' <<<"$screen" || fail "the terminal is not in canonical mode"
  grep -Eq '(^| )echo( |$)' <<<"$screen" || fail "echo is off"
  local modes
  modes=$(tm display -p -t kx '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{insert_flag}')
  [ "$modes" = "0 1 0 0" ] || fail "alternate screen, cursor shown, cursor keys, insert mode: $modes, not 0 1 0 0"
  echo "PASS [$case] ($found entries)"
}

# Every case in its own tmux server, all at once; one more on a slow line where the shim that
# makes it is given (ctest gives it).
names=()
start_case() {
  local name="$1.$2${3:+.$3}"
  sockets+=("kxmatrix-$$-$name")
  (run_case "$@") >"$work/$name.log" 2>&1 &
  names+=("$name")
}
skipped=0
locales=(C)
[ -n "$utf8" ] && locales=("$utf8" C) || echo "no UTF-8 locale: the C locale only"
for term in "${terms[@]}"; do
  if ! infocmp "$term" >/dev/null 2>&1; then
    echo "SKIP [$term]: no terminfo entry"
    skipped=$((skipped + 1))
    continue
  fi
  for loc in "${locales[@]}"; do start_case "$term" "$loc"; done
done
[ ${#names[@]} -gt 0 ] || exit 77
if [ -f "$slow_shim" ] && infocmp xterm-256color >/dev/null 2>&1; then
  start_case xterm-256color "${locales[0]}" slow
else
  echo "SKIP [slow line]: no KX_SLOW_TERMINAL_SHIM"
fi

# A case passed when its log ends in PASS. (Its exit status is not waited for by its process
# number: a number the system has reused since, for a later child of this shell, makes bash
# forget the status it kept for it.)
wait
status=0
for name in "${names[@]}"; do
  cat "$work/$name.log"
  [[ $(tail -1 "$work/$name.log") == "PASS ["* ]] || status=1
done
exit $status
