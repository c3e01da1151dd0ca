// Package libraries made by hand, and an unattended machine with a board home directory on a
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
#include "tests/support/support.h"

namespace libtest {

inline std::string LittleEndian32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One 45-byte record: length byte, 40 name bytes (the name, then fill), 4 size bytes.
inline std::string Record(std::string_view name, std::uint32_t size, int nameLength = -1, char fill = '\0') {
  std::string r(1, static_cast<char>(nameLength < 0 ? name.size() : nameLength));
  std::string field(name.substr(0, 40));
  field.resize(40, fill);
  return r + field + LittleEndian32(size);
}

struct Member {
  std::string name;
  std::string data;
};

inline std::string Library(const std::vector<Member>& members, std::string_view headerName = {}) {
  std::string lib = Record(headerName, static_cast<std::uint32_t>(members.size()));
  for (const Member& m : members) lib += Record(m.name, static_cast<std::uint32_t>(m.data.size()));
  for (const Member& m : members) lib += m.data;
  return lib;
}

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
