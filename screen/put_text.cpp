/*
 * Stores characters and attributes directly in video memory, reporting the rows that change, and
 * sets the cursor's shape through the BIOS.
 */
#include "screen/put_text.h"

#include "common/globals.h"
#include "common/text.h"
#include "platform/dos/video.h"
#include "platform/runtime/port_input.h"

void PutText(std::string_view text, std::uint8_t column, std::uint8_t row, std::uint8_t attr) {
  Text255 local(text);  // the caller's text is not touched
  auto r = static_cast<std::uint8_t>(row - 1);
  auto c = static_cast<std::uint8_t>(column - 1);
  // Two bytes a cell: column 1 of row 2 is at 160. Text past column 80 runs on into the next row.
  auto offset = static_cast<std::uint16_t>(static_cast<std::uint16_t>(r * 80 + c) * 2);
  if (local.Empty()) return;
  bool mono = BiosVideoMode() == 7;
  std::uint8_t* base = VideoSegment(mono ? MonoSegment : ColourSegment);
  int limit = mono ? MonoAreaBytes : ColourAreaBytes;
  for (std::size_t i = 0; i < local.Length(); ++i) {
    // In colour modes each cell waits for a running retrace to end and the next to begin, so that
    // the store starts with a fresh one; interrupts stay off so that they cannot delay it.
    if (!mono) {
      while ((PortIn(CrtStatusPort) & 1) != 0) {
      }
      DisableInterrupts();
      while ((PortIn(CrtStatusPort) & 1) == 0) {
      }
    }
    // Cells past the end of video memory go nowhere.
    if (offset + 1 < limit) {
      // Compared before the stores, which would hide the change.
      if (base[offset] != local.At(i) || base[offset + 1] != attr) VideoRowChanged(offset / 160);
      base[offset] = local.At(i);
      base[offset + 1] = attr;
    }
    if (!mono) EnableInterrupts();
    offset = static_cast<std::uint16_t>(offset + 2);
  }
  VideoTouched();
}

void SetCursorVisible(bool visible) {
  Regs r;
  r.ax = 0x0100;
  r.cx = visible ? CursorOnShape : CursorOffShape;
  Int10(r);
}
