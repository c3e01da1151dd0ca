// Files: create, open, read, write, seek, close, and their date and time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_time.h"
#include "platform/host/host_copy.h"
#include "platform/host/host_sync.h"
#include "platform/host/sync_pool.h"
#include "platform/host/temporaries.h"

namespace {

std::uint32_t Clamp32(off_t v) {
  if (v < 0) return 0;
  return static_cast<unsigned long long>(v) > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

int OpenHost(DosFile& f, const std::string& host, int flags) {
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC, DosNewFileMode(host));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, host);
  f.fd = fd;
  f.hostPath = host;
  f.readOnly = (flags & O_ACCMODE) == O_RDONLY;
  return 0;
}

bool IsLink(const std::string& host) {
  struct stat st {};
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A create over a symbolic link to a file: the link goes and a new file takes its name, so
// that nothing is written through it to where it points (perhaps outside every drive). The
// new file keeps the mode of the one the link showed; a read-only one is refused, as DOS
// refuses to create over a read-only file.
int ReplaceLink(DosFile& f, const std::string& host) {
  if (DosReadOnly(host)) return DosErrAccessDenied;
  struct stat st {};
  mode_t mode = stat(host.c_str(), &st) == 0 ? st.st_mode & 07777 : DosNewFileMode(host);
  if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno, host);
  int fd;
  do {
    fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, host);
  (void)fchmod(fd, mode);
  f.fd = fd;
  f.hostPath = host;
  return 0;
}

int OpenDevice(DosFile& f) {
  f.device = true;
  f.hostPath = "/dev/null";
  return 0;
}

bool ValidStamp(std::uint32_t stamp) {
  unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, sec2 = time & 31;
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  unsigned most = days[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= most && hour <= 23 && minute <= 59 && sec2 <= 29;
}

}  // namespace

int DosCreateTarget(std::string_view path, std::string& host, bool& exists, bool& device) {
  DosWalk w;
  device = false;
  if (int err = DosWalkPath(path, w)) return err;
  if (w.last.empty()) return DosErrAccessDenied;
  if (!w.lastValid) return DosErrPathNotFound;
  if (DosIsNulName(w.last)) {
    device = true;
    return 0;
  }
  SweepTemporaries(w.hostDir);
  struct stat st {};
  int lk = DosLookup(w.hostDir, w.last, host, st);
  exists = lk == 0;
  if (lk == 0) {
    if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  } else if (lk != DosErrFileNotFound) {
    return lk;
  } else {
    host = w.hostDir + "/" + w.last;
  }
  return 0;
}

int DosCreate(DosFile& f, std::string_view path) {
  f = DosFile{};
  std::string host;
  bool exists = false, device = false;
  if (int err = DosCreateTarget(path, host, exists, device)) return err;
  if (device) return OpenDevice(f);
  // A new name is made as a new entry: a dangling link under that name, which DOS does not
  // see, is never followed out of the drive.
  if (!exists) return OpenHost(f, host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (IsLink(host)) return ReplaceLink(f, host);
  return OpenHost(f, host, O_RDWR | O_TRUNC | O_NOFOLLOW);
}

int DosOpen(DosFile& f, std::string_view path, DosAccess access) {
  f = DosFile{};
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  if (w.last.empty()) return DosErrAccessDenied;
  if (!w.lastValid) return DosErrFileNotFound;
  if (DosIsNulName(w.last)) return OpenDevice(f);
  std::string host;
  struct stat st {};
  if (int lk = DosLookup(w.hostDir, w.last, host, st)) return lk;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  if (access == DosAccess::Read) return OpenHost(f, host, O_RDONLY);
  // Writes go to a file of the drive's own: a link to a file is first made a copy in its place.
  if (IsLink(host)) {
    if (DosReadOnly(host)) return DosErrAccessDenied;
    if (int err = DosOwnCopy(host)) return err;
  }
  return OpenHost(f, host, (access == DosAccess::Write ? O_WRONLY : O_RDWR) | O_NOFOLLOW);
}

int DosRead(DosFile& f, void* buf, std::size_t n, std::size_t& done) {
  done = 0;
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = read(f.fd, p + done, n - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      return DosErrorFromIo(errno);
    }
  }
  return 0;
}

int DosWrite(DosFile& f, const void* buf, std::size_t n, std::size_t& done) {
  done = 0;
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) {
    done = n;
    return 0;
  }
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = write(f.fd, p + done, n - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;
    } else if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      break;  // a short write: the caller makes it a disk write error
    } else if (errno != EINTR) {
      return DosErrorFromIo(errno);
    }
  }
  return 0;
}

int DosSeek(DosFile& f, std::uint32_t offset) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  if (lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return DosErrorFromIo(errno);
  return 0;
}

namespace {

int SeekFrom(DosFile& f, int whence, std::uint32_t& pos) {
  pos = 0;
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  off_t p = lseek(f.fd, 0, whence);
  if (p < 0) return DosErrorFromIo(errno);
  pos = Clamp32(p);
  return 0;
}

}  // namespace

int DosSeekEnd(DosFile& f, std::uint32_t& size) { return SeekFrom(f, SEEK_END, size); }
int DosTell(DosFile& f, std::uint32_t& pos) { return SeekFrom(f, SEEK_CUR, pos); }

int DosFileSize(DosFile& f, std::uint32_t& size) {
  size = 0;
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return DosErrorFromIo(errno);
  size = Clamp32(st.st_size);
  return 0;
}

int DosTruncateHere(DosFile& f) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  off_t pos = lseek(f.fd, 0, SEEK_CUR);
  if (pos < 0) return DosErrorFromIo(errno);
  int r;
  do {
    r = ftruncate(f.fd, pos);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : DosErrorFromIo(errno);
}

void DosReserve(DosFile& f, std::uint64_t size) {
  if (f.fd < 0 || f.device || size == 0) return;
  if (HostReserve(f.fd, size)) f.reserved = true;
}

int DosBeforeClose(DosFile& f) {
  int err = 0;
  if (f.reserved) {
    // Room that was set aside and not used goes back: cut the file at its own size. A host
    // that refuses the cut fails the close, as a failed write would.
    struct stat st {};
    int r = fstat(f.fd, &st);
    if (r == 0) {
      do {
        r = ftruncate(f.fd, st.st_size);
      } while (r != 0 && errno == EINTR);
    }
    if (r != 0) err = DosErrorFromIo(errno);
  }
  if (f.stampPending) {
    // DOS writes the stamp into the directory at close, after every write.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(DosTimeFromStamp(f.stamp)), 0}};
    (void)futimens(f.fd, ts);  // a stamp the host refuses leaves the file as it was
  }
  return err;
}

int DosClose(DosFile& f) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  int err = 0;
  if (f.fd >= 0) {
    err = DosBeforeClose(f);
    // A file written whole is on the disk before its name points at it; a failed sync (or a
    // failed close: a disk that filled up late, on some file systems) keeps the old file.
    if (f.syncAtClose && err == 0 && !HostSyncFile(f.fd)) err = DosErrorFromSync(errno);
    if (close(f.fd) != 0 && errno != EINTR && !f.readOnly && err == 0) err = DosErrorFromSync(errno);
    if (!f.replaces.empty()) err = DosFinishWhole(f, err);
  }
  f = DosFile{};
  return err;
}

int DosCommitFile(DosFile& f) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.device) return 0;
  return HostSyncFile(f.fd) ? 0 : DosErrorFromSync(errno);
}

int DosCommitDirectories() {
  int err = DosFinishWrites();
  if (!HostSyncDirectories() && err == 0) err = DosErrorFromSync(errno);
  return err;
}

int DosGetFileTime(DosFile& f, std::uint32_t& stamp) {
  stamp = 0;
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.stampPending) {
    stamp = f.stamp;
    return 0;
  }
  if (f.device) {
    stamp = DosStampFromTime(static_cast<long long>(time(nullptr)));
    return 0;
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return DosErrorFromIo(errno);
  stamp = DosStampFromTime(static_cast<long long>(st.st_mtime));
  return 0;
}

int DosSetFileTime(DosFile& f, std::uint32_t stamp) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (!ValidStamp(stamp)) return DosErrInvalidData;
  if (f.device) return 0;
  f.stampPending = true;
  f.stamp = stamp;
  return 0;
}
