/*
 * Models a text screen in one static state: two memory areas, mode, font, cursor and a change
 * counter. Int10 and VideoReset alter it, while cells are stored straight into the memory that
 * VideoSegment or VideoActiveMemory gives, with the rows marked by the writer. Row count and cell
 * height are not stored but worked out from font and adapter.
 */
#include "platform/dos/video.h"

#include <cstring>

namespace {

// Static storage, so both areas hold zeros until VideoReset blanks them. A reset raises the
// generation rather than clearing it, so viewers notice.
struct VideoState {
  Adapter adapter = Adapter::Vga;
  std::uint8_t colour[ColourAreaBytes];
  std::uint8_t mono[MonoAreaBytes];
  std::uint8_t mode = 3;
  bool font8x8 = false;
  int column = 0, row = 0;
  std::uint8_t shapeStart = 6, shapeEnd = 7;
  std::uint64_t generation = 0;
};

VideoState Video;

bool HasEgaBios() { return Video.adapter == Adapter::Vga || Video.adapter == Adapter::Ega; }

int NormalCellHeight() {
  switch (Video.adapter) {
    case Adapter::Vga: return 16;
    case Adapter::Ega: return 14;
    case Adapter::Mda: return 14;
    case Adapter::Cga: return 8;
  }
  return 16;
}

// A cell is a character byte, then its attribute, so bytes must be even: an odd count would write
// one byte too many.
void BlankArea(std::uint8_t* mem, int bytes) {
  for (int i = 0; i < bytes; i += 2) {
    mem[i] = 0x20;
    mem[i + 1] = 0x07;
  }
}

// Puts the cursor on the last two scan lines: 14 and 15 of a 16-line cell, 6 and 7 of an 8-line
// one. Font and adapter must be set first.
void DefaultShape() {
  int h = VideoCellHeight();
  Video.shapeStart = static_cast<std::uint8_t>(h - 2);
  Video.shapeEnd = static_cast<std::uint8_t>(h - 1);
}

// Bit 7 asks to keep the memory: 83h sets mode 3 and leaves the old text. A refused mode changes
// nothing, and mode 7 is taken on Mda alone.
void SetMode(std::uint8_t requested) {
  bool keep = (requested & 0x80) != 0;
  std::uint8_t mode = requested & 0x7F;
  if (mode == 7 && Video.adapter != Adapter::Mda) return;
  if (mode != 7 && Video.adapter == Adapter::Mda) return;
  if (mode > 7) return;  // graphics modes are not part of this machine
  Video.mode = mode;
  Video.font8x8 = false;
  Video.column = Video.row = 0;
  DefaultShape();
  if (!keep) BlankArea(VideoActiveMemory(), VideoActiveBytes());
  VideoRowChanged(-1);
  VideoRowsWritten(0, VideoMaxRows - 1);
  VideoTouched();
}

}  // namespace

void VideoReset(Adapter adapter) {
  Video.adapter = adapter;
  Video.mode = adapter == Adapter::Mda ? 7 : 3;
  Video.font8x8 = false;
  BlankArea(Video.colour, ColourAreaBytes);
  BlankArea(Video.mono, MonoAreaBytes);
  Video.column = Video.row = 0;
  DefaultShape();
  VideoPort = VideoPortState{};
  VideoRowChanged(-1);
  VideoRowsWritten(0, VideoMaxRows - 1);
  VideoTouched();
}

VideoPortState VideoPort;

Adapter VideoAdapter() { return Video.adapter; }

std::uint8_t* VideoSegment(std::uint16_t segment) {
  if (segment == ColourSegment) return Video.colour;
  if (segment == MonoSegment) return Video.mono;
  return nullptr;
}

std::uint8_t* VideoActiveMemory() { return Video.mode == 7 ? Video.mono : Video.colour; }
int VideoActiveBytes() { return Video.mode == 7 ? MonoAreaBytes : ColourAreaBytes; }

std::uint8_t BiosVideoMode() { return Video.mode; }

int VideoRows() {
  if (!Video.font8x8) return 25;
  return Video.adapter == Adapter::Vga ? 50 : 43;
}

int VideoCellHeight() { return Video.font8x8 ? 8 : NormalCellHeight(); }

// A function or adapter not served leaves the registers as they came, which is how a caller
// probing with 12h or 1Ah learns the hardware is absent.
void Int10(Regs& r) {
  switch (r.Ah()) {
    case 0x00: SetMode(r.Al()); break;
    case 0x01:
      Video.shapeStart = static_cast<std::uint8_t>(r.cx >> 8);
      Video.shapeEnd = static_cast<std::uint8_t>(r.cx & 0xFF);
      VideoTouched();
      break;
    case 0x02: SetHardwareCursor(r.dx & 0xFF, r.dx >> 8); break;
    case 0x03:
      r.dx = static_cast<std::uint16_t>((Video.row << 8) | Video.column);
      r.cx = static_cast<std::uint16_t>((Video.shapeStart << 8) | Video.shapeEnd);
      break;
    case 0x0F:
      r.SetAl(Video.mode);
      r.SetAh(VideoColumns);
      r.SetBh(0);
      break;
    case 0x11:
      // Character generator: 12h (and 02h) load the 8 x 8 set in text modes.
      if (HasEgaBios() && Video.mode != 7 && (r.Al() == 0x12 || r.Al() == 0x02)) {
        Video.font8x8 = true;
        if (Video.row >= VideoRows()) Video.row = VideoRows() - 1;
        DefaultShape();
        VideoTouched();
      }
      break;
    case 0x12:
      if (r.Bl() == 0x10 && HasEgaBios()) {
        r.SetBh(0);     // colour mode
        r.SetBl(3);     // 256 KiB
        r.cx = 0x0009;  // switch settings of a colour display
      }
      break;
    case 0x1A:
      if (r.Al() == 0x00 && Video.adapter == Adapter::Vga) {
        r.SetAl(0x1A);
        r.SetBl(8);
        r.SetBh(0);
      }
      break;
    default: break;
  }
}

int CursorColumn() { return Video.column; }
int CursorRow() { return Video.row; }

// Clamps to the 50 rows of memory, not to the rows shown, so the cursor can stand below a 25-row
// screen.
void SetHardwareCursor(int column, int row) {
  if (column < 0) column = 0;
  if (column >= VideoColumns) column = VideoColumns - 1;
  if (row < 0) row = 0;
  if (row >= VideoMaxRows) row = VideoMaxRows - 1;
  if (column != Video.column || row != Video.row) {
    Video.column = column;
    Video.row = row;
    VideoTouched();
  }
}

std::uint16_t CursorShape() { return static_cast<std::uint16_t>((Video.shapeStart << 8) | Video.shapeEnd); }

// Bit 5 of the start line hides the cursor, and so does a start past the cell: 10 is hidden in
// 8-line cells, shown in 16-line ones.
bool CursorShown() {
  if (Video.shapeStart & 0x20) return false;
  return Video.shapeStart < VideoCellHeight();
}

VideoRowMarks VideoMarks;

void VideoRowsWritten(int first, int last) {
  if (first < 0) first = 0;
  if (last >= VideoMaxRows) last = VideoMaxRows - 1;
  if (first > last) return;
  // Cuts the 50 set bits down to the span's length, then moves them up: rows 2 to 4 shift right by
  // 47, leaving 111b, then left by 2, giving 11100b.
  VideoMarks.written |= (VideoAllRows >> (VideoMaxRows - 1 - (last - first))) << first;
}

std::uint64_t VideoTakeWrittenRows() {
  std::uint64_t rows = VideoMarks.written;
  VideoMarks.written = 0;
  return rows;
}
int VideoLastChangedRow() { return VideoMarks.lastChanged; }

std::uint64_t VideoGeneration() { return Video.generation; }
void VideoTouched() { ++Video.generation; }
