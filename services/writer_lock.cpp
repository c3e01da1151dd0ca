#include "services/writer_lock.h"

#include <cstdint>
#include <string>

#include "common/globals.h"
#include "common/text.h"
#include "platform/dos/dos_locks.h"
#include "platform/host/directory_locks.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/keyboard.h"
#include "platform/runtime/program_exit.h"
#include "screen/command_key.h"
#include "screen/frames.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"

namespace {
// White on red, as the program's other panels over the screen.
constexpr std::uint8_t AttrNotice = 0x4F;
constexpr int Left = 6, Right = 75, Top = 9;  // room for the longest DOS path
constexpr int Inner = Right - Left - 1;

void PutLine(std::string_view text, int row) {
  Text255 line(" ");
  line.Append(text);
  while (static_cast<int>(line.Length()) < Inner) line.Append(' ');
  line.Truncate(static_cast<std::size_t>(Inner));
  PutText(line, Left + 1, static_cast<std::uint8_t>(row), AttrNotice);
}

// A sysop at the menu is told and goes back to it: the panel waits for a key (read whole, so
// nothing is left for the menu) and the screen comes back as it was.
void ShowRefusal(const Text255& dir, bool busy) {
  SavedScreen saved = nullptr;
  SaveScreen(saved);
  DrawFrame(Left, Top, Right, Top + 6, "Not now", AttrNotice);
  PutLine(busy ? "Another kxsetup is writing in" : "No lock can be taken on", Top + 1);
  PutLine(Concat({"  ", dir}), Top + 2);
  PutLine(busy ? "so this one changed nothing. Try again when it has ended."
               : "so this one changed nothing: it never writes there unguarded.",
          Top + 3);
  PutLine({}, Top + 4);
  PutLine("                                     Strike a key when ready . . .", Top + 5);
  ReadWholeKey();
  RestoreScreen(saved);
}
}  // namespace

bool LockDirectoryForWriting(std::string_view dosDir) {
  Text255 dir(dosDir);
  // "D:\ZUMK\" names the directory; "D:\" is the root and keeps its backslash.
  if (dir.Length() > 3 && dir.Last() == '\\') dir.Truncate(dir.Length() - 1);
  std::string host;
  int err = DosLockDirectory(dir.View(), host);
  if (err == 0 || err == DosErrFileNotFound || err == DosErrPathNotFound || err == DosErrInvalidDrive)
    return true;
  // Held by another run, or not to be locked at all (a directory that may be neither listed nor
  // written in): either way nothing is written there.
  bool busy = err == DosErrLockViolation;
  std::string why = busy ? "another kxsetup is writing in " + std::string(dir.View()) + " (" + host + ")"
                         : "no lock can be taken on " + std::string(dir.View()) + " (" +
                               (host.empty() ? std::string() : host + ", ") + "DOS error " +
                               std::to_string(err) + ")";
  // A script, or a run of one action, answers its caller with the exit code.
  if (RunOnce || KeyboardHasScript()) EndWithLine(ExitBusy, "kxsetup: " + why + "; nothing was changed");
  ShowRefusal(dir, busy);
  return false;
}

std::size_t WriterLocksHeld() { return HostLocksHeld(); }

void ReleaseWriterLocks(std::size_t keep) { UnlockHostDirectories(keep); }
