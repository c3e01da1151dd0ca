/*
 * Splits one finished run into the progress steps of a block-by-block copy: from 0 to 70000 it
 * draws 32768, 65536 and 70000.
 */
#include "package/copy_run.h"

#include "package/progress_line.h"

void DrawRunProgress(const LibraryEntry& entry, std::int64_t before, std::int64_t after, bool drawEmpty) {
  if (after <= before) {
    if (drawEmpty) DrawProgressLine(entry, before);
    return;
  }
  constexpr auto block = static_cast<std::int64_t>(CopyBlockSize);
  for (std::int64_t shown = before; shown < after;) {
    shown = after - shown < block ? after : shown + block;
    DrawProgressLine(entry, shown);
  }
}
