#!/usr/bin/env bash
# The picker on a real terminal in the C locale with NO_COLOR set: n before any search says so
# on the bottom line until the next key, which keeps its own meaning (m marks); the legend's
# arrows are ASCII (^v), never line-drawing letters; no colour is sent, the cursor line still
# stands out reversed.
# Usage: picker_notice.sh PATH/TO/kxsetup    (exit 77: tmux is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument picker_notice.sh "${1-}"

sock="kxnotice-$$"
work=$(mktemp -d)
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

c=$work/c
mkdir -p "$c/BBS/SUPP" "$c/FILES/AREA1" "$c/FILES/AREA2"
tm new-session -d -s kx -x 80 -y 30 -c "$c/BBS" \
  "env TERM=xterm-256color LC_ALL=C NO_COLOR=1 KXSETUP_DRIVES='C=$c' 'KX!=C:\\BBS' '$kx' B; echo \"EXIT=\$?\"; sleep 60" ||
  fail "tmux did not start"

wait_for "the help panel" '[[ $screen == *"Strike a key when ready"* ]]'
tm send-keys -t kx Enter
wait_for "the picker" '[[ $screen == *"Mark"* && $screen == *"C:\\FILES"* ]]'
legend=$(sed -n 24p <<<"$screen")
[[ $legend == *"[^v Home End Pg]"* ]] || fail "the legend's arrows are not ^v: $legend"
if grep -Eq $'\e\\[(3[0-7]|4[0-7]|9[0-7]|38;5|48;5)[;m]' <<<"$styled"; then fail "colours sent with NO_COLOR set"; fi
grep -q $'\e\\[7m' <<<"$styled" || fail "nothing reversed: the cursor line does not stand out"

tm send-keys -t kx n
wait_for "n says there is no search yet" '[[ $(sed -n 24p <<<"$screen") == *"No previous search"* ]]'
sleep 0.3
[[ $(sed -n 24p <<<"$screen") == *"No previous search"* ]] || fail "the notice went before a key"
tm send-keys -t kx m
wait_for "m marks and the legend is back" \
  '[[ $(sed -n 24p <<<"$screen") == *"Home End"* && $(sed -n 24p <<<"$screen") == *"=   1"* ]]'
tm send-keys -t kx q
wait_for "the save question" '[[ $screen == *"Save Drive Table (Y/n)"* ]]'
tm send-keys -t kx y
wait_for "the menu after the build" '[[ $screen == *"Quit to DOS"* ]]'
tm send-keys -t kx d
wait_for "d quits" '[[ $screen == *"EXIT="* ]]'
grep -q '^EXIT=0$' <<<"$screen" || fail "the session did not end with 0"
tr -d "\r" <"$c/BBS/SUPP/KXDRIVE.TBL" | grep -q "^001=C:$" || fail "the mark made after the notice was not stored: $(head -3 "$c/BBS/SUPP/KXDRIVE.TBL")"
echo "PASS (notice until the next key, ASCII arrows, no colour)"
