#include "common/globals.h"

const Text<5> VersionText("v1.5\xE1");
Text<65> HomeDir;
char MenuChoice = 0;
bool RunOnce = false;
bool QuitFlag = false;
SavedScreen MainScreen = nullptr;
SavedScreen MenuScreen = nullptr;
std::uint16_t CursorOnShape = 0x0607;
std::uint16_t CursorOffShape = 0x0820;
std::uint16_t ScreenBaseSegment = 0xB800;
std::uint16_t ScreenBaseOffset = 0;
Text<255> OwnerName;
Text<255> TargetPath;
