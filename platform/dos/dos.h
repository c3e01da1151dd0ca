// DOS drives on host directories: drive letters, current directories, files, directory
// searches, dates and times, and DOS's error numbers. Every call returns 0 or a DOS error.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int DosErrFileNotFound = 2;
constexpr int DosErrPathNotFound = 3;
constexpr int DosErrTooManyOpen = 4;
constexpr int DosErrAccessDenied = 5;
constexpr int DosErrInvalidHandle = 6;
constexpr int DosErrNoMemory = 8;
constexpr int DosErrBadFormat = 11;
constexpr int DosErrInvalidData = 13;
constexpr int DosErrInvalidDrive = 15;
constexpr int DosErrCurrentDir = 16;  // removing a drive's current directory
constexpr int DosErrNotSameDevice = 17;
constexpr int DosErrNoMoreFiles = 18;
constexpr int DosErrLockViolation = 33;  // another program holds the lock

constexpr std::uint8_t DosAttrReadOnly = 0x01;
constexpr std::uint8_t DosAttrHidden = 0x02;
constexpr std::uint8_t DosAttrSystem = 0x04;
constexpr std::uint8_t DosAttrVolume = 0x08;
constexpr std::uint8_t DosAttrDirectory = 0x10;
constexpr std::uint8_t DosAttrArchive = 0x20;
constexpr std::uint8_t DosAttrAny = 0x3F;

constexpr std::size_t DosMaxPath = 64;  // characters after "X:"

// ---- drives ----------------------------------------------------------------------------
// Mounts the drives of a KXSETUP_DRIVES value (empty: C on the host's current directory) and
// sets the current drive and directories from the host's current directory. False with a
// message for a malformed value or a missing directory.
bool DosMountDrives(std::string_view setting, std::string_view lastDrive, std::string& error);
// The value of KXSETUP_DRIVES that describes the mounted drives (for child programs).
std::string DosDrivesSetting();
// Host directory a drive is mounted on; empty when the letter (0 = A) is not mounted.
std::string DosDriveRoot(int drive);

int DosGetDrive();              // 19h: current drive, 0 = A
int DosSelectDrive(int drive);  // 0Eh: makes drive current if mounted; returns LASTDRIVE
int DosLastDrive();
// 47h: current directory of a drive (0 = default, 1 = A) without drive and leading '\'.
int DosGetCurDir(int drive, std::string& path);
int DosChDir(std::string_view path);   // 3Bh; a drive in the path changes that drive's directory
int DosMkDir(std::string_view path);   // 39h
int DosRmDir(std::string_view path);   // 3Ah
int DosDelete(std::string_view path);  // 41h
int DosRename(std::string_view from, std::string_view to);  // 56h

// ---- path resolution -------------------------------------------------------------------
struct DosResolved {
  int drive = -1;            // 0 = A
  std::string dosPath;       // "C:\DIR\FILE.EXT", upper case, canonical
  std::string hostPath;      // where it lives on the host (the entry, existing or to create)
  bool exists = false;       // the last component exists on the host
  bool isDirectory = false;  // it exists and is a directory
  bool isDevice = false;     // NUL
};
// Resolves a DOS path (drive letter or relative to the current directory). Every directory on
// the way must exist (else 3) and stay within 64 characters (else 3); the last component need
// not exist, but a last component that is no valid 8.3 name gives 2. '..' works on the text
// and stops at the root. A path naming a directory ("C:", "SUB\") resolves to that directory.
int DosResolve(std::string_view path, DosResolved& out);
// Host directory of the current DOS directory of the current drive.
std::string DosCurrentHostDir();
// True for a valid DOS 8.3 name (one component).
bool DosValidName(std::string_view name);
// The DOS name of a host entry name: upper case if valid, empty otherwise.
std::string DosNameOfHost(std::string_view hostName);

// ---- files -----------------------------------------------------------------------------
enum class DosAccess { Read, Write, ReadWrite };

struct DosFile {
  int fd = -1;
  bool device = false;        // NUL
  bool stampPending = false;  // a date and time to set when closed
  std::uint32_t stamp = 0;
  std::string hostPath;
  std::string replaces;   // whole-file write: the host file this one replaces at close
  bool reserved = false;  // room was set aside beyond the end (DosReserve)
  bool IsOpen() const { return fd >= 0 || device; }
};

int DosCreate(DosFile& f, std::string_view path);                  // 3Ch: create or truncate, read/write
int DosOpen(DosFile& f, std::string_view path, DosAccess access);  // 3Dh
// A create whose file is written whole: the bytes go to a temporary name in the same
// directory, and only a successful DosClose puts the file in place of the old one, so that a
// full disk or an ended program never leaves a cut file where a good one was. The errors of
// the create are those of DosCreate.
int DosCreateWhole(DosFile& f, std::string_view path);
// A work file of the program's own: created as by DosCreate, and removed when the program
// ends before it deleted the file itself.
int DosCreateWorkFile(DosFile& f, std::string_view path);
// Makes the file a path names a file of its own before it is changed in place: a symbolic link
// or a file with other names (hard links) is replaced by a copy of the whole, with its date and
// time. Nothing to do for a file with one name.
int DosSeparate(std::string_view path);
// Closes a file without keeping what was written to it when it was a whole-file write: the old
// file stays as it was.
void DosAbandon(DosFile& f);
// For the tools: SIGTERM, SIGHUP and SIGINT remove the temporaries, then end the program by
// that signal.
void DosEndOnSignals();
// In a signal handler: the signal's default action, unblocked and raised again (a stop
// returns after SIGCONT). DosEndBySignal removes the temporaries first.
void DosRaiseDefault(int sig);
void DosEndBySignal(int sig);
// The registry of temporaries and work files removed when the program ends early; a tool notes
// its own host files here too (at most 16 at a time).
void DosRegisterTemporary(const std::string& hostPath);
// Holds off SIGTERM, SIGHUP, SIGQUIT and SIGINT while it lives, so that a temporary is never
// made without its name being noted (nor noted, or put in place, half-way).
struct DosEndingSignalsHeld {
  sigset_t previous;
  DosEndingSignalsHeld();
  ~DosEndingSignalsHeld();
  DosEndingSignalsHeld(const DosEndingSignalsHeld&) = delete;
  DosEndingSignalsHeld& operator=(const DosEndingSignalsHeld&) = delete;
};
// Creates a new host file for reading and writing, never through a link, and notes it as a
// temporary, with the ending signals held: its descriptor, or -1 with errno set.
int DosCreateHostTemporary(const std::string& hostPath, unsigned mode);
// Copies the rest of one host file into another, as DosHostCopyRun does: false with errno set.
bool DosCopyHostData(int from, int to);
void DosForgetTemporary(const std::string& hostPath);
// Removes the temporaries of unfinished whole-file writes and the work files still there.
// Async-signal-safe: only unlink().
void DosRemoveTemporaries();
// 3Fh / 40h: reads or writes up to n bytes; the count done comes back in done. A read at the
// end gives done = 0 and no error; a short write (disk full, file too large) gives no error
// either: the caller decides. A write of 0 bytes does nothing (DosTruncateHere cuts).
int DosRead(DosFile& f, void* buf, std::size_t n, std::size_t& done);
int DosWrite(DosFile& f, const void* buf, std::size_t n, std::size_t& done);
// Up to n bytes from one file's position to another's, as a DosRead followed by a DosWrite of
// what came would move them, both positions moved on: got is what was taken (less than n only
// at the end of `from`), put what was written (less than got: a short write, no error, as for
// DosWrite). Between regular files where the kernel copies faster without a buffer in between
// (tmpfs) it does; elsewhere the data goes through a read/write buffer of 1 MiB.
int DosCopy(DosFile& from, DosFile& to, std::size_t n, std::size_t& got, std::size_t& put);
// The same for host descriptors, for the tools: false with errno set when a host call failed,
// the write when got > put (ENOSPC for a write that took nothing), else the read.
bool DosHostCopyRun(int from, int to, std::size_t n, std::size_t& got, std::size_t& put);
// Whether those copies go through the kernel alone: both regular files on one tmpfs.
bool DosHostCopyInKernel(int from, int to);
// Sets room aside beyond the end of a host file about to grow to size, unless its file system
// gains nothing by it (tmpfs); true when the host did.
bool DosHostReserve(int fd, std::uint64_t size);
int DosSeek(DosFile& f, std::uint32_t offset);    // 42h from the start
int DosSeekEnd(DosFile& f, std::uint32_t& size);  // 42h to the end; size = new position
int DosTell(DosFile& f, std::uint32_t& pos);
int DosFileSize(DosFile& f, std::uint32_t& size);
int DosTruncateHere(DosFile& f);  // write of 0 bytes: cut at the position
// Asks the host to set aside room for a file about to grow to the given size, so that long
// runs of appends need not find room block by block; what is left over goes at DosClose. The
// file's size does not change, and a host that cannot do it is not asked again; nor is one
// whose file system gains nothing by it (DosHostReserve).
void DosReserve(DosFile& f, std::uint64_t size);
int DosClose(DosFile& f);                              // 3Eh; applies a pending date and time
int DosGetFileTime(DosFile& f, std::uint32_t& stamp);  // 5700h
// 5701h: kept and written when the file is closed; an impossible date or time gives 13.
int DosSetFileTime(DosFile& f, std::uint32_t stamp);

// ---- one writer at a time -------------------------------------------------------------
// Takes the advisory lock of a directory (a DOS path) for this process, so that another run
// about to write there is turned away; the kernel drops it when the process ends, however it
// ends, and children do not inherit it. 0 when taken or already held (then with the host
// directory in hostDir), 33 when another process holds it, another DOS error when the path
// is no directory (nothing held then). Taking it removes the temporaries that dead writers
// left in the directory.
int DosLockDirectory(std::string_view path, std::string& hostDir);
// How many locks are held; DosUnlockDirectories(n) lets go of all taken after the first n.
std::size_t DosLocksHeld();
void DosUnlockDirectories(std::size_t keep);
// Removes from a host directory the temporaries (".kx<PID>.<tag>.tmp", a tool's own suffix
// after it allowed) of processes that no longer exist: plain files of this user only, links
// never followed. Each directory is looked at once per process; every create does it for its
// directory.
void DosSweepTemporaries(const std::string& hostDir);
// The host path of this process's temporary with the given tag in a host directory:
// DIR/.kx<PID>.<tag>.tmp, the name the sweep knows (a leading dot: no DOS name).
std::string DosTemporaryName(const std::string& hostDir, std::string_view tag);

// ---- directory search ------------------------------------------------------------------
// The disk transfer area of a search: bytes 0-20 search state, 21 attribute, 22-23 time,
// 24-25 date, 26-29 size, 30-42 the name, zero-terminated.
constexpr std::size_t DtaSize = 43;
constexpr std::size_t DtaAttr = 21, DtaTime = 22, DtaDate = 24, DtaSizeField = 26, DtaName = 30;

std::uint8_t* DosGetDta();          // 2Fh; at start an area of 128 bytes of our own
void DosSetDta(std::uint8_t* dta);  // 1Ah; null gives back the one of the start
// 4Eh / 4Fh into the current transfer area. 3 (or 15) when the directory cannot be listed,
// 18 when no (more) entry matches. A pattern's last component may hold * and ?. Bytes 0-20 of
// the area name the host side of the search; wiping them ends it. A new find first on the same
// area ends the search before; of many unfinished searches only the 32 latest are kept.
int DosFindFirst(std::string_view pattern, std::uint8_t attrMask);
int DosFindNext();
// Find first for a walk of a directory tree, which looks at nothing but the subdirectories:
// of the entries find first with mask 10h would deliver, only the subdirectories come (not
// "." and ".."), each with its name and attribute; date, time and size stay zero. Find next
// continues it. 0 with the first one, 18 when there is none, 3 or 15 as find first; `listed`
// tells whether find first would have succeeded (an empty root is not listed). Files cost no
// host call: their kind comes with the host's listing.
int DosFindFirstSubdirectory(std::string_view pattern, bool& listed);
// Releases what the host keeps for the search of a transfer area (a search that is not
// continued to its end).
void DosFindClose(std::uint8_t* dta);

// Helpers over a transfer area.
std::string DtaEntryName(const std::uint8_t* dta);
std::uint8_t DtaEntryAttr(const std::uint8_t* dta);
std::uint32_t DtaEntryStamp(const std::uint8_t* dta);  // date high, time low
std::uint32_t DtaEntrySize(const std::uint8_t* dta);

// DOS wildcard match of one 8.3 name against a pattern component (both upper case).
bool DosWildcardMatch(std::string_view pattern, std::string_view name);

// Packed DOS date and time (local time) to and from host time.
std::uint32_t DosStampFromTime(long long unixSeconds);
long long DosTimeFromStamp(std::uint32_t stamp);

// True when a host file can be started as a program (an executable that is not a DOS binary).
bool DosIsHostExecutable(const std::string& hostPath);
