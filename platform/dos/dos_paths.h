// DOS paths and names: resolving a path to its host entry, valid 8.3 names, wildcards.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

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

// DOS wildcard match of one 8.3 name against a pattern component (both upper case).
bool DosWildcardMatch(std::string_view pattern, std::string_view name);
