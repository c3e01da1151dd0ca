#!/usr/bin/env bash
# kxsetup on terminals shorter than its 25-row screen: at 80 x 24 and 80 x 23 the pane shows a
# view of rows of the screen (the program's own snapshot), which holds the shown cursor or the
# row changed last: through the menu, an installation with its name prompt, the picker (its
# bar always in sight) and the closing screen. A pane made smaller and back while the program
# was stopped is painted anew. A pane of 80 x 19 shows the notice, and a key typed meanwhile
# waits until the screen is back.
# With KX_VIEW_PICTURES=DIR the 80 x 24 views of the menu, the picker and the closing screen
# are written there as snapshots of 24 rows (menu.json, picker.json, closing.json).
# Usage: small_terminal.sh PATH/TO/kxsetup    (exit 77: tmux or python3 is not installed)
set -u
. "$(dirname "$0")/common.sh"
kx_argument small_terminal.sh "${1-}"
command -v python3 >/dev/null 2>&1 || exit 77
package=$(dirname "$(dirname "$kx")")/demo
for f in ZUMEK.LBR KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ; do
  [ -f "$package/$f" ] || { echo "the build made no $package/$f"; exit 1; }
done

work=$(mktemp -d)
sock="kxsmall-$$"
tm() { tmux -u -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
# One tmux server per size.
trap cleanup EXIT

utf8_locale C.utf8

# view [OUT.json] [bar]: the pane shows consecutive rows of the newest snapshot, with the
# tmux cursor where the snapshot has it (when shown); with "bar", the picker's bar (the
# highlighted entry number) is among them. Prints the first row shown.
view() {
  tm capture-pane -p -t kx >"$work/pane.txt" 2>/dev/null
  python3 - "$snaps" "$work/pane.txt" "$rows" "$(tm display -p -t kx '#{cursor_flag} #{cursor_x} #{cursor_y}')" \
    "${1:-}" "${2:-}" <<'EOF'
import glob, json, os, sys
snaps, pane_file, rows, cursor, out, bar = sys.argv[1:7]
rows = int(rows)
names = sorted(glob.glob(os.path.join(snaps, "[0-9][0-9][0-9][0-9].json")))
if not names:
    sys.exit(1)
snap = json.load(open(names[-1]))
pane = open(pane_file, encoding="utf-8").read().split("\n")[:rows]
pane += [""] * (rows - len(pane))
text = [r.replace("\0", " ").rstrip() for r in snap["text"]]
for top in range(0, 26 - rows):
    if all(pane[i].rstrip() == text[top + i] for i in range(rows)):
        break
else:
    sys.exit(1)
c = snap["cursor"]
if c["visible"]:
    if cursor != "1 %d %d" % (c["col"] - 1, c["row"] - 1 - top):
        sys.exit(1)
if bar:
    shown = [r for r in range(top, top + rows) if snap["attr"][r][2:4] == "70"]
    if not shown:
        sys.exit(1)
if out:
    view = dict(snap)
    view["text"] = snap["text"][top:top + rows] + snap["text"][:50 - rows]
    view["attr"] = snap["attr"][top:top + rows] + snap["attr"][:50 - rows]
    view["text"][rows:] = [" " * 80] * (50 - rows)
    view["attr"][rows:] = ["07" * 80] * (50 - rows)
    view["rows"] = rows
    view["cursor"] = dict(c, row=c["row"] - top)
    json.dump(view, open(out, "w"), ensure_ascii=False)
print(top)
EOF
}

# Waits for the pane to show TEXT and to be a view of the program's screen.
wait_view() {
  local what=$1 text=$2 out=${3:-} bar=${4:-} i
  for i in $(seq 100); do
    screen=$(tm capture-pane -p -t kx 2>/dev/null)
    if [[ $screen == *"$text"* ]] && top=$(view "$out" "$bar"); then return 0; fi
    sleep 0.1
  done
  fail "$what: the pane is no view of the screen that shows \"$text\""
}

run_size() {
  size=$1
  context=$size
  rows=${size#80x}
  sock="kxsmall-$$-$size"
  kxpid=""
  local m="$work/$size"
  snaps="$m/snaps"
  mkdir -p "$m/c/WORK" "$m/d" "$snaps"
  cp -p "$package"/{ZUMEK.LBR,KXSETUP.EXE,KXSETUP.DOC,FILE_ID.DIZ} "$m/c/WORK/"
  local pictures=""
  [ "$rows" = 24 ] && [ -n "${KX_VIEW_PICTURES:-}" ] && pictures=$KX_VIEW_PICTURES
  tm new-session -d -s kx -x 80 -y "$rows" -c "$m/c/WORK" \
    "env TERM=xterm-256color LANG=$locale LC_ALL=$locale KXSETUP_DRIVES='C=$m/c;D=$m/d' KXSETUP_SNAPSHOTS='$snaps' '$kx'; echo \"EXIT=\$?\"; sleep 60" ||
    fail "tmux did not start"

  wait_view "the main menu" "Quit to DOS" "${pictures:+$pictures/menu.json}"
  [[ $screen == *"needs a terminal"* ]] && fail "the notice instead of the screen"
  tm send-keys -t kx Up
  wait_view "Up in the menu" "Build new protocol def file"

  # An installation onto drive D: the name prompt's cursor stays in sight.
  tm send-keys -t kx a
  wait_view "the first question" "Install Kravix! Zumek (Y/n)"
  tm send-keys -t kx y
  wait_view "the name prompt" "Please enter your name (20 characters maximum)."
  tm send-keys -t kx -l "Jane Sysop"
  wait_view "the typed name" ": Jane Sysop"
  tm send-keys -t kx Enter
  wait_view "the drive question" "is to be installed"
  tm send-keys -t kx d
  wait_view "the final question" "(Y/n or Q = Quit)"
  tm send-keys -t kx y
  wait_view "the drive table's help panel" "Strike a key when ready"
  tm send-keys -t kx Enter

  # The picker: its bar in sight at the top, the bottom and back.
  wait_view "the picker" "M=Mark" "" bar
  local key
  for key in Down Down Down End Up Home PgDn PgUp; do
    tm send-keys -t kx "$key"
    sleep 0.2
    wait_view "the picker after $key" "M=Mark" "" bar
  done
  tm send-keys -t kx Down m
  wait_view "a marked path" "Stored =   1" "${pictures:+$pictures/picker.json}" bar
  tm send-keys -t kx q
  wait_view "the question to save" "Save Drive Table (Y/n)"
  tm send-keys -t kx y

  # The demo board runs and returns; the closing screen of the installation.
  wait_for "the demo board" '[[ $screen == *"Press Enter to leave the board"* ]]'
  tm send-keys -t kx Enter
  wait_view "the closing screen" "Strike a key when ready . . ." "${pictures:+$pictures/closing.json}"
  [[ $screen == *"This completes the setup process"* ]] || fail "the closing text is not in view"
  tm send-keys -t kx Enter
  wait_view "the menu after the installation" "Quit to DOS"

  # Made smaller and back while the program could not look (stopped): the pane lost the rows it
  # had no room for, though its size is as before, and the program paints them anew.
  settled "the menu waits for a key" '[[ $screen == *"Quit to DOS"* ]]'
  local tty
  tty=$(tm display -p -t kx '#{pane_tty}')
  kill -STOP "$kxpid"
  tm resize-window -t kx -x 80 -y 12
  wait_for "the pane's terminal at 80 x 12" '[ "$(stty -F "$tty" size)" = "12 80" ]'
  tm resize-window -t kx -x 80 -y "$rows"
  wait_for "the pane's terminal at 80 x $rows again" '[ "$(stty -F "$tty" size)" = "$rows 80" ]'
  kill -CONT "$kxpid"
  wait_view "the menu after a resize and back" "Quit to DOS"

  # Too small: the notice, and a key typed meanwhile does not act on the hidden screen.
  tm resize-window -t kx -x 80 -y 19
  wait_for "the notice at 80 x 19" '[[ $screen == *"needs a terminal of at least 80 x 20"* ]]'
  tm send-keys -t kx d
  sleep 0.5
  screen=$(tm capture-pane -p -t kx)
  [[ $screen == *"EXIT="* ]] && fail "a key typed under the notice acted on the hidden screen"
  [[ $screen == *"needs a terminal of at least 80 x 20"* ]] || fail "the notice went away at 80 x 19"
  tm resize-window -t kx -x 80 -y "$rows"
  wait_for "the waiting key quits once the screen is back" '[[ $screen == *"EXIT=0"* ]]'
  [ -f "$m/d/ZUMK/SUPP/KXDRIVE.TBL" ] || fail "no drive table was written"
  grep -q 'D:\\ZUMK\\' "$m/d/ZUMK/SUPP/KXDRIVE.TBL" || fail "the marked path is not in the drive table"
  tm kill-server >/dev/null 2>&1
}

run_size 80x24
run_size 80x23
echo "PASS (80 x 24 and 80 x 23)"
