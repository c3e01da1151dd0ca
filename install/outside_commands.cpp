/*
 * Looks a name up with a DOS find-first on a local transfer area, then restores the previous one
 * for the caller's own searches.
 */
#include "install/outside_commands.h"

#include <cstdint>

#include "platform/dos.h"

void RunCommand(std::string_view) {}
void InstallFile(std::string_view, std::string_view) {}
void LaunchBoard() {}

bool FileExists(std::string_view name) {
  std::uint8_t dta[DtaSize] = {};
  std::uint8_t* previous = DosGetDta();
  DosSetDta(dta);
  bool found = DosFindFirst(name, DosAttrAny) == 0;
  DosFindClose(dta);
  DosSetDta(previous);
  return found;
}
