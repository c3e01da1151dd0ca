// State and helpers shared by the DOS drive layer's files; not for the rest of the system.
#pragma once

#include <sys/stat.h>
#include <array>
#include <string>
#include <string_view>
#include <vector>

struct DosFile;

struct DosDriveState {
  std::string root;  // host directory (absolute, resolved); empty: not mounted
  std::string cwd;   // current DOS directory below the root, "BBS\FILES", no leading '\'
};

extern std::array<DosDriveState, 26> DosDrives;
extern int DosCurrentDrive;
extern int DosLastDriveCount;

inline bool DosMounted(int drive) { return drive >= 0 && drive < 26 && !DosDrives[drive].root.empty(); }

char DosUpper(char c);
std::string DosUpperText(std::string_view s);
// DOS path components split at '\' and '/', empty ones dropped.
// The non-empty pieces of text between any of the separators.
std::vector<std::string> DosSplitAt(std::string_view text, std::string_view separators);
std::vector<std::string> DosSplitPath(std::string_view path);
// A component as DOS reads it: upper case, a trailing dot of a name without extension dropped.
std::string DosNormalName(std::string_view component);
// True for NUL with or without an extension (upper case).
bool DosIsNulName(std::string_view name);

// A host entry DOS can see: an existing regular file or directory, symlinks followed.
bool DosVisibleStat(const std::string& hostPath, struct stat& st);
// Finds the host entry of a DOS name (upper case, valid) in a host directory: the upper-case
// name itself first, then any entry whose DOS name it is. 0 with the host path when found,
// 2 when there is none, 4 (or 8) when the host had no room to look.
int DosLookup(const std::string& hostDir, std::string_view dosName, std::string& hostPath, struct stat& st);

// How a path is to be resolved.
struct DosWalk {
  int drive = -1;
  std::string dosDir;     // "\BBS\FILES" or "\" for the root
  std::string hostDir;    // host directory of dosDir
  std::string last;       // last component, upper case; empty when the path names a directory
  bool lastValid = true;  // last is a valid name (or empty)
};
// Resolves everything but the last component: drive, '.' and '..', every directory on the way
// must exist (3) and the directory's DOS path stay within 64 characters (3). "." or ".." as the
// last component are taken as directories too, leaving last empty.
int DosWalkPath(std::string_view path, DosWalk& w);
// The two halves of DosWalkPath: the text alone (drive, dosDir, last and the directory's
// components, upper case), then the host lookup of those components into hostDir.
int DosWalkText(std::string_view path, DosWalk& w, std::vector<std::string>& dirs);
int DosWalkHost(DosWalk& w, const std::vector<std::string>& dirs);
// The DOS path of a walk's directory joined with a name.
std::string DosJoin(const std::string& dosDir, std::string_view name);

// DOS error of a failed host call on a path: 3 when the entry's parent is missing.
int DosErrorFromErrno(int err, const std::string& hostPath);
// DOS error of a failed operation on an open file.
int DosErrorFromIo(int err);
// DOS error of a failed sync or close of a written file: a disk or quota found full then is a
// short write's error (101), anything else as DosErrorFromIo.
int DosErrorFromSync(int err);

// The read-only attribute of a host entry: set when this process may not write it.
bool DosReadOnly(const std::string& hostPath);

// Closes every directory search (the drives are mounted anew).
void DosFindReset();

// Where a create puts its file: the host path, whether an entry of that name exists, and
// whether the name is the NUL device.
int DosCreateTarget(std::string_view path, std::string& host, bool& exists, bool& device);
// Puts a whole-file write's temporary in place of its target (or removes it when err is set).
int DosFinishWhole(DosFile& f, int err);
// What a close does before the descriptor goes: room set aside given back, a pending date and
// time set. 0 or a DOS error.
int DosBeforeClose(DosFile& f);
// Before a look at a host directory: a file closed by DosCloseLater that is to take this DOS
// name there (any name when dosName is empty) is waited for and put in place first, so that
// what is looked at is what the program wrote. A failure is kept for DosFinishWrites.
void DosSettleName(const std::string& hostDir, std::string_view dosName);
// Puts a copy of the whole file in place of a host entry (a symbolic link or one name of a file
// with several), keeping mode, date and time, so that writes to it change nothing elsewhere.
int DosOwnCopy(const std::string& hostPath);
// The host mode of a new file: programs (.EXE, .COM, .BAT) can be started, as on DOS, where
// the name alone makes a program. The umask still applies.
unsigned DosNewFileMode(const std::string& hostPath);
