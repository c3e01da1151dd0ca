// The archive's temporary written in large pieces. libzip writes it through a stdio stream it
// makes with fdopen, 8 KiB at a time, which the stream's 4 KiB buffer hands on as a write call
// each: some 14,000 calls for a 60 MB archive, and the file system updates the file's times and
// its journal once a call. The stream libzip makes while it writes the archive gets a buffer of
// 256 KiB here (some 230 calls); every other stream is as the C library makes it. No larger: the
// last buffer's bytes reach the file only when libzip closes it, and the sync that follows
// waits for them to reach the disk (a buffer of 1 MiB cost that sync a millisecond more).
// libzip calls fdopen through its symbol table, so this definition is the one it reaches, and
// the C library's own is the one behind it. A write that fails is told as before: libzip checks
// every write and the close.
#include <dlfcn.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/pkzip/pkzip.h"

namespace {

constexpr std::size_t ArchiveBufferSize = 256 << 10;
char ArchiveBuffer[ArchiveBufferSize];  // its pages become the process's only as it fills
bool ArchiveBufferLent = false;

using Fdopen = FILE* (*)(int, const char*);

Fdopen LibraryFdopen() {
  static Fdopen real = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
  return real;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FILE* fdopen(int fd, const char* mode) {
  Fdopen real = LibraryFdopen();
  if (real == nullptr) {
    errno = ENOSYS;
    return nullptr;
  }
  FILE* f = real(fd, mode);
  // libzip's temporary: made empty just now, for reading and writing, while the archive is
  // written. One at a time: the buffer comes back when that write has ended.
  struct stat st {};
  if (f != nullptr && PkzipWritingArchive() && !ArchiveBufferLent && std::strchr(mode, '+') != nullptr &&
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
      setvbuf(f, ArchiveBuffer, _IOFBF, ArchiveBufferSize) == 0) {
    ArchiveBufferLent = true;
  }
  return f;
}

void PkzipArchiveBufferBack() { ArchiveBufferLent = false; }
