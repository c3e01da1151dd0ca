#include "builder_pty.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

pid_t StartBuilderOnPty(const std::string& root, int& master) {
  std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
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
  if (chdir(root.c_str()) != 0) _exit(126);
  execl(bin.c_str(), bin.c_str(), "BX", static_cast<char*>(nullptr));
  _exit(127);
}
