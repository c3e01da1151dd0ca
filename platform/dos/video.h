// The PC's text-mode video hardware and BIOS video services, as the program sees them.
#pragma once

#include <cstdint>

enum class Adapter { Vga, Ega, Cga, Mda };

constexpr int VideoColumns = 80;
constexpr int VideoMaxRows = 50;
constexpr int ColourAreaBytes = VideoColumns * VideoMaxRows * 2;  // B800h
constexpr int MonoAreaBytes = VideoColumns * VideoMaxRows * 2;    // B000h
constexpr std::uint16_t ColourSegment = 0xB800;
constexpr std::uint16_t MonoSegment = 0xB000;
constexpr std::uint16_t CrtStatusPort = 0x3DA;

// Registers of a BIOS call (only what the video and keyboard services use).
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint8_t Ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t Al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t Bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t Bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void SetBh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void SetBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
};

// Puts the hardware in its power-on state for the adapter: text mode 3 (mode 7 on mda),
// 25 rows, memory blank in attribute 07h, cursor at the top left with the BIOS shape.
void VideoReset(Adapter adapter);
Adapter VideoAdapter();

// The video memory of a segment (B800h or B000h), nullptr for any other.
std::uint8_t* VideoSegment(std::uint16_t segment);
// The memory the display currently shows (B000h in mode 7, else B800h).
std::uint8_t* VideoActiveMemory();
int VideoActiveBytes();

// The BIOS data byte 0040:0049h, the current video mode.
std::uint8_t BiosVideoMode();
// Rows of the current text mode: 25, 43 or 50.
int VideoRows();
// Character cell height in scan lines (16 in 25 rows on vga, 14 on ega and mda, 8 in 43/50).
int VideoCellHeight();

// The port model: 3DAh toggles its retrace bit so a writer waiting for the end and then the
// start of a retrace always gets through. Programs read ports through PortIn. A writer waits on
// the port for every cell it stores, so the port and the interrupt flag are read and set inline.
struct VideoPortState {
  std::uint8_t retrace = 0;
  bool interrupts = true;
};
extern VideoPortState VideoPort;

inline std::uint8_t VideoPortRead(std::uint16_t port) {
  if (port != CrtStatusPort) return 0xFF;
  VideoPort.retrace ^= 1u;
  return VideoPort.retrace;
}
inline void DisableInterrupts() { VideoPort.interrupts = false; }
inline void EnableInterrupts() { VideoPort.interrupts = true; }
inline bool InterruptsEnabled() { return VideoPort.interrupts; }

// BIOS video interrupt 10h: 00h set mode, 01h set cursor type, 02h set cursor position,
// 03h read cursor, 0Fh get mode, 1112h load the 8 x 8 font, 12h/BL=10h EGA information,
// 1A00h display combination.
void Int10(Regs& r);

// The hardware cursor, 0-based screen position and its shape (start and end scan line).
int CursorColumn();
int CursorRow();
void SetHardwareCursor(int column, int row);
std::uint16_t CursorShape();
bool CursorShown();

// Counts every change of the video state (memory, mode, cursor), so that a presenter or the
// snapshot writer can tell cheaply whether anything happened since it last looked.
std::uint64_t VideoGeneration();
void VideoTouched();
// The last row (0-based) whose cells a write changed, -1 when none did since the reset or the
// last mode set: where a view of part of the screen looks while the cursor is hidden.
// Rows (bit n: row n) whose cells were written since the presenter last took them, so that it
// compares only those with what the terminal shows. Every writer of the video memory marks the
// rows it wrote (VideoRowChanged marks its row too); a mode set or reset marks all of them.
// Inline: a writer marks the row of every cell it changes.
constexpr std::uint64_t VideoAllRows = (std::uint64_t{1} << VideoMaxRows) - 1;
struct VideoRowMarks {
  int lastChanged = -1;
  std::uint64_t written = VideoAllRows;
};
extern VideoRowMarks VideoMarks;

inline void VideoRowChanged(int row) {
  VideoMarks.lastChanged = row;
  if (row >= 0 && row < VideoMaxRows) VideoMarks.written |= std::uint64_t{1} << row;
}
int VideoLastChangedRow();
void VideoRowsWritten(int first, int last);
std::uint64_t VideoTakeWrittenRows();
