#!/bin/sh
# The demo package's board program. It stands in for the real board so that an installation
# can be tried out: it shows a board screen with the owner stamped into it, notes how it was
# started in LOGS/KXRUN.LOG, and waits for Enter only when someone is at the terminal.
# The owner slot follows the last line; sh stops at "exit" and never reads it.

home=$(dirname "$0")
mkdir -p "$home/LOGS" 2>/dev/null
{
  printf 'started %s\n' "$(date '+%Y-%m-%d %H:%M:%S')"
  printf 'cwd %s\n' "$(pwd)"
  printf 'args %d' "$#"
  for arg in "$@"; do printf ' [%s]' "$arg"; done
  printf '\n'
} >>"$home/LOGS/KXRUN.LOG" 2>/dev/null

# The slot starts 32767 bytes past the number in the file's last two bytes (low byte first).
size=$(wc -c <"$0")
read -r low high <<END
$(od -An -tu1 -j $((size - 2)) -N2 "$0")
END
slot=$((low + high * 256 + 32767))
length=$(od -An -tu1 -j $((slot + 5)) -N1 "$0" | tr -d ' ')
owner=$(dd if="$0" bs=1 skip=$((slot + 6)) count="${length:-0}" 2>/dev/null)
[ -n "$owner" ] || owner="nobody yet"
# The stamp holds code page 437 bytes: shown in the terminal's own characters, letters it
# lacks spelled as near as they go (e for an umlauted e), never dropped.
charmap=$(locale charmap 2>/dev/null) || charmap=ANSI_X3.4-1968
shown=$(printf '%s' "$owner" | LC_ALL=C.UTF-8 iconv -f CP437 -t "$charmap//TRANSLIT" 2>/dev/null) ||
  shown=$(printf '%s' "$owner" | LC_ALL=C tr '\200-\377' '?')

cat <<END

  +--------------------------------------------------------------------------+
  |                      K R A V I X !    Z U M E K                          |
  |                         demo board, node 1                               |
  +--------------------------------------------------------------------------+

   Registered to: $shown

   [M] Message areas     [F] File areas       [D] Door games
   [U] User list         [B] Bulletins        [G] Goodbye

   This is the demo board of the package: nothing here is a real board.
   The way it was started has been noted in LOGS/KXRUN.LOG.

END
if [ -t 0 ]; then
  printf '   Press Enter to leave the board... '
  read -r _
fi
exit 0
