#include "services/problem_report.h"

#include "common/globals.h"
#include "platform/runtime/console.h"

namespace {
constexpr unsigned WaitPauses = 2500;

void WriteMessage(Problem problem) {
  switch (problem) {
    case Problem::General:
      ConsoleWrite("got a problem somewhere... Please contact Quillmoor Software.");
      break;
    case Problem::LibraryMissing: ConsoleWrite("cannot find the library file, ZUMEK.LBR!"); break;
    case Problem::LibraryUnpack: ConsoleWrite("unable to unpack the library file, ZUMEK.LBR!"); break;
    case Problem::OwnerStamp: ConsoleWrite("unable to install user information into KX!"); break;
    case Problem::ArchiveBuild:
      ConsoleWrite("unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!\r\n");
      ConsoleWrite("Be sure PKZIP.EXE is in your work directory or in the DOS path.");
      break;
    default: break;  // a code without a message shows only the number
  }
}
}  // namespace

void ReportProblem(Problem problem, std::uint8_t reference) {
  ConsoleSetAttr(AttrWhite);
  ConsoleWindow(2, 5, 79, 24);
  ConsoleClearWindow();
  ConsoleWriteLn();
  ConsoleWriteLn();
  ConsoleWrite(" Sorry, ");
  WriteMessage(problem);
  ConsoleWrite(" (");
  ConsoleWriteNumber(reference);
  ConsoleWriteLn(")");
  ConsoleSetAttr(AttrYellow);
  ConsoleWriteLn();
  ConsoleWrite(" Thankyou for your support of my work,   Rensik  -  Keep the faith!");
  // Long enough to be read, short enough not to hold up an unattended install.
  unsigned pauses = 0;
  do {
    ConsoleDelay(1);
    ++pauses;
  } while (!ConsoleKeyPressed() && pauses <= WaitPauses);
  // Keys typed at the report must not answer the questions that follow it.
  while (ConsoleKeyPressed()) ConsoleReadKey();
}
