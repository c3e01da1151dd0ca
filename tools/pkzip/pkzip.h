// The parts of the archiver: its command line, the files to store, the libzip update and the
// archive comment.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PkzipRequest {
  bool move = false;               // /m: delete each stored file once the archive is written
  bool comment = false;            // /z: the archive comment from standard input
  std::string archive;             // DOS path, ".ZIP" added when it had no extension
  std::vector<std::string> files;  // DOS paths, wildcards allowed
};

// Options (/ or -, any case, before the archive name), the archive and the files. False with
// a message for an unknown option or a missing archive name.
bool ParsePkzipArgs(const std::vector<std::string>& args, PkzipRequest& out, std::string& error);

// One file to store.
struct PkzipMember {
  std::string entryName;  // DOS name, without directory
  std::string dosPath;    // where it was found, for /m
  std::string hostPath;
  std::uint32_t stamp = 0;  // DOS date (high) and time (low)
  std::uint8_t attr = 0;    // DOS attributes
};

// What became of a stored member, for the report.
struct PkzipStored {
  std::string entryName;
  std::string dosPath;
  bool replaced = false;  // an entry of the same name was there
  std::uint64_t size = 0, compressedSize = 0;
  bool deflated = false;
};

// Adds the members to the archive (created when missing), replacing entries of the same name
// compared case-insensitively, and writes it whole. Members that cannot be opened are left
// out with a warning. False with a message when the archive cannot be opened or written.
bool UpdateArchive(const std::string& hostPath, const std::vector<PkzipMember>& members,
                   std::vector<PkzipStored>& stored, std::string& error);

// Standard input to its end or to the first 1Ah byte, at most 65535 bytes. cut is set when
// there was more.
// failed: the errno of a read that failed (0 at the end or the 1Ah byte).
std::string ReadComment(int fd, bool& cut, int& failed);

// Replaces the comment of an existing archive with exactly these bytes. The archive is
// rewritten into a temporary file beside it and renamed over it.
bool SetArchiveComment(const std::string& hostPath, std::string_view comment, std::string& error);

// Temporaries (cleanup.cpp): each is .kx<PID>.<tag>.tmp beside what it replaces, noted so that
// SIGTERM, SIGHUP and SIGINT remove it before pkzip ends by that signal.
void PkzipGuardSignals();
std::string PkzipTemporaryName(const std::string& besideHostPath, const char* tag);
bool PkzipMakeTemporary(const std::string& name, mode_t mode, int& fd, std::string& error);
void PkzipDropTemporary(const std::string& name);
// Renames a finished temporary over its target (the temporary goes when that fails).
bool PkzipPutInPlace(const std::string& temporary, const std::string& target, std::string& error);
// The name libzip updates the archive under (libzip's own temporary is that name and six
// characters more), and putting the result in place of the archive.
bool PkzipOpenWork(const std::string& archive, bool existed, std::string& work, std::string& error);
bool PkzipFinishWork(const std::string& work, const std::string& archive, std::string& error);
// zip_close of the archive opened under the work name, cancelled by an ending signal:
// libzip's temporary and ours go, then pkzip ends. libzip's temporary is noted and locked
// while it is written, until PkzipFinishWork has put the result in place.
int PkzipClose(zip_t* za, const std::string& work);
// Inside that zip_close: the stream libzip makes for its temporary then gets a large buffer
// (archive_buffer.cpp), lent until the close has ended and libzip has closed the stream.
bool PkzipWritingArchive();
void PkzipArchiveBufferBack();
