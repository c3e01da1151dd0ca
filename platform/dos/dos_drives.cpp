// Drive letters on host directories, the current drive and each drive's current directory.
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

std::array<DosDriveState, 26> DosDrives;
int DosCurrentDrive = 2;
int DosLastDriveCount = 5;

namespace {

bool RealDirectory(const std::string& dir, std::string& real) {
  char buf[PATH_MAX];
  if (!realpath(dir.c_str(), buf)) return false;
  struct stat st {};
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  real = buf;
  return true;
}

std::string HostCwd() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return {};
  std::string real;
  return RealDirectory(buf, real) ? real : std::string(buf);
}

// The part of host directory `dir` below `root`; false when it lies outside.
bool Below(const std::string& root, const std::string& dir, std::string& rest) {
  if (dir.empty() || dir[0] != '/') return false;
  if (root == "/") {
    rest = dir.substr(1);
    return true;
  }
  if (dir == root) {
    rest.clear();
    return true;
  }
  if (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 && dir[root.size()] == '/') {
    rest = dir.substr(root.size() + 1);
    return true;
  }
  return false;
}

// The DOS directory leading from a drive root down a host relative path. False, with the
// reason, when DOS cannot name it: a name DOS does not see, one that DOS takes for another
// entry, or a path longer than DOS allows.
bool DosDirBelow(const std::string& root, const std::string& rest, std::string& cwd, std::string& why) {
  cwd.clear();
  std::string host = root;
  for (const std::string& part : DosSplitPath(rest)) {
    std::string name = DosNameOfHost(part);
    if (name.empty()) {
      why = "\"" + part + "\" is no DOS name (8.3)";
      return false;
    }
    std::string found;
    struct stat st {};
    if (DosLookup(host, name, found, st) != 0 || found != host + "/" + part) {
      why = "DOS takes \"" + part + "\" for another entry";
      return false;
    }
    std::string next = cwd.empty() ? name : cwd + "\\" + name;
    if (next.size() + 1 > DosMaxPath) {
      why = "its DOS path is longer than 64 characters";
      return false;
    }
    cwd = next;
    host = found;
  }
  return true;
}

// The items of a drive setting: split at each ';' that no backslash escapes. "\;" is a ';' of
// the directory and "\\" a backslash; a backslash before anything else is itself, so that
// settings written before the escapes existed read as they did.
std::vector<std::string> DriveItems(std::string_view setting) {
  std::vector<std::string> items(1);
  for (std::size_t i = 0; i < setting.size(); ++i) {
    char c = setting[i];
    if (c == '\\' && i + 1 < setting.size() && (setting[i + 1] == ';' || setting[i + 1] == '\\')) {
      items.back() += setting[++i];
    } else if (c == ';') {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

using DriveStates = std::array<DosDriveState, 26>;

// The roots the setting names; a blank setting mounts drive C at the current directory.
bool ReadDriveSetting(std::string_view setting, DriveStates& drives, std::string& error) {
  if (setting.find_first_not_of(" \t") == std::string_view::npos) {
    std::string cwd = HostCwd();
    if (cwd.empty()) {
      error = "cannot determine the current directory for drive C";
      return false;
    }
    drives[2].root = cwd;
    return true;
  }
  for (const std::string& text : DriveItems(setting)) {
    std::string_view item = text;
    std::size_t first = item.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    item.remove_prefix(first);
    char letter = item.size() >= 2 ? DosUpper(item[0]) : 0;
    if (letter < 'A' || letter > 'Z' || item[1] != '=' || item.size() == 2) {
      error = "KXSETUP_DRIVES: \"" + std::string(item) + "\" is not of the form L=DIR";
      return false;
    }
    DosDriveState& d = drives[letter - 'A'];
    if (!d.root.empty()) {
      error = "KXSETUP_DRIVES: drive " + std::string(1, letter) + " is given twice";
      return false;
    }
    std::string dir(item.substr(2));
    if (!RealDirectory(dir, d.root)) {
      error = "KXSETUP_DRIVES: drive " + std::string(1, letter) + ": " + dir + " is not a directory";
      return false;
    }
  }
  return true;
}

// The last drive letter (0 for A): E at the least, or the one the setting names, never below
// the highest mounted drive.
bool ReadLastDrive(std::string_view lastDrive, int highest, int& last, std::string& error) {
  last = highest > 4 ? highest : 4;
  if (lastDrive.empty()) return true;
  char letter = lastDrive.size() == 1 ? DosUpper(lastDrive[0]) : 0;
  if (letter < 'A' || letter > 'Z') {
    error = "KXSETUP_LASTDRIVE: \"" + std::string(lastDrive) + "\" is not a drive letter";
    return false;
  }
  if (letter - 'A' < highest) {
    error = "KXSETUP_LASTDRIVE: " + std::string(1, letter) + " is below the mounted drive " +
            std::string(1, static_cast<char>('A' + highest));
    return false;
  }
  last = letter - 'A';
  return true;
}

// The deepest mount holding the host's current directory, its DOS directory set as that
// drive's current one; else the lowest letter.
bool FindCurrentDrive(DriveStates& drives, int& current, std::string& error) {
  std::string cwd = HostCwd();
  current = -1;
  std::string rest;
  for (int i = 0; i < 26; ++i) {
    std::string r;
    if (drives[i].root.empty() || !Below(drives[i].root, cwd, r)) continue;
    if (current < 0 || drives[i].root.size() > drives[current].root.size()) {
      current = i;
      rest = r;
    }
  }
  if (current < 0) {
    for (current = 0; drives[current].root.empty(); ++current) {
    }
    return true;
  }
  std::string why;
  if (!DosDirBelow(drives[current].root, rest, drives[current].cwd, why)) {
    error = "the current directory " + cwd + " lies on drive " +
            std::string(1, static_cast<char>('A' + current)) + ", but DOS cannot name it: " + why;
    return false;
  }
  return true;
}

}  // namespace

bool DosMountDrives(std::string_view setting, std::string_view lastDrive, std::string& error) {
  DosFindReset();
  DriveStates drives{};
  if (!ReadDriveSetting(setting, drives, error)) return false;
  int highest = -1;
  for (int i = 0; i < 26; ++i) {
    if (!drives[i].root.empty()) highest = i;
  }
  if (highest < 0) {
    error = "KXSETUP_DRIVES mounts no drive";
    return false;
  }
  int last = 0, current = 0;
  if (!ReadLastDrive(lastDrive, highest, last, error) || !FindCurrentDrive(drives, current, error))
    return false;
  DosDrives = drives;
  DosCurrentDrive = current;
  DosLastDriveCount = last + 1;
  return true;
}

std::string DosDrivesSetting() {
  std::string out;
  for (int i = 0; i < 26; ++i) {
    if (DosDrives[i].root.empty()) continue;
    if (!out.empty()) out += ';';
    out += static_cast<char>('A' + i);
    out += '=';
    for (char c : DosDrives[i].root) {
      if (c == ';' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

std::string DosDriveRoot(int drive) { return DosMounted(drive) ? DosDrives[drive].root : std::string(); }

int DosGetDrive() { return DosCurrentDrive; }

int DosSelectDrive(int drive) {
  if (DosMounted(drive)) DosCurrentDrive = drive;
  return DosLastDriveCount;
}

int DosLastDrive() { return DosLastDriveCount; }

int DosGetCurDir(int drive, std::string& path) {
  int d = drive == 0 ? DosCurrentDrive : drive - 1;
  if (!DosMounted(d)) return DosErrInvalidDrive;
  path = DosDrives[d].cwd;
  return 0;
}

int DosChDir(std::string_view path) {
  if (path.empty()) return DosErrPathNotFound;
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  std::string dir = w.dosDir;
  if (!w.last.empty()) {
    if (!w.lastValid || DosIsNulName(w.last)) return DosErrPathNotFound;
    std::string host;
    struct stat st {};
    int lk = DosLookup(w.hostDir, w.last, host, st);
    if (lk != 0 && lk != DosErrFileNotFound) return lk;
    if (lk != 0 || !S_ISDIR(st.st_mode)) return DosErrPathNotFound;
    dir = DosJoin(dir, w.last);
    if (dir.size() > DosMaxPath) return DosErrPathNotFound;
  }
  DosDrives[w.drive].cwd = dir.substr(1);
  return 0;
}
