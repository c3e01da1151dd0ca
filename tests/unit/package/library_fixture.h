// Fixture bytes, and an unattended machine with a board home directory on a
// temporary drive C, for the tests of the unpacker, the builder and the owner name stamp.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/globals.h"
#include "platform/runtime/console.h"
#include "tests/support/library.h"
#include "tests/support/support.h"

namespace libtest {

// Distinct bytes, so that a misplaced block shows.
inline std::string Pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// The work directory is the root of drive C; the home directory C:\ZUMK\ with the
// subdirectories the install sequence makes.
class LibraryMachine : public ::testing::Test {
 protected:
  kxtest::TempDir tmp;
  std::string home;

  LibraryMachine() = default;
  explicit LibraryMachine(const std::string& base) : tmp(base) {}

  void SetUp() override {
    home = tmp / "ZUMK";
    for (const char* d : {"", "/ULS", "/DLS", "/SUPP", "/LOGS", "/DOCS"}) kxtest::MakeDir(home + d);
  }
  // Starts the machine; call it after the fixture files are in place.
  void Start(std::string_view keys = {}) {
    kxtest::StartMachine(keys, "C=" + tmp.path);
    HomeDir = "C:\\ZUMK\\";
  }
  // A console window exactly as wide as a progress line, so that every redraw of the line
  // lands on its own row instead of over the one before.
  static void ProgressRowsWindow() { ConsoleWindow(1, 1, 41, 50); }
};

// Moves this process into a new user and mount namespace of its own, where it may mount a
// tmpfs without privileges. False when the host does not allow it (not every container does).
inline bool EnterPrivateMounts() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  auto put = [](const char* file, const std::string& text) {
    int fd = open(file, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return ok;
  };
  put("/proc/self/setgroups", "deny");
  return put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n") &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline bool MountTmpfs(const std::string& dir, const char* options) {
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

// Tries the namespace and a tmpfs in a throw-away child, so a test can skip in good time.
inline bool PrivateTmpfsAvailable(const std::string& dir) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(EnterPrivateMounts() && MountTmpfs(dir, "size=16k") ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace libtest
