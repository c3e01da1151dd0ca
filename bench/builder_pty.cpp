/*
 * Forks a child onto a new pseudo-terminal, gives it its environment and directory, and replaces
 * it with the program in Program, so a SetBuilderProgram call counts only for later starts.
 */
#include "builder_pty.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {
std::string Program = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
}  // namespace

// Made absolute: the child changes to the tree's root before it starts the program.
void SetBuilderProgram(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  Program = full != nullptr ? full : path;
  std::free(full);
}

pid_t StartBuilderOnPty(const std::string& root, int& master) {
  const std::string& bin = Program;
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid != 0) return pid;
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("KXSETUP_DRIVES", ("C=" + root).c_str(), 1);
  setenv("KX!", "C:\\BBS", 1);
  unsetenv("KXSETUP_KEYS");
  unsetenv("KXSETUP_KEYFILE");
  // _exit ends the forked copy without running the parent's exit handlers or flushing its copied
  // stdio buffers; 126 means root could not be entered, 127 that the program did not start.
  if (chdir(root.c_str()) != 0) _exit(126);
  execl(bin.c_str(), bin.c_str(), "BX", static_cast<char*>(nullptr));
  _exit(127);
}
