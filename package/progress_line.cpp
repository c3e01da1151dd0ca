/*
 * Draws a member's name, size and bytes done on one console line. A copy run can move several
 * blocks in one call, so DrawProgressLinesOfRun replays the counts in between through
 * DrawProgressLine.
 */
#include "package/progress_line.h"

#include "common/globals.h"
#include "platform/runtime/console.h"
#include "screen/frames.h"

namespace {
constexpr int NameColumns = 20;
constexpr int NumberColumns = 6;
}  // namespace

void DrawProgressLine(const LibraryEntry& entry, std::int64_t done) {
  std::string_view name = LibraryEntryName(entry);
  // Returns to column one without a line feed, so each call overwrites the last; the caller ends
  // the line.
  ConsoleWrite("\r");
  ConsoleSetAttr(AttrWhite);
  ConsoleWrite("    ");
  ConsoleWrite(name);
  ConsoleWrite(RepeatChar(' ', NameColumns - static_cast<int>(name.size())));
  ConsoleSetAttr(AttrYellow);
  ConsoleWriteNumber(entry.size, NumberColumns);
  ConsoleSetAttr(AttrGreen);
  ConsoleWrite(" \xC4\xC4\x10 ");
  ConsoleSetAttr(AttrYellow);
  ConsoleWriteNumber(static_cast<long>(done), NumberColumns);
}

void DrawProgressLinesOfRun(const LibraryEntry& entry, std::int64_t before, std::int64_t after,
                            bool drawEmpty) {
  if (after <= before) {
    if (drawEmpty) DrawProgressLine(entry, before);
    return;
  }
  constexpr auto block = static_cast<std::int64_t>(CopyBlockSize);
  for (std::int64_t shown = before; shown < after;) {
    // Steps by a block, the last step stopping at `after`: from 0 to two blocks and 100 bytes,
    // three lines are drawn.
    shown = after - shown < block ? after : shown + block;
    DrawProgressLine(entry, shown);
  }
}
