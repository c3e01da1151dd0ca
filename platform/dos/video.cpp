#include "platform/dos/video.h"

#include <cstring>

namespace {

struct VideoState {
  Adapter adapter = Adapter::Vga;
  std::uint8_t colour[ColourAreaBytes];
  std::uint8_t mono[MonoAreaBytes];
  std::uint8_t mode = 3;
  bool font8x8 = false;
  int column = 0, row = 0;
  std::uint8_t shapeStart = 6, shapeEnd = 7;
  std::uint8_t retrace = 0;
  bool interrupts = true;
  std::uint64_t generation = 0;
};

VideoState V;

bool HasEgaBios() { return V.adapter == Adapter::Vga || V.adapter == Adapter::Ega; }

int NormalCellHeight() {
  switch (V.adapter) {
    case Adapter::Vga: return 16;
    case Adapter::Ega: return 14;
    case Adapter::Mda: return 14;
    case Adapter::Cga: return 8;
  }
  return 16;
}

void BlankArea(std::uint8_t* mem, int bytes) {
  for (int i = 0; i < bytes; i += 2) {
    mem[i] = 0x20;
    mem[i + 1] = 0x07;
  }
}

void DefaultShape() {
  int h = VideoCellHeight();
  V.shapeStart = static_cast<std::uint8_t>(h - 2);
  V.shapeEnd = static_cast<std::uint8_t>(h - 1);
}

void SetMode(std::uint8_t requested) {
  bool keep = (requested & 0x80) != 0;
  std::uint8_t mode = requested & 0x7F;
  if (mode == 7 && V.adapter != Adapter::Mda) return;
  if (mode != 7 && V.adapter == Adapter::Mda) return;
  if (mode > 7) return;  // graphics modes are not part of this machine
  V.mode = mode;
  V.font8x8 = false;
  V.column = V.row = 0;
  DefaultShape();
  if (!keep) BlankArea(VideoActiveMemory(), VideoActiveBytes());
  VideoRowChanged(-1);
  VideoTouched();
}

}  // namespace

void VideoReset(Adapter adapter) {
  V.adapter = adapter;
  V.mode = adapter == Adapter::Mda ? 7 : 3;
  V.font8x8 = false;
  BlankArea(V.colour, ColourAreaBytes);
  BlankArea(V.mono, MonoAreaBytes);
  V.column = V.row = 0;
  DefaultShape();
  V.retrace = 0;
  V.interrupts = true;
  VideoRowChanged(-1);
  VideoTouched();
}

Adapter VideoAdapter() { return V.adapter; }

std::uint8_t* VideoSegment(std::uint16_t segment) {
  if (segment == ColourSegment) return V.colour;
  if (segment == MonoSegment) return V.mono;
  return nullptr;
}

std::uint8_t* VideoActiveMemory() { return V.mode == 7 ? V.mono : V.colour; }
int VideoActiveBytes() { return V.mode == 7 ? MonoAreaBytes : ColourAreaBytes; }

std::uint8_t BiosVideoMode() { return V.mode; }

int VideoRows() {
  if (!V.font8x8) return 25;
  return V.adapter == Adapter::Vga ? 50 : 43;
}

int VideoCellHeight() { return V.font8x8 ? 8 : NormalCellHeight(); }

std::uint8_t VideoPortRead(std::uint16_t port) {
  if (port != CrtStatusPort) return 0xFF;
  V.retrace ^= 1u;
  return V.retrace;
}

void DisableInterrupts() { V.interrupts = false; }
void EnableInterrupts() { V.interrupts = true; }
bool InterruptsEnabled() { return V.interrupts; }

void Int10(Regs& r) {
  switch (r.Ah()) {
    case 0x00: SetMode(r.Al()); break;
    case 0x01:
      V.shapeStart = static_cast<std::uint8_t>(r.cx >> 8);
      V.shapeEnd = static_cast<std::uint8_t>(r.cx & 0xFF);
      VideoTouched();
      break;
    case 0x02: SetHardwareCursor(r.dx & 0xFF, r.dx >> 8); break;
    case 0x03:
      r.dx = static_cast<std::uint16_t>((V.row << 8) | V.column);
      r.cx = static_cast<std::uint16_t>((V.shapeStart << 8) | V.shapeEnd);
      break;
    case 0x0F:
      r.SetAl(V.mode);
      r.SetAh(VideoColumns);
      r.SetBh(0);
      break;
    case 0x11:
      // Character generator: 12h (and 02h) load the 8 x 8 set in text modes.
      if (HasEgaBios() && V.mode != 7 && (r.Al() == 0x12 || r.Al() == 0x02)) {
        V.font8x8 = true;
        if (V.row >= VideoRows()) V.row = VideoRows() - 1;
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
      if (r.Al() == 0x00 && V.adapter == Adapter::Vga) {
        r.SetAl(0x1A);
        r.SetBl(8);
        r.SetBh(0);
      }
      break;
    default: break;
  }
}

int CursorColumn() { return V.column; }
int CursorRow() { return V.row; }

void SetHardwareCursor(int column, int row) {
  if (column < 0) column = 0;
  if (column >= VideoColumns) column = VideoColumns - 1;
  if (row < 0) row = 0;
  if (row >= VideoMaxRows) row = VideoMaxRows - 1;
  if (column != V.column || row != V.row) {
    V.column = column;
    V.row = row;
    VideoTouched();
  }
}

std::uint16_t CursorShape() { return static_cast<std::uint16_t>((V.shapeStart << 8) | V.shapeEnd); }

bool CursorShown() {
  if (V.shapeStart & 0x20) return false;
  return V.shapeStart < VideoCellHeight();
}

namespace {
int LastChangedRow = -1;
}  // namespace

void VideoRowChanged(int row) { LastChangedRow = row; }
int VideoLastChangedRow() { return LastChangedRow; }

std::uint64_t VideoGeneration() { return V.generation; }
void VideoTouched() { ++V.generation; }
