// The environment's inputs: KX! as start-up turns it into the home directory, and PATH as the
// command interpreter searches it for a program. The input is "KX!\nPATH\nWORD"; each '@' in
// PATH and WORD stands for the scratch tree's root. Checks: the home directory is KX! when
// that starts with a letter and a colon, else the current directory, cut to 65 characters
// and ending in a backslash where there is room; a program found is a host executable named
// as the word (NAME, NAME.COM, NAME.EXE, NAME.BAT, any case) in the word's directory, the
// current one or a PATH directory; and when none is found, no such directory holds one.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/globals.h"
#include "fuzz/scratch_dir.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_paths.h"
#include "shell/startup.h"
#include "tools/command/command.h"

namespace {

std::string Root;

void Make(const std::string& path, bool executable) {
  if (FILE* f = std::fopen((Root + path).c_str(), "w")) {
    std::fputs("#!/bin/sh\n", f);
    std::fclose(f);
  }
  chmod((Root + path).c_str(), executable ? 0755 : 0644);
}

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzz");
  for (const char* d : {"/CUR", "/BIN", "/host", "/host2", "/BIN/SUB", "/host/DIR.EXE"})
    mkdir((Root + d).c_str(), 0755);
  Make("/CUR/here.bat", true);
  Make("/CUR/TOOL.EXE", false);
  Make("/BIN/TOOL.COM", true);
  Make("/BIN/tool", true);
  Make("/BIN/longhostname.exe", true);
  Make("/BIN/SUB/DEEP.EXE", true);
  Make("/host/Tool.exe", true);
  Make("/host/longhostname.exe", true);
  Make("/host/plain", false);
  Make("/host2/RUN.BAT", true);
  Make("/host2/run.com", true);
  symlink("RUN.BAT", (Root + "/host2/LINK.EXE").c_str());
  // Relative host directories of PATH are taken from the host's current directory.
  if (chdir((Root + "/CUR").c_str()) != 0) std::abort();
  std::string error;
  if (!DosMountDrives("C=" + Root + ";D=" + Root + "/host", "", error)) std::abort();
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string At(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += Root;
    } else {
      out += c;
    }
  }
  return out;
}

void CheckHome(std::string_view kx) {
  SetHomeDirFrom(kx);
  std::string value(kx.substr(0, 255));
  bool letter =
      !value.empty() && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  std::string want;
  if (letter && value.find(':') == 1) {
    want = value.substr(0, 65);
  } else {
    std::string cwd;
    DosGetCurDir(0, cwd);
    want = std::string(1, static_cast<char>('A' + DosGetDrive())) + ":\\" + cwd;
    if (want.back() != '\\') want += '\\';
    want = want.substr(0, 65);
  }
  if (want.back() != '\\' && want.size() < 65) want += '\\';
  if (std::string(HomeDir.View()) != want) std::abort();
}

std::string HostDirOf(std::string_view dos) {
  DosResolved r;
  if (DosResolve(dos, r) != 0 || !r.isDirectory) return {};
  return r.hostPath;
}

// The directories the contract names, in its order (the word's own, or the current one and
// PATH's, then the bundled one).
std::vector<std::pair<std::string, bool>> SearchDirs(const std::string& path, const std::string& word,
                                                     std::string& name) {
  std::vector<std::pair<std::string, bool>> dirs;
  std::size_t cut = word.find_last_of("\\/");
  cut = cut == std::string::npos ? (word.size() >= 2 && word[1] == ':' ? 2 : 0) : cut + 1;
  name = word.substr(cut);
  if (cut > 0) {
    if (word[0] == '/') return {{word.substr(0, cut), false}};
    return {{HostDirOf(word.substr(0, cut)), true}};
  }
  dirs.emplace_back(DosCurrentHostDir(), true);
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t semi = std::min(path.find(';', i), path.size());
    std::string item = path.substr(i, semi - i);
    bool drive = item.size() >= 2 && item[1] == ':' && std::isalpha(static_cast<unsigned char>(item[0]));
    if (drive) {
      dirs.emplace_back(HostDirOf(item), true);
    } else {
      std::size_t j = 0;
      while (j <= item.size()) {
        std::size_t colon = std::min(item.find(':', j), item.size());
        std::string host = item.substr(j, colon - j);
        if (!host.empty()) dirs.emplace_back(host[0] == '/' ? host : Root + "/CUR/" + host, false);
        j = colon + 1;
      }
    }
    i = semi + 1;
  }
  dirs.emplace_back(LibexecDirectory(), false);
  return dirs;
}

bool Candidate(const std::string& entry, const std::string& name) {
  std::string e = Upper(entry), n = Upper(name);
  if (name.find('.') != std::string::npos) return e == n;
  return e == n || e == n + ".COM" || e == n + ".EXE" || e == n + ".BAT";
}

bool Runnable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool HoldsProgram(const std::string& dir, bool dos, const std::string& name) {
  if (dir.empty() || name.empty()) return false;
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || (dos && DosNameOfHost(n).empty())) continue;
      if (Candidate(n, name) && Runnable(dir + "/" + n)) found = true;
    }
    closedir(d);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  if (size > 2048) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t a = input.find('\n');
  std::size_t b = a == std::string::npos ? a : input.find('\n', a + 1);
  CheckHome(input.substr(0, a));
  if (b == std::string::npos) return 0;
  std::string path = At(input.substr(a + 1, b - a - 1));
  std::string word = At(input.substr(b + 1));
  if (word.find('\0') != std::string::npos || path.find('\0') != std::string::npos) return 0;
  setenv("PATH", path.c_str(), 1);
  std::string name;
  std::vector<std::pair<std::string, bool>> dirs = SearchDirs(path, word, name);
  std::string host;
  if (FindProgram(word, host)) {
    std::size_t slash = host.rfind('/');
    if (!Runnable(host) || !Candidate(host.substr(slash + 1), name)) std::abort();
    bool inList = false;
    for (const auto& [dir, dos] : dirs) inList = inList || dir == host.substr(0, slash);
    if (!inList) std::abort();
  } else {
    for (const auto& [dir, dos] : dirs) {
      if (HoldsProgram(dir, dos, name)) std::abort();
    }
  }
  return 0;
}
