#include "shell/startup.h"

#include "common/globals.h"
#include "platform/dos/dos_environment.h"
#include "platform/runtime/console.h"
#include "platform/runtime/program_exit.h"
#include "screen/file_helpers.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "shell/banner.h"

void SetHomeDirFrom(std::string_view kxValue) {
  Text255 value(kxValue);
  if (!value.Empty()) {
    unsigned char first = value.At(0);
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    std::size_t colon = value.View().find(':');
    if (!letter || colon != 1) value.Clear();
  }
  if (!value.Empty()) {
    HomeDir = value;
  } else {
    Text255 current;
    CurrentDirWithSlash(current);
    HomeDir = current;
  }
  if (HomeDir.Last() != '\\') HomeDir.Append('\\');
}

void FindHomeAndModules() {
  // All code is resident: there is no module source to find and no loader to set up.
  SetHomeDirFrom(DosEnvironmentValue("KX!"));
}

void Shutdown() {
  RestoreScreen(MainScreen);
  ConsoleWindow(1, 1, 80, 50);
  ConsoleClearWindow();
  PutText(Concat({" Kravix! Zumek ", VersionText, " - ", RightsNotice}), 1, 48, 0x07);
  PutText(" Thankyou for your support of my work... Keep the Faith!   Rensik", 1, 49, 0x07);
  ConsoleGotoXY(1, ConsoleWhereY());
  SetCursorVisible(true);
  // A one-shot run tells its caller that its action failed, as the screen told the sysop.
  // The line goes out once the terminal is back, so that it stays in view there too.
  if (RunOnce && !ReportedFailure.Empty()) {
    ProgramExitSaying(ExitActionFailed, Concat({"kxsetup: ", ReportedFailure}).View());
  }
  ProgramExit(ExitOk);
}
