// DOS 8.3 names: which host entries DOS can see, under what name, and wildcard matching.
#include <dirent.h>
#include <unistd.h>
#include <cerrno>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

namespace {

bool NameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~': return true;
    default: return false;
  }
}

// The 11-character directory-entry form: name padded to 8, extension to 3. In a pattern a '*'
// fills the rest of its part with '?'; anything past 8 or 3 characters is ignored, as DOS does.
std::string FcbForm(std::string_view s) {
  std::string out(11, ' ');
  if (s == "." || s == "..") {
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = '.';
    return out;
  }
  std::size_t dot = s.find('.');
  std::string_view name = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(name, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

char DosUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string DosUpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = DosUpper(c);
  return out;
}

std::vector<std::string> DosSplitAt(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::vector<std::string> DosSplitPath(std::string_view path) { return DosSplitAt(path, "\\/"); }

std::string DosNormalName(std::string_view component) {
  std::string s = DosUpperText(component);
  // "NAME." is NAME, as DOS reads it.
  if (s.size() > 1 && s.back() == '.' && s != ".." && s.find('.') == s.size() - 1) s.pop_back();
  return s;
}

bool DosIsNulName(std::string_view name) {
  std::size_t dot = name.find('.');
  return DosUpperText(name.substr(0, dot)) == "NUL";
}

bool DosValidName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base) {
    if (!NameChar(static_cast<unsigned char>(c))) return false;
  }
  for (char c : ext) {
    if (!NameChar(static_cast<unsigned char>(c))) return false;  // a second dot fails here
  }
  return true;
}

std::string DosNameOfHost(std::string_view hostName) {
  if (!DosValidName(hostName)) return {};
  return DosUpperText(hostName);
}

bool DosWildcardMatch(std::string_view pattern, std::string_view name) {
  std::string p = FcbForm(pattern);
  std::string n = FcbForm(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

bool DosVisibleStat(const std::string& hostPath, struct stat& st) {
  if (stat(hostPath.c_str(), &st) != 0) return false;  // a dangling link fails here (errno set)
  errno = 0;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

int DosLookup(const std::string& hostDir, std::string_view dosName, std::string& hostPath, struct stat& st) {
  DosSettleName(hostDir, dosName);
  std::string exact = hostDir + "/" + std::string(dosName);
  if (DosVisibleStat(exact, st)) {
    hostPath = exact;
    return 0;
  }
  // Only a name that is not there (or a dangling link) sends us to the other spellings; a
  // host that fails to look (an I/O error, a refusal) is that error, not a missing file.
  if (errno != 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG)
    return DosErrorFromErrno(errno, exact);
  DIR* d = opendir(hostDir.c_str());
  if (!d) {
    if (errno == EMFILE || errno == ENFILE) return DosErrTooManyOpen;
    if (errno == ENOMEM) return DosErrNoMemory;
    return DosErrFileNotFound;  // an unreadable directory shows no other spelling
  }
  int found = DosErrFileNotFound;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == dosName || DosNameOfHost(n) != dosName) continue;
    std::string candidate = hostDir + "/" + std::string(n);
    if (DosVisibleStat(candidate, st)) {
      hostPath = candidate;
      found = 0;
      break;
    }
  }
  closedir(d);
  return found;
}

bool DosReadOnly(const std::string& hostPath) { return access(hostPath.c_str(), W_OK) != 0; }

unsigned DosNewFileMode(const std::string& hostPath) {
  std::size_t dot = hostPath.rfind('.');
  std::size_t slash = hostPath.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0666;
  std::string ext = DosUpperText(std::string_view(hostPath).substr(dot + 1));
  return ext == "EXE" || ext == "COM" || ext == "BAT" ? 0777 : 0666;
}
