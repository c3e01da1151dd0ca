#!/usr/bin/env bash
# Another kxsetup writing in the board directory: in a session at the menu, c and b say so on
# a panel until a key and go back to the menu with nothing written; the session then ends as
# usual. A one-shot run on the same terminal is refused with exit 75.
# Usage: busy_session.sh PATH/TO/kxsetup    (exit 77: tmux or flock is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument busy_session.sh "${1-}"
command -v flock >/dev/null 2>&1 || exit 77

sock="kxbusy-$$"
work=$(mktemp -d)
tm() { tmux -u -L "$sock" -f /dev/null "$@"; }
holder=
cleanup() {
  tm kill-server >/dev/null 2>&1
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
utf8_locale C

board="$work/BBS"
mkdir -p "$board/SUPP"
# The lock another run would hold: flock on the directory itself, held by one process (which
# the end kills), its output away from the test's.
(
  exec 9<"$board"
  flock 9
  exec sleep 300
) >/dev/null 2>&1 9<&- &
holder=$!
for _ in $(seq 50); do
  flock -n "$board" true 2>/dev/null || break
  sleep 0.1
done

tm new-session -d -s kx -x 80 -y 50 -c "$board" \
  "env LC_ALL=$locale KXSETUP_DRIVES='C=$work' '$kx'; echo \"EXIT=\$?\"; sleep 60" || fail "tmux did not start"

for key in c b; do
  context="$key refused"
  wait_for "the menu" '[[ $screen == *"Quit to DOS"* && $screen != *"Another kxsetup"* ]]'
  sleep 0.2
  tm send-keys -t kx "$key"
  wait_for "the refusal panel" '[[ $screen == *"Another kxsetup is writing in"* && $screen == *"C:\\BBS"* ]]'
  [[ $screen == *"Strike a key when ready"* ]] || fail "the panel does not wait for a key"
  sleep 0.3
  [[ $screen == *"Strike a key when ready"* ]] || fail "the panel went without a key"
  tm send-keys -t kx Enter
done
context="after the refusals"
wait_for "back at the menu" '[[ $screen == *"Quit to DOS"* && $screen != *"Another kxsetup"* ]]'
[ -z "$(ls "$board/SUPP")" ] || fail "a refused action wrote: $(ls "$board/SUPP")"
[ ! -e "$board/KXDRIVE.TBL" ] || fail "a refused build left its work file"
tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT="* ]]'
grep -q '^EXIT=0$' <<<"$screen" || fail "the session did not end with 0"

# A one-shot run on a terminal answers its caller: 75 and the line on stderr.
context="one-shot"
tm kill-server >/dev/null 2>&1
sock="kxbusy-$$-once"
tm new-session -d -s kx -x 80 -y 50 -c "$board" \
  "env LC_ALL=$locale KXSETUP_DRIVES='C=$work' '$kx' CX 2>'$work/err'; echo \"EXIT=\$?\"; sleep 60" ||
  fail "tmux did not start"
wait_for "CX ends" '[[ $screen == *"EXIT="* ]]'
grep -q '^EXIT=75$' <<<"$screen" || fail "CX did not end with 75"
grep -q 'another kxsetup is writing in C:\\BBS' "$work/err" || fail "no line on stderr: $(cat "$work/err")"
[ -z "$(ls "$board/SUPP")" ] || fail "the refused CX wrote"
echo "PASS (c and b refused on a panel, back to the menu; CX refused with 75)"
