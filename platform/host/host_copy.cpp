// Moving file data from one host descriptor to another, and setting room aside for a file
// about to grow.
#include "platform/host/host_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

// The read/write path's buffer: 1 MiB starting on a page, which the kernel copies from and to
// at about half the cost of a buffer that starts inside one. Made at the first copy and kept
// (most runs copy nothing, and the program's start need not map it).
constexpr std::size_t CopyBytes = std::size_t{1} << 20;

char* CopyBuffer() {
  static char* buffer = static_cast<char*>(std::aligned_alloc(4096, CopyBytes));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

bool OnTmpfs(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// The most one copy_file_range call is asked for: the kernel refuses counts that would run
// past the largest file offset.
constexpr std::size_t KernelRun = std::size_t{1} << 30;

// Writes all of n bytes; false with errno set when the host took fewer (ENOSPC when a write
// came back with nothing), with what it took in put.
bool WriteAll(int to, const char* bytes, std::size_t n, std::size_t& put) {
  for (std::size_t done = 0; done < n;) {
    ssize_t w = write(to, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      put += static_cast<std::size_t>(w);
    } else if (w == 0) {
      errno = ENOSPC;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// One read of up to want bytes into the copy buffer, again when a signal cut it short: the
// bytes read, 0 at the end, -1 on an error.
ssize_t ReadBlock(int from, std::size_t want) {
  for (;;) {
    ssize_t r = read(from, CopyBuffer(), std::min(want, CopyBytes));
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

bool HostCopyInKernel(int from, int to) {
  // On tmpfs the whole cost is the copying of pages: copy_file_range copies each once, a read
  // and a write copy it twice. On disk file systems without shared extents (ext4) the kernel
  // writes what it copies in pieces of a pipe's size, and a read/write run of 1 MiB is faster.
  struct stat in {
  }, out{};
  if (fstat(from, &in) != 0 || fstat(to, &out) != 0) return false;
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode) || in.st_dev != out.st_dev) return false;
  return OnTmpfs(from);
}

bool HostCopyRun(int from, int to, std::size_t n, std::size_t& got, std::size_t& put) {
  got = 0;
  put = 0;
  if (HostCopyInKernel(from, to)) {
    while (got < n) {
      ssize_t c = copy_file_range(from, nullptr, to, nullptr, std::min(n - got, KernelRun), 0);
      if (c > 0) {
        got += static_cast<std::size_t>(c);
        put += static_cast<std::size_t>(c);
      } else if (c == 0 || errno != EINTR) {
        // The end of the source, or a copy the kernel will not make (another mount, no room):
        // the read and write below tell which, with the errors a read and a write give.
        break;
      }
    }
  }
  while (got < n) {
    ssize_t r = ReadBlock(from, n - got);
    if (r == 0) break;
    if (r < 0) return false;
    got += static_cast<std::size_t>(r);
    if (!WriteAll(to, CopyBuffer(), static_cast<std::size_t>(r), put)) return false;
  }
  return true;
}

bool HostCopyRest(int from, int to) {
  std::size_t got = 0, put = 0;
  return HostCopyRun(from, to, SIZE_MAX, got, put);
}

bool HostReadAndDrop(int from, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ReadBlock(from, n - got);
    if (r == 0) break;
    if (r < 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool HostReserve(int fd, std::uint64_t size) {
  // tmpfs has no blocks to find, and setting its pages aside first costs more than it saves.
  if (size == 0 || OnTmpfs(fd)) return false;
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
}
