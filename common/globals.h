// Program-wide state shared by several subsystems.
#pragma once

#include <cstdint>

#include "common/saved_screen.h"
#include "common/text.h"

// Colour attributes, all on black.
constexpr std::uint8_t AttrGreen = 0x0A;
constexpr std::uint8_t AttrRed = 0x0C;
constexpr std::uint8_t AttrYellow = 0x0E;
constexpr std::uint8_t AttrWhite = 0x0F;

// "v1.5" and the sign 0xE1.
extern const Text<5> VersionText;

// The board's home directory; ends with a backslash when set.
extern Text<65> HomeDir;

// Main loop state.
extern char MenuChoice;  // 'A' to 'D', or 0
extern bool RunOnce;
extern bool QuitFlag;
// The failure the running action last reported on its screen (a problem screen, a table not
// written), empty when none: a one-shot run ends with its own exit code then.
extern Text<255> ReportedFailure;
extern SavedScreen MainScreen;
extern SavedScreen MenuScreen;

// Cursor shapes in the form of the BIOS set-cursor-type call (CX).
extern std::uint16_t CursorOnShape;
extern std::uint16_t CursorOffShape;

// Video memory that saved screens copy: segment and offset.
extern std::uint16_t ScreenBaseSegment;
extern std::uint16_t ScreenBaseOffset;

// The installer's answers, kept from one action to the next.
extern Text<255> OwnerName;
extern Text<255> TargetPath;
