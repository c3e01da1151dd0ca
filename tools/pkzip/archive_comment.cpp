// The archive comment, kept byte for byte: code page 437 text and ANSI colour codes are what
// these comments are made of, and libzip accepts neither, so the end-of-central-directory
// record is written here, into a copy of the archive that then replaces it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/pkzip/pkzip.h"

namespace {

constexpr std::size_t EocdSize = 22;  // the record without its comment
constexpr std::size_t MaxComment = 65535;
constexpr std::uint8_t CommentEnd = 0x1A;  // DOS's end-of-file mark

std::uint32_t Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16);
}

bool ReadAt(int fd, std::uint8_t* buf, std::size_t n, off_t at) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Where the end-of-central-directory record starts: the last signature whose comment length
// reaches exactly to the end of the file and whose central directory ends right before it.
bool FindEocd(int fd, off_t size, off_t& at) {
  std::size_t span = static_cast<std::size_t>(
      size < static_cast<off_t>(EocdSize + MaxComment) ? size : static_cast<off_t>(EocdSize + MaxComment));
  if (span < EocdSize) return false;
  std::vector<std::uint8_t> tail(span);
  off_t base = size - static_cast<off_t>(span);
  if (!ReadAt(fd, tail.data(), span, base)) return false;
  for (std::size_t i = span - EocdSize + 1; i-- > 0;) {
    const std::uint8_t* p = tail.data() + i;
    if (Get32(p) != 0x06054b50u || i + EocdSize + Get16(p + 20) != span) continue;
    std::uint32_t cdSize = Get32(p + 12), cdOffset = Get32(p + 16);
    bool zip64 = cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu;
    if (!zip64 && static_cast<off_t>(cdOffset) + cdSize > base + static_cast<off_t>(i)) continue;
    at = base + static_cast<off_t>(i);
    return true;
  }
  return false;
}

// Copies the first n bytes of one file into another, in the kernel where it can.
bool CopyPrefix(int from, int to, off_t n) {
  off_t in = 0;
  while (in < n) {
    ssize_t c = copy_file_range(from, &in, to, nullptr, static_cast<std::size_t>(n - in), 0);
    if (c > 0) continue;
    if (c < 0 && errno == EINTR) continue;
    if (c == 0) return false;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    std::vector<std::uint8_t> buf(1 << 20);
    while (in < n) {
      std::size_t want =
          static_cast<std::size_t>(n - in < static_cast<off_t>(buf.size()) ? n - in : buf.size());
      if (!ReadAt(from, buf.data(), want, in) || !WriteAll(to, buf.data(), want)) return false;
      in += static_cast<off_t>(want);
    }
  }
  return true;
}

}  // namespace

std::string ReadComment(int fd, bool& cut, int& failed) {
  cut = false;
  failed = 0;
  std::string comment;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = errno;  // a failed read is no end of the comment
    if (n <= 0) return comment;
    std::size_t got = static_cast<std::size_t>(n);
    const void* end = std::memchr(buf, CommentEnd, got);
    std::size_t keep = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buf) : got;
    if (comment.size() + keep > MaxComment) {
      comment.append(buf, MaxComment - comment.size());
      cut = true;
      return comment;
    }
    comment.append(buf, keep);
    if (end) return comment;
  }
}

bool SetArchiveComment(const std::string& hostPath, std::string_view comment, std::string& error) {
  int src = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  off_t eocd = 0;
  if (fstat(src, &st) != 0 || !FindEocd(src, st.st_size, eocd)) {
    close(src);
    error = "not a ZIP file or a damaged one";
    return false;
  }
  std::vector<std::uint8_t> record(EocdSize - 2);
  if (!ReadAt(src, record.data(), record.size(), eocd)) {
    close(src);
    error = "cannot read the archive";
    return false;
  }
  std::size_t len = comment.size() > MaxComment ? MaxComment : comment.size();
  record.push_back(static_cast<std::uint8_t>(len));
  record.push_back(static_cast<std::uint8_t>(len >> 8));

  std::string name = PkzipTemporaryName(hostPath, "cmt");
  int dst = -1;
  if (!PkzipMakeTemporary(name, 0600, dst, error)) {
    close(src);
    return false;
  }
  bool ok = CopyPrefix(src, dst, eocd) && WriteAll(dst, record.data(), record.size()) &&
            WriteAll(dst, comment.data(), len) && fchmod(dst, st.st_mode & 07777) == 0;
  int saved = errno;
  close(src);
  if (close(dst) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    PkzipDropTemporary(name);
    error = std::string("cannot write the archive: ") + std::strerror(saved);
    return false;
  }
  // Synced, renamed, its directory synced: as every archive pkzip writes.
  return PkzipPutInPlace(name, hostPath, error);
}
