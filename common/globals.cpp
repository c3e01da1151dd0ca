#include "common/globals.h"

#include <string_view>

#include "kxsetup_version.h"

namespace {
// The DOS program's own text, which its screens show and its archive is named after
// (ZUMK15.ZIP): it must stay the release the project is at.
constexpr char DosVersionText[] = "v1.5\xE1";
static_assert(std::string_view(DosVersionText) == "v" KXSETUP_RELEASE "\xE1",
              "VersionText is not the release of project(VERSION)");
}  // namespace

const Text<5> VersionText(DosVersionText);
Text<65> HomeDir;
char MenuChoice = 0;
bool RunOnce = false;
bool QuitFlag = false;
Text<255> ReportedFailure;
SavedScreen MainScreen = nullptr;
SavedScreen MenuScreen = nullptr;
std::uint16_t CursorOnShape = 0x0607;
std::uint16_t CursorOffShape = 0x0820;
std::uint16_t ScreenBaseSegment = 0xB800;
std::uint16_t ScreenBaseOffset = 0;
Text<255> OwnerName;
Text<255> TargetPath;
