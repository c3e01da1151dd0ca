/*
 * Finds the usable drives by selecting each reported number and asking DOS which drive is then
 * current. Letters that pass are shown and collected in DriveLetters as they are found.
 */
#include "drivetable/drive_enumeration.h"

#include "common/globals.h"
#include "drivetable/number_text.h"
#include "platform/dos/dos_drives.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "screen/put_text.h"

Text255 DriveLetters;

namespace {
bool SelectAndCheck(int drive) {
  DosSelectDrive(drive);
  return DosGetDrive() == drive;
}
}  // namespace

void EnumerateDrives() {
  DriveLetters.Clear();
  int before = DosGetDrive();
  // Selecting the drive that is already current changes nothing and yields the drive count.
  int count = DosSelectDrive(before);
  PutText(" DOS reports ", 2, 2, AttrGreen);
  PutText(NumberText(count), 15, 2, AttrWhite);
  PutText(" drives... Actual drives are:  ", 17, 2, AttrGreen);
  ConsoleGotoXY(47, 1);
  ConsoleSetAttr(AttrYellow);
  int drive = 0;
  do {
    if (SelectAndCheck(drive)) {
      char letter = static_cast<char>('A' + drive);
      ConsoleWrite(std::string_view(&letter, 1));
      DriveLetters.Append(letter);
    }
    ++drive;
  } while (drive < count);
  // The probing leaves some other drive current, so the starting one is selected again; the run
  // ends if that fails.
  if (!SelectAndCheck(before)) RuntimeError(DosErrInvalidDrive);
  ConsoleWriteLn();
  ConsoleSetAttr(0x07);
}
