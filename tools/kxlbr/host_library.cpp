/*
 * Reads the table at the front of a package library and records what an unpacker would make of it,
 * next to small helpers for descriptors, host paths and error text. ReadHostLibrary takes in the
 * header, then one fixed-size record per member, and hands a complete table to Judge, which fills
 * in the verdict or the notes. An unusable table is a result held in HostLibrary, while a false
 * return is kept for host errors. The I/O helpers leave their reason in errno, so ErrnoText has to
 * run before another call can change it.
 */
#include "tools/kxlbr/host_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/host_copy.h"

namespace {

bool NameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a zero byte needs its own test to be
  // refused.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// A second dot falls into ext and fails NameChar there: "A.B.C" gives ext "B.C", three characters
// long but with a dot in it. "." and ".." fail on their empty base.
bool IsEightThreeComponent(std::string_view part) {
  std::size_t dot = part.find('.');
  std::string_view base = part.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : base) {
    if (!NameChar(static_cast<unsigned char>(c))) return false;
  }
  for (char c : ext) {
    if (!NameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The installer makes the home directory and these below it; nothing deeper.
bool InstalledDirectory(std::string_view name) {
  std::size_t sep = name.find_first_of("\\/");
  if (sep == std::string_view::npos) return true;
  if (name.find_first_of("\\/", sep + 1) != std::string_view::npos) return false;
  std::string first;
  for (char c : name.substr(0, sep)) first += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return first == "ULS" || first == "DLS" || first == "SUPP" || first == "LOGS" || first == "DOCS";
}

std::string MemberLabel(int index, const LibraryEntry& e) {
  return "member " + std::to_string(index) + " (" + std::string(LibraryEntryName(e)) + ")";
}

// Faulty entries and clashing names refuse the library and end the check at the first one found.
// What follows only adds notes, so an accepted library can still carry several.
void Judge(HostLibrary& lib) {
  // Member data starts after the header and count records, hence count + 1. With two members of
  // 100 and 50 bytes, total is three records plus 150; a file holding three records plus 120 is
  // noted as ending 30 bytes early.
  std::uint64_t data = LibraryEntrySize * static_cast<std::uint64_t>(lib.count + 1);
  for (int i = 0; i < lib.count; ++i) {
    LibraryFault fault = CheckLibraryEntry(lib.members[i]);
    if (fault != LibraryFault::None) {
      lib.verdict = MemberLabel(i + 1, lib.members[i]) + ": " + LibraryFaultText(fault);
      return;
    }
  }
  int first = 0, second = 0;
  // first and second are numbered from 1, like the labels, so indexing members takes one off.
  if (LibraryRepeatedName(lib.members.data(), lib.count, first, second)) {
    bool same =
        LibrarySameFile(LibraryEntryName(lib.members[first - 1]), LibraryEntryName(lib.members[second - 1]));
    lib.verdict = "members " + std::to_string(first) + " and " + std::to_string(second) +
                  (same ? " name the same file" : " name a file and a directory of it");
    return;
  }
  lib.accepted = true;
  std::uint64_t total = data;
  for (int i = 0; i < lib.count; ++i) {
    const LibraryEntry& e = lib.members[i];
    std::string_view name = LibraryEntryName(e);
    if (!IsEightThreeName(name)) {
      lib.notes.push_back(MemberLabel(i + 1, e) + " is not a DOS 8.3 path: kxsetup stops when creating it");
    } else if (!InstalledDirectory(name)) {
      lib.notes.push_back(MemberLabel(i + 1, e) +
                          " leads into a directory the installer does not make: kxsetup stops there");
    }
    total += static_cast<std::uint64_t>(e.size);
  }
  if (lib.fileSize < total) {
    lib.notes.push_back("data ends " + std::to_string(total - lib.fileSize) +
                        " bytes early: a member is cut short and the ones after it come out empty");
  } else if (lib.fileSize > total) {
    lib.notes.push_back(std::to_string(lib.fileSize - total) + " bytes after the last member are never read");
  }
}

}  // namespace

void SayError(std::string_view message) {
  std::string line = "kxlbr: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// True with got below n means the file ended, so callers must compare got themselves; false means
// errno holds the reason. Interrupted reads are retried.
bool ReadFully(int fd, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = read(fd, p + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool WriteFully(int fd, const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = write(fd, p + done, n - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r == 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's message.
      errno = ENOSPC;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::string MemberHostPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  for (char c : name) path += c == '\\' ? '/' : c;
  return path;
}

// "ULS\A.TXT" is checked as "ULS" and then "A.TXT". An empty name, a leading or trailing separator
// and a doubled one each yield an empty component, which is refused.
bool IsEightThreeName(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find_first_of("\\/", start);
    if (!IsEightThreeComponent(name.substr(start, end == std::string_view::npos ? end : end - start)))
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool ReadHostLibrary(const std::string& path, HostLibrary& lib, std::string& error) {
  lib = HostLibrary{};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(path);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = ErrnoText(path);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return false;
  }
  lib.fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint8_t record[LibraryEntrySize];
  std::size_t got = 0;
  bool ok = ReadFully(fd, record, sizeof record, got);
  if (ok && got < sizeof record) {
    lib.verdict = "shorter than its header: kxsetup stops with run-time error 100";
  } else if (ok) {
    LibraryEntry header;
    DecodeLibraryEntry(record, header);
    lib.count = LibraryHeaderCount(header);
    // The count is checked before it drives the loop; when refused, members stays empty though
    // count keeps the header's value.
    if (!LibraryCountAccepted(lib.count)) {
      lib.verdict = "member count " + std::to_string(lib.count) + " is outside 0 to 30";
    } else {
      for (int i = 0; ok && i < lib.count; ++i) {
        ok = ReadFully(fd, record, sizeof record, got);
        // A short read leaves ok true, so the size comparison after the loop reports a cut table
        // instead of a host error.
        if (!ok || got < sizeof record) break;
        lib.members.emplace_back();
        DecodeLibraryEntry(record, lib.members.back());
      }
      if (ok && static_cast<int>(lib.members.size()) < lib.count) {
        lib.verdict = "shorter than its table: kxsetup stops with run-time error 100";
      } else if (ok) {
        Judge(lib);
      }
    }
  }
  // Taken before close, which may overwrite errno.
  if (!ok) error = ErrnoText(path);
  close(fd);
  return ok;
}

bool ReserveRoom(int fd, std::int64_t size) {
  // The sign is tested before the cast, since a negative size would turn into a huge unsigned one.
  return size > 0 && HostReserve(fd, static_cast<std::uint64_t>(size));
}

bool GiveBackRoom(int fd) {
  struct stat st {};
  // Truncating to the present size keeps the contents and length; only room held beyond the end of
  // the file can go.
  return fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) == 0;
}
