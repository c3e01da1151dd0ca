// Moving file data from one open file to another through the host's copy.
#include <cerrno>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/host_copy.h"

namespace {

bool ShortWriteErrno(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT; }

}  // namespace

int DosCopy(DosFile& from, DosFile& to, std::size_t n, std::size_t& got, std::size_t& put) {
  got = 0;
  put = 0;
  if (!from.IsOpen() || !to.IsOpen()) return DosErrInvalidHandle;
  if (from.device) return 0;  // NUL reads as empty
  if (to.device) {
    // NUL takes everything: the data is read and dropped.
    if (!HostReadAndDrop(from.fd, n, got)) return DosErrorFromIo(errno);
    put = got;
    return 0;
  }
  if (HostCopyRun(from.fd, to.fd, n, got, put)) return 0;
  // A write the host cut short is no error, as for DosWrite: the caller decides.
  if (got > put && ShortWriteErrno(errno)) return 0;
  return DosErrorFromIo(errno);
}
