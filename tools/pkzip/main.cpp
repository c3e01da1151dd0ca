// pkzip: the archiver of the classic PKZIP command lines,
//   pkzip [/m] [/z] ARCHIVE [FILE...]
// on the DOS machine that KXSETUP_DRIVES describes.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/exit_codes.h"
#include "platform/runtime/tool_start.h"
#include "tools/pkzip/pkzip.h"

namespace {

void Usage() {
  std::puts(
      "Usage: pkzip [/m] [/z] ARCHIVE[.ZIP] [FILE...]\n"
      "  /m  move: delete each stored file once the archive is written\n"
      "  /z  set the archive comment from standard input (to its end or Ctrl-Z)\n"
      "FILEs are DOS paths and may hold wildcards; they are stored without directory.");
}

std::string DirectoryPart(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) cut = i + 1;
  }
  return std::string(path.substr(0, cut));
}

bool SameHostFile(const std::string& a, const std::string& b) {
  char ra[4096], rb[4096];
  if (!realpath(a.c_str(), ra) || !realpath(b.c_str(), rb)) return false;
  return std::string(ra) == rb;
}

// The files a pattern names, the archive itself left out. False (with a message) when the
// host failed to list or look at them: that is no file not found.
bool Expand(const std::string& pattern, const std::string& archiveHost, std::vector<PkzipMember>& found) {
  std::uint8_t dta[DtaSize] = {};
  DosSetDta(dta);
  std::string dir = DirectoryPart(pattern);
  int err = DosFindFirst(pattern, 0);
  for (; err == 0; err = DosFindNext()) {
    PkzipMember m;
    m.entryName = DtaEntryName(dta);
    m.dosPath = dir + m.entryName;
    m.stamp = DtaEntryStamp(dta);
    m.attr = static_cast<std::uint8_t>(DtaEntryAttr(dta) & (DosAttrReadOnly | DosAttrArchive));
    DosResolved r;
    if (int resolved = DosResolve(m.dosPath, r); resolved != 0 && resolved != DosErrFileNotFound) {
      err = resolved;
      break;
    }
    if (!r.exists) {
      // Listed but not there when looked at: gone since (passed over), or the host failed
      // to look (an error, even when a second look finds it).
      struct stat st {};
      if (stat(r.hostPath.c_str(), &st) != 0 && errno == ENOENT) continue;
      err = DosErrAccessDenied;
      break;
    }
    if (r.isDirectory) continue;
    m.hostPath = r.hostPath;
    if (SameHostFile(m.hostPath, archiveHost)) continue;
    found.push_back(m);
  }
  DosFindClose(dta);
  DosSetDta(nullptr);
  if (err == 0 || err == DosErrNoMoreFiles || err == DosErrFileNotFound || err == DosErrPathNotFound)
    return true;
  std::printf("Cannot read %s (DOS error %d). Nothing was changed.\n", pattern.c_str(), err);
  return false;
}

void Report(const std::vector<PkzipStored>& stored) {
  for (const PkzipStored& s : stored) {
    unsigned long long saved = 0;
    if (s.size > 0 && s.compressedSize < s.size) saved = (s.size - s.compressedSize) * 100 / s.size;
    std::printf("%s %-12s  %s (%2llu%%), done.\n",
                s.replaced ? "Updating:" : "  Adding:", s.entryName.c_str(),
                s.deflated ? "Deflating" : "  Storing", saved);
  }
}

// As many files may be open as the archive has new members: libzip reads them all at the end.
void RaiseOpenFileLimit() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStartTool(argc, argv);
  PkzipGuardSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "/?" || args[0] == "--help")) {
    Usage();
    return ExitOk;
  }
  PkzipRequest req;
  std::string error;
  if (!ParsePkzipArgs(args, req, error)) {
    std::printf("%s\n", error.c_str());
    Usage();
    return ExitUsage;
  }
  RaiseOpenFileLimit();

  // The comment is read first, so that nothing is written when it cannot be.
  std::string comment;
  if (req.comment) {
    if (isatty(STDIN_FILENO)) std::printf("Enter the ZIP comment, end with Ctrl-D:\n");
    std::fflush(stdout);
    bool cut = false;
    int failed = 0;
    comment = ReadComment(STDIN_FILENO, cut, failed);
    if (failed != 0) {
      std::printf("Cannot read the comment (%s). Nothing was changed.\n", std::strerror(failed));
      return ExitZipUnusable;
    }
    if (cut) std::printf("Warning! the comment was cut to 65535 bytes.\n");
    // Readers look for the end record from the end of the file back: a comment holding its
    // signature would end the archive inside the comment for them.
    if (comment.find(std::string_view("PK\x05\x06", 4)) != std::string::npos) {
      std::printf(
          "The comment holds PK followed by 05h 06h, the signature that ends a ZIP file: readers would take "
          "the archive as ended inside it. Nothing was changed.\n");
      return ExitZipUnusable;
    }
  }

  DosResolved archive;
  if (int err = DosResolve(req.archive, archive); err != 0 || archive.isDirectory || archive.isDevice) {
    std::printf("Cannot use %s as a ZIP file (%s).\n", req.archive.c_str(),
                err == DosErrInvalidDrive ? "invalid drive"
                : err != 0                ? "path not found"
                                          : "not a file");
    return ExitZipUnusable;
  }

  std::vector<PkzipMember> members;
  for (const std::string& f : req.files) {
    std::vector<PkzipMember> found;
    if (!Expand(f, archive.hostPath, found)) return ExitZipUnusable;
    if (found.empty()) std::printf("  Warning! no file(s) found: %s\n", f.c_str());
    members.insert(members.end(), found.begin(), found.end());
  }

  bool existed = archive.exists;
  std::vector<PkzipStored> stored;
  if (!members.empty()) {
    std::printf("%s ZIP: %s\n", existed ? "Updating" : "Creating", archive.dosPath.c_str());
    std::string work;
    bool updated = PkzipOpenWork(archive.hostPath, existed, work, error);
    if (updated && !UpdateArchive(work, members, stored, error)) {
      PkzipDropTemporary(work);
      updated = false;
    }
    if (!updated || !PkzipFinishWork(work, archive.hostPath, error)) {
      std::printf("Error in %s: %s. Nothing was changed.\n", archive.dosPath.c_str(), error.c_str());
      return ExitZipUnusable;
    }
    Report(stored);
  }

  // Only now that the archive holds them may the originals go.
  bool warned = false;
  if (req.move) {
    for (const PkzipStored& s : stored) {
      if (int err = DosDelete(s.dosPath); err != 0) {
        std::printf("  Warning! cannot delete %s (DOS error %d).\n", s.dosPath.c_str(), err);
        warned = true;
      }
    }
  }

  if (req.comment) {
    if (!existed && stored.empty()) {
      std::printf("ZIP file %s not found: no comment set.\n", archive.dosPath.c_str());
      return ExitZipUnusable;
    }
    if (!SetArchiveComment(archive.hostPath, comment, error)) {
      std::printf("Error in %s: %s. The comment was not set.\n", archive.dosPath.c_str(), error.c_str());
      return ExitZipUnusable;
    }
    std::printf("Comment set for %s (%zu bytes).\n", archive.dosPath.c_str(), comment.size());
  } else if (stored.empty()) {
    std::printf("Nothing to do!\n");
    return ExitZipNothing;
  }
  return warned ? ExitZipNotMoved : ExitOk;
}
