/*
 * Serves arguments from one list, empty until SetCommandTail fills it, and environment values from
 * the host process.
 */
#include "platform/dos/dos_environment.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace {

std::vector<std::string> Params;

}  // namespace

void SetCommandTail(std::string_view tail) { Params = DosSplitAt(tail, " \t"); }

int ParamCount() { return static_cast<int>(Params.size()); }

std::string ParamStr(int i) {
  // Arguments count from 1, so 0 gives an empty string, not the program's name.
  if (i < 1 || i > ParamCount()) return {};
  return Params[static_cast<std::size_t>(i - 1)];
}

std::string LibexecDirectory() {
  const char* over = std::getenv("KXSETUP_LIBEXEC");
  if (over && *over) return over;
  char buf[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the count n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "libexec/kxsetup";
  std::string exe(buf, static_cast<std::size_t>(n));
  std::string dir = exe.substr(0, exe.rfind('/'));
  const std::string mine = "/libexec/kxsetup";
  if (dir.size() >= mine.size() && dir.compare(dir.size() - mine.size(), mine.size(), mine) == 0) return dir;
  // For /opt/bin/x, dir is /opt/bin and the result /opt/libexec/kxsetup.
  std::string up = dir.substr(0, dir.rfind('/'));
  return up + mine;
}

std::string DosEnvironmentValue(std::string_view name) {
  std::string n(name);
  const char* v = std::getenv(n.c_str());
  // A COMSPEC that is set but empty is returned empty, without the fallback.
  if (v) return v;
  if (n == "COMSPEC") return LibexecDirectory() + "/command";
  return {};
}
