// Preloaded into a program under test: one host call on one file fails, as a disk or a host
// that goes wrong there would. KX_FAIL="CALL:SUFFIX:ERRNO[:AFTER]" names the call (stat,
// lstat, mkdir, write or close), the end of the file's host path, the errno and how many such
// calls pass before every later one fails (0 unless given). A close that fails has closed the
// descriptor first, as a real one on Linux always does. Everything else goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Fault {
  std::string call, suffix;
  int err = 0;
  long after = 0;
  bool set = false;
};

const Fault& TheFault() {
  static const Fault f = [] {
    Fault out;
    const char* v = std::getenv("KX_FAIL");
    if (v == nullptr) return out;
    std::string s = v;
    std::size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return out;
    std::size_t c = s.find(':', b + 1);
    out.call = s.substr(0, a);
    out.suffix = s.substr(a + 1, b - a - 1);
    out.err = std::atoi(s.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1).c_str());
    out.after = c == std::string::npos ? 0 : std::atol(s.c_str() + c + 1);
    out.set = !out.suffix.empty() && out.err > 0;
    return out;
  }();
  return f;
}

std::atomic<long> Seen{0};

bool EndsWith(const char* path, const std::string& suffix) {
  if (path == nullptr) return false;
  std::size_t n = std::strlen(path);
  return n >= suffix.size() && std::memcmp(path + n - suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool FdNamed(int fd, const std::string& suffix) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  return EndsWith(target, suffix);
}

// Whether this call fails: the named call on the named file, once AFTER of them went through.
bool Fails(const char* call, bool named) {
  const Fault& f = TheFault();
  if (!f.set || f.call != call || !named) return false;
  return Seen.fetch_add(1) >= f.after;
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st) {
  static auto real = Real<int (*)(const char*, struct stat*)>("stat");
  if (Fails("stat", EndsWith(path, TheFault().suffix))) {
    errno = TheFault().err;
    return -1;
  }
  return real(path, st);
}

extern "C" int lstat(const char* path, struct stat* st) {
  static auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  if (Fails("lstat", EndsWith(path, TheFault().suffix))) {
    errno = TheFault().err;
    return -1;
  }
  return real(path, st);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto real = Real<int (*)(const char*, mode_t)>("mkdir");
  if (Fails("mkdir", EndsWith(path, TheFault().suffix))) {
    errno = TheFault().err;
    return -1;
  }
  return real(path, mode);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (TheFault().set && TheFault().call == "write" && Fails("write", FdNamed(fd, TheFault().suffix))) {
    errno = TheFault().err;
    return -1;
  }
  return real(fd, buf, n);
}

extern "C" int close(int fd) {
  static auto real = Real<int (*)(int)>("close");
  bool named = TheFault().set && TheFault().call == "close" && FdNamed(fd, TheFault().suffix);
  int r = real(fd);
  if (r == 0 && Fails("close", named)) {
    errno = TheFault().err;
    return -1;
  }
  return r;
}
