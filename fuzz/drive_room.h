// Room set aside for a member's stated size (up to 2 GiB) is refused above 1 MiB, as a full
// disk would: the fuzz targets' drives live in memory. A target that includes this links with
// -Wl,--wrap=fallocate.
#pragma once

#include <fcntl.h>

#include <cerrno>

extern "C" int __real_fallocate(int fd, int mode, off_t offset, off_t length);  // NOLINT

extern "C" int __wrap_fallocate(int fd, int mode, off_t offset, off_t length) {  // NOLINT
  if (offset + length > (off_t{1} << 20)) {
    errno = ENOSPC;
    return -1;
  }
  return __real_fallocate(fd, mode, offset, length);
}
