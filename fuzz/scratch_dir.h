// A fuzz target's scratch directory: made once, in memory where /dev/shm may be written (on a
// disk the file system's journal sets the pace), removed when the target ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string MakeFuzzScratchDir(const char* tag) {
  static std::string made;
  std::string dir = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + tag + ".XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  made = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return dir;
}
