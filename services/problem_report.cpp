#include "services/problem_report.h"

#include <string>
#include <string_view>

#include "common/globals.h"
#include "platform/runtime/console.h"

namespace {
constexpr unsigned WaitPauses = 2500;

std::string_view MessageOf(Problem problem) {
  switch (problem) {
    case Problem::General: return "got a problem somewhere... Please contact Quillmoor Software.";
    case Problem::LibraryMissing: return "cannot find the library file, ZUMEK.LBR!";
    case Problem::LibraryUnpack: return "unable to unpack the library file, ZUMEK.LBR!";
    case Problem::OwnerStamp: return "unable to install user information into KX!";
    case Problem::ArchiveBuild: return "unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!";
    default: return {};  // a code without a message shows only the number
  }
}

void WriteMessage(Problem problem) {
  ConsoleWrite(MessageOf(problem));
  if (problem == Problem::ArchiveBuild) {
    ConsoleWrite("\r\n");
    ConsoleWrite("Be sure PKZIP.EXE is in your work directory or in the DOS path.");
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
  ReportedFailure = Concat({"Sorry, ", MessageOf(problem), " (", std::to_string(reference), ")"});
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
