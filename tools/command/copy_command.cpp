// The internal COPY: one file or a wildcard of files, into a directory or onto a file name,
// byte for byte and with the source's date and time. Several sources onto one file name are
// joined into it, as DOS does.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/exit_codes.h"
#include "tools/command/command.h"
#include "tools/command/command_line.h"

namespace {

constexpr std::size_t CopyBlock = 65536;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool IsSwitch(std::string_view w) {
  std::string u;
  for (char c : w) u += Upper(c);
  return u == "/A" || u == "/B" || u == "/V" || u == "/Y" || u == "/-Y";
}

// The directory part of a DOS path, with its trailing separator or drive colon.
std::string DirectoryPart(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) cut = i + 1;
  }
  return std::string(path.substr(0, cut));
}

std::string JoinDos(const std::string& dir, std::string_view name) {
  if (dir.empty() || IsSeparator(dir.back()) || dir.back() == ':') return dir + std::string(name);
  return dir + "\\" + std::string(name);
}

std::vector<std::string> Words(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsCommandBlank(tail[i])) ++i;
    std::size_t start = i;
    while (i < tail.size() && !IsCommandBlank(tail[i])) ++i;
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

// The DOS names of the files a pattern matches, listed before anything is written so that a
// copy into the same directory never sees its own output.
std::vector<std::string> MatchingFiles(const std::string& pattern) {
  std::vector<std::string> names;
  std::uint8_t dta[DtaSize] = {};
  std::uint8_t* saved = DosGetDta();
  DosSetDta(dta);
  for (int err = DosFindFirst(pattern, 0); err == 0; err = DosFindNext()) names.push_back(DtaEntryName(dta));
  DosFindClose(dta);
  DosSetDta(saved);
  return names;
}

std::string ErrorText(int err) {
  switch (err) {
    case DosErrFileNotFound: return "File not found";
    case DosErrPathNotFound: return "Path not found";
    case DosErrTooManyOpen: return "Too many open files";
    case DosErrInvalidDrive: return "Invalid drive";
    default: return "Access denied";
  }
}

// Appends one open source to an open target. 0, or a message for what went wrong.
std::string Transfer(DosFile& in, DosFile& out) {
  std::vector<char> buf(CopyBlock);
  for (;;) {
    std::size_t got = 0, put = 0;
    if (int err = DosRead(in, buf.data(), buf.size(), got)) return "Read error - " + ErrorText(err);
    if (got == 0) return {};
    if (int err = DosWrite(out, buf.data(), got, put)) return "Write error - " + ErrorText(err);
    if (put < got) return "Insufficient disk space";
  }
}

// One file however it is reached: hard links, bind mounts, two drives on one directory and
// links to directories all give the same device and inode.
bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct CopyRun {
  int outFd = 1;
  int copied = 0;
  bool failed = false;
};

void Fail(CopyRun& run, const std::string& message) {
  SayLine(run.outFd, message);
  run.failed = true;
}

// Copies the sources onto one target: one source keeps its date and time; several are joined.
void CopyOnto(CopyRun& run, const std::vector<std::string>& sources, const std::string& target) {
  DosResolved to;
  if (int err = DosResolve(target, to)) return Fail(run, ErrorText(err) + " - " + target);
  std::vector<std::string> usable;
  for (const std::string& s : sources) {
    DosResolved from;
    if (DosResolve(s, from) == 0 && to.exists && !to.isDevice && SameHostFile(from.hostPath, to.hostPath)) {
      Fail(run, "File cannot be copied onto itself");
      continue;
    }
    usable.push_back(s);
  }
  if (usable.empty()) return;

  // Written whole: until the last byte is in, the old file (if any) stays under the name.
  DosFile out;
  if (int err = DosCreateWhole(out, target)) return Fail(run, ErrorText(err) + " - " + target);
  std::string problem;
  std::uint32_t stamp = 0;
  for (const std::string& s : usable) {
    DosFile in;
    if (int err = DosOpen(in, s, DosAccess::Read)) {
      problem = ErrorText(err) + " - " + s;
      break;
    }
    if (usable.size() == 1 && DosGetFileTime(in, stamp) == 0) DosSetFileTime(out, stamp);
    problem = Transfer(in, out);
    DosClose(in);
    if (!problem.empty()) break;
  }
  if (!problem.empty()) {
    // Half a copy is worse than none, and the old file better than either.
    DosAbandon(out);
    return Fail(run, problem);
  }
  // A disk found full only at the sync or the close is a short write found late.
  if (int err = DosClose(out))
    return Fail(run, err == DosErrDiskFull ? "Insufficient disk space" : "Write error - " + ErrorText(err));
  if (int err = DosCommitDirectories())
    return Fail(run, err == DosErrDiskFull ? "Insufficient disk space" : "Write error - " + ErrorText(err));
  ++run.copied;
}

// Where the copies go: into a directory, or onto one file. "DIR\*.*" is the directory itself.
// False, said on outFd, when the destination names no directory that is there and cannot be
// a file.
bool ReadDestination(const std::string& dst, int outFd, std::string& dstDir, bool& intoDirectory) {
  std::string last = dst.substr(DirectoryPart(dst).size());
  if (last == "*.*" || last == "*") {
    dstDir = DirectoryPart(dst);
    if (dstDir.empty()) dstDir = ".";
    intoDirectory = true;
    return true;
  }
  DosResolved to;
  int err = DosResolve(dst, to);
  bool endsAsDirectory = !dst.empty() && (IsSeparator(dst.back()) || dst.back() == ':');
  if (err == 0 && to.isDirectory) {
    intoDirectory = true;
  } else if (endsAsDirectory || err != 0) {
    SayLine(outFd, (err != 0 ? ErrorText(err) : std::string("Path not found")) + " - " + dst);
    SayLine(outFd, "        0 file(s) copied");
    return false;
  }
  dstDir = dst;
  return true;
}

}  // namespace

void SayLine(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int CopyCommand(std::string_view tail, int outFd) {
  std::vector<std::string> params;
  for (std::string& w : Words(tail)) {
    if (!IsSwitch(w)) params.push_back(std::move(w));
  }
  if (params.empty()) {
    SayLine(outFd, "Required parameter missing");
    return ExitFailed;
  }
  if (params.size() > 2) {
    SayLine(outFd, "Too many parameters - " + params[2]);
    return ExitFailed;
  }
  const std::string& src = params[0];
  std::string dst = params.size() > 1 ? params[1] : std::string(".");

  // A directory as the source means every file in it.
  std::string pattern = src;
  DosResolved srcInfo;
  if (!HasWildcard(src) && DosResolve(src, srcInfo) == 0 && srcInfo.isDirectory)
    pattern = JoinDos(src, "*.*");
  std::vector<std::string> names = MatchingFiles(pattern);
  if (names.empty()) {
    SayLine(outFd, "File not found - " + src);
    return ExitFailed;
  }
  std::string srcDir = DirectoryPart(pattern);
  bool listNames = HasWildcard(pattern);

  std::string dstDir;
  bool intoDirectory = false;
  if (!ReadDestination(dst, outFd, dstDir, intoDirectory)) return ExitFailed;

  CopyRun run;
  run.outFd = outFd;
  if (intoDirectory) {
    for (const std::string& n : names) {
      std::string from = srcDir + n;
      if (listNames) SayLine(outFd, from);
      CopyOnto(run, {from}, JoinDos(dstDir, n));
    }
  } else {
    std::vector<std::string> sources;
    for (const std::string& n : names) {
      sources.push_back(srcDir + n);
      if (listNames) SayLine(outFd, sources.back());
    }
    CopyOnto(run, sources, dst);
  }
  char line[64];
  std::snprintf(line, sizeof line, "%9d file(s) copied", run.copied);
  SayLine(outFd, line);
  return run.failed ? ExitFailed : ExitOk;
}
