/*
 * Holds the table and writes it out as 122 lines in fixed order: the two defaults, then every
 * slot, empty ones included. Failing to create the file is reported and survived, whereas a later
 * write, close or commit error goes through Check or RuntimeError.
 */
#include "drivetable/drive_table.h"

#include "common/globals.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "screen/put_text.h"

DriveTableRecord DriveTable;

namespace {
constexpr unsigned WaitPauses = 2500;

void WriteLine(DosFile& f, std::string_view text) {
  Text255 line(text);
  line.Append("\r\n");  // no table line comes near the capacity
  std::size_t done = 0;
  Check(DosWrite(f, line.chars.data(), line.Length(), done));
  // DOS reports a full disk as a successful write of fewer bytes, so the count is compared as
  // well.
  if (done != line.Length()) RuntimeError(RtDiskWriteError);
}

// Three digits with leading zeros, for 0 to 999: 47 gives 0, 4 and 7, hence "047".
Text<3> SlotNumber(int n) {
  Text<3> t;
  t.Append(static_cast<char>('0' + n / 100));
  t.Append(static_cast<char>('0' + n / 10 % 10));
  t.Append(static_cast<char>('0' + n % 10));
  return t;
}

void ReportCannotWrite() {
  PutText("Cannot write SUPP\\KXDRIVE.TBL... ", 2, 24, AttrYellow);
  PutText("Please check your disk.", 40, 24, AttrWhite);
  ReportedFailure = "Cannot write SUPP\\KXDRIVE.TBL... Please check your disk.";
  // Keeps the message up until a key is pressed or 2501 pauses have passed, then swallows the
  // waiting keys so that they do not act on the next screen.
  unsigned pauses = 0;
  do {
    ConsoleDelay(1);
    ++pauses;
  } while (pauses <= WaitPauses && !ConsoleKeyPressed());
  while (ConsoleKeyPressed()) ConsoleReadKey();
}
}  // namespace

void WriteDriveTable() {
  Text255 name = Concat({HomeDir, "SUPP\\KXDRIVE.TBL"});
  DosFile f;
  // Written whole: a full disk or an ended program leaves the previous table as it was.
  if (DosCreateWhole(f, name) != 0) {
    ReportCannotWrite();
    return;
  }
  WriteLine(f, Concat({"UL=", DriveTable.UploadPath}));
  WriteLine(f, Concat({"DL=", DriveTable.DownloadPath}));
  for (int n = 1; n <= DrivePathSlots; ++n) {
    WriteLine(f, Concat({SlotNumber(n), "=", DriveTable.Paths[static_cast<std::size_t>(n - 1)]}));
  }
  Check(DosClose(f));
  Check(DosCommitDirectories());
}
