// kxlbr: lists, packs and unpacks the board's package library (ZUMEK.LBR) on the host.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxsetup_version.h"
#include "tools/kxlbr/commands.h"

namespace {

constexpr const char* Usage =
    "usage: kxlbr list FILE\n"
    "       kxlbr pack FILE DIR NAME...\n"
    "       kxlbr unpack FILE DIR\n"
    "       kxlbr -h | --help | -V | --version\n"
    "\n"
    "list    shows the members and sizes and whether kxsetup would accept the library\n"
    "pack    writes a new library of the members DIR/NAME (NAME may hold '\\' or '/')\n"
    "unpack  writes the members below DIR, making the directories they need;\n"
    "        members named *.EXE, *.COM or *.BAT are made executable\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 64 bad usage.\n";

int BadUsage() {
  std::fputs(Usage, stderr);
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write that fails, never a signal
  std::vector<std::string> args(argv + 1, argv + argc);
  // No file or member name of ours begins with '-': every such argument is an option.
  bool help = false, version = false;
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '-') continue;
    if (a == "-h" || a == "--help") {
      help = help || !version;
    } else if (a == "-V" || a == "--version") {
      version = version || !help;
    } else {
      std::fprintf(stderr, "kxlbr: unknown option %s\n", a.c_str());
      return BadUsage();
    }
  }
  if (help) {
    std::fputs(Usage, stdout);
    return ExitOk;
  }
  if (version) {
    std::puts("kxlbr " KXSETUP_VERSION_TEXT " (Kravix! Zumek package library tool)");
    return ExitOk;
  }
  if (args.empty()) return BadUsage();
  const std::string& command = args[0];
  if (command == "list" && args.size() == 2) return ListLibrary(args[1]);
  if (command == "pack" && args.size() == 3) {
    // An empty library is never what was meant, and writing one would overwrite FILE.
    std::fputs("kxlbr: pack needs at least one NAME (FILE is left as it is)\n", stderr);
    return BadUsage();
  }
  if (command == "pack" && args.size() > 3) {
    return PackLibrary(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (command == "unpack" && args.size() == 3) return UnpackLibraryTo(args[1], args[2]);
  if (command != "list" && command != "pack" && command != "unpack") {
    std::fprintf(stderr, "kxlbr: unknown command %s\n", command.c_str());
  }
  return BadUsage();
}
