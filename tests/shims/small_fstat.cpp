// Preloaded into a program under test: fstat of a file whose name ends in KX_SMALL_FSTAT
// reports it as 100 bytes, as a file that was that small when the program looked at it and
// grew afterwards. Everything else reads the real size (the file itself is sparse).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using FstatFn = int (*)(int, struct stat*);

bool Named(int fd) {
  const char* name = std::getenv("KX_SMALL_FSTAT");
  if (name == nullptr || *name == 0) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  std::size_t len = std::strlen(name);
  return static_cast<std::size_t>(n) >= len && std::strcmp(target + n - len, name) == 0;
}

int Small(FstatFn real, int fd, struct stat* st) {
  int r = real(fd, st);
  if (r == 0 && Named(fd)) st->st_size = 100;
  return r;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* st) {
  static auto real = reinterpret_cast<FstatFn>(dlsym(RTLD_NEXT, "fstat"));
  return Small(real, fd, st);
}

// On 64-bit hosts struct stat64 is struct stat.
extern "C" int fstat64(int fd, struct stat64* st) {
  static_assert(sizeof(struct stat64) == sizeof(struct stat));
  static auto real = reinterpret_cast<FstatFn>(dlsym(RTLD_NEXT, "fstat64"));
  return Small(real, fd, reinterpret_cast<struct stat*>(st));
}
