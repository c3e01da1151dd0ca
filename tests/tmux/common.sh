# shellcheck shell=bash
# What the tmux tests share; sourced after `set -u`. A test defines tm() for its own tmux server
# and may set $context, which a failure names ("FAIL (context): ...").

# kx_argument NAME PATH: the test's one argument, kxsetup, made absolute in $kx; exit 77 when
# tmux is not installed.
kx_argument() {
  kx=${2:?usage: $1 PATH/TO/kxsetup}
  command -v tmux >/dev/null 2>&1 || exit 77
  [ -x "$kx" ] || { echo "not executable: $kx"; exit 1; }
  kx=$(cd "$(dirname "$kx")" && pwd)/$(basename "$kx")
}

# utf8_locale FALLBACK: the machine's name of the C.UTF-8 locale in $locale, else FALLBACK.
utf8_locale() {
  locale=C.UTF-8
  locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$' || locale=$1
}

fail() {
  echo "FAIL${context:+ ($context)}: $*"
  echo "---- pane ----"
  tm capture-pane -p -t kx 2>/dev/null
  exit 1
}

# The pane's text without attributes ($screen) and with them ($styled).
capture() {
  screen=$(tm capture-pane -p -t kx 2>/dev/null)
  styled=$(tm capture-pane -p -e -t kx 2>/dev/null)
}

# wait_for WHAT TEST [TENTHS]: waits up to TENTHS tenths of a second (100) for a shell test to
# hold on the pane: its text in $screen, with its colours in $styled.
wait_for() {
  local what=$1 test=$2 i
  for i in $(seq "${3:-100}"); do
    capture
    if eval "$test"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}

# Whether the program in the pane waits for a key now: asleep in its poll. (A process asleep
# names the call it sleeps in, a running one shows 0; where the kernel names none, asleep.) Its
# process, the pane's shell's child, is kept in $kxpid.
kxpid=""
waits_for_key() {
  local stat
  [ -n "$kxpid" ] || kxpid=$(pgrep -P "$(tm display -p -t kx '#{pane_pid}')" | head -1)
  if [ -n "$kxpid" ] && [ -r "/proc/$kxpid/wchan" ]; then
    [[ $(cat "/proc/$kxpid/wchan" 2>/dev/null) == *poll* ]]
    return
  fi
  stat=$(cat "/proc/$kxpid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = S ]
}

# settled WHAT TEST: as wait_for, and then on a capture that holds everything the program sent:
# the program waits for a key (it sends what it drew before it waits), and a title set on the
# pane's terminal after that has reached the pane. A screen can reach the pane in pieces (while
# drawing, the program sends what it has so far ~60 times a second; a slow line carries it in
# parts): a capture between two of them, kept to compare a later screen with, would not match.
# The title is written only while the program sleeps with every key sent to it taken (the
# screen TEST looks for shows that), so that it never lands inside what the program writes.
settled() {
  local what=$1 test=$2 deadline=$((SECONDS + 10)) mark tty
  wait_for "$what" "$test"
  tty=$(tm display -p -t kx '#{pane_tty}')
  while [ $SECONDS -lt $deadline ]; do
    if waits_for_key; then
      mark="settled-$RANDOM$RANDOM"
      printf '\e]2;%s\e\\' "$mark" >"$tty"
      while [ "$(tm display -p -t kx '#{pane_title}')" != "$mark" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.02
      done
      capture
      if eval "$test"; then return 0; fi
    fi
    sleep 0.05
  done
  fail "$what (with all the program sent in the pane)"
}

# The index of the highlighted main menu entry (light background) in $styled, -1 for none.
highlighted() {
  local items=("Install Kravix!" "drive table" "protocol def file" "Quit to DOS") i line
  for i in "${!items[@]}"; do
    line=$(grep -F -- "${items[$i]}" <<<"$styled" | head -1)
    if [[ $line == *"47m"* ]]; then echo "$i"; return; fi
  done
  echo -1
}
