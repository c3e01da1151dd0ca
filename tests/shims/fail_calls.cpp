// Preloaded into a program under test: one host call on one file fails, as a disk or a host
// that goes wrong there would. KX_FAIL="CALL:SUFFIX:ERRNO[:AFTER]" names the call (stat,
// lstat, write or close), the end of the file's host path, the errno and how many such
// calls pass before every later one fails (0 unless given). A close that fails has closed the
// descriptor first, as a real one on Linux always does. CALL "thread" fails the making of
// threads instead, as a host out of them would (SUFFIX unused: "-"). Everything else goes
// through.
//
// The calls go to the kernel themselves, and nothing here takes memory from the heap. mkdir is
// left alone: a sanitizer's run-time makes its log directory with it before it is set up.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
  char call[16] = {};
  char suffix[256] = {};
  int err = 0;
  long after = 0;
  bool set = false;
};

Fault Parse() {
  Fault f;
  const char* v = std::getenv("KX_FAIL");
  if (v == nullptr) return f;
  const char* a = std::strchr(v, ':');
  const char* b = a ? std::strchr(a + 1, ':') : nullptr;
  if (b == nullptr || static_cast<std::size_t>(a - v) >= sizeof f.call ||
      static_cast<std::size_t>(b - a - 1) >= sizeof f.suffix)
    return f;
  std::memcpy(f.call, v, static_cast<std::size_t>(a - v));
  std::memcpy(f.suffix, a + 1, static_cast<std::size_t>(b - a - 1));
  f.err = std::atoi(b + 1);
  const char* c = std::strchr(b + 1, ':');
  f.after = c ? std::atol(c + 1) : 0;
  f.set = f.suffix[0] != 0 && f.err > 0;
  return f;
}

const Fault& TheFault() {
  static const Fault f = Parse();
  return f;
}

std::atomic<long> Seen{0};

bool EndsWith(const char* path, const char* suffix) {
  if (path == nullptr) return false;
  std::size_t n = std::strlen(path), m = std::strlen(suffix);
  return n >= m && std::memcmp(path + n - m, suffix, m) == 0;
}

bool FdNamed(int fd, const char* suffix) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  return EndsWith(target, suffix);
}

// Whether a call of this kind on this file fails: once AFTER of them went through.
bool Fails(const char* call, bool named) {
  const Fault& f = TheFault();
  if (!f.set || std::strcmp(f.call, call) != 0 || !named) return false;
  return Seen.fetch_add(1) >= f.after;
}

bool Wants(const char* call) { return TheFault().set && std::strcmp(TheFault().call, call) == 0; }

int Failed() {
  errno = TheFault().err;
  return -1;
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st) {
  if (Wants("stat") && Fails("stat", EndsWith(path, TheFault().suffix))) return Failed();
  return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

extern "C" int lstat(const char* path, struct stat* st) {
  if (Wants("lstat") && Fails("lstat", EndsWith(path, TheFault().suffix))) return Failed();
  return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW));
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (Wants("write") && Fails("write", FdNamed(fd, TheFault().suffix))) return Failed();
  return static_cast<ssize_t>(syscall(SYS_write, fd, buf, n));
}

extern "C" int close(int fd) {
  bool named = Wants("close") && FdNamed(fd, TheFault().suffix);
  int r = static_cast<int>(syscall(SYS_close, fd));
  if (r == 0 && Fails("close", named)) return Failed();
  return r;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (Wants("thread") && Fails("thread", true)) return TheFault().err;  // its error, not errno's
  return real(thread, attr, run, arg);
}
