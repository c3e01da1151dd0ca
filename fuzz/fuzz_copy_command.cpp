// The command interpreter's "/C" line and its internal COPY, on a scratch drive made afresh
// for each input. The input is the interpreter's arguments after its name, separated by
// newlines; the first that starts with "/C" (any case) starts the line. Checks: the line holds
// the arguments' words in order; a COPY ends with 0 or 1 and a last line saying how many
// files it copied (or why it copied none); a file it leaves is unchanged or holds the bytes of
// sources joined whole; it leaves no temporary, no name DOS does not see, nothing outside the
// drive; a COPY that copied nothing changed nothing.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_paths.h"
#include "tools/command/command.h"
#include "tools/command/command_line.h"

namespace fs = std::filesystem;

namespace {

std::string Base;  // holds the drive's directory and a file beside it
// The sources' bytes: each starts with a letter of its own, so that joined bytes split back.
const std::map<std::string, std::string> Seeds = {
    {"SRC/A.TXT", "alpha\n"},  {"SRC/B.DAT", "bravo bytes\n"}, {"SRC/SUB/C.TXT", "charlie\n"},
    {"ROOT.TXT", "root\n"},    {"DST/OLD.TXT", "old one\n"},   {"SRC/lower.txt", "lower case\n"},
    {"SRC/long name.txt", "x"}};

void SetUp() {
  Base = MakeFuzzScratchDir("kxfuzz");
  std::ofstream(Base + "/OUTSIDE.TXT") << "outside\n";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDrive() {
  std::error_code ec;
  fs::remove_all(Base + "/C", ec);
  for (const char* d : {"/C", "/C/SRC", "/C/SRC/SUB", "/C/DST", "/C/EMPTY"}) mkdir((Base + d).c_str(), 0755);
  for (const auto& [name, bytes] : Seeds) WriteFile(Base + "/C/" + name, bytes);
  symlink("SRC", (Base + "/C/LINK").c_str());
  std::string error;
  if (!DosMountDrives("C=" + Base + "/C;D=" + Base + "/C/DST", "", error)) std::abort();
  DosChDir("C:\\");
}

std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) continue;
    if (it->is_regular_file()) files[it->path().string().substr(root.size() + 1)] = ReadFile(it->path());
  }
  return files;
}

// True when bytes are sources' bytes, each whole, one after another.
bool JoinedSources(std::string_view bytes) {
  if (bytes.empty()) return false;
  while (!bytes.empty()) {
    bool found = false;
    for (const auto& [name, seed] : Seeds) {
      if (bytes.substr(0, seed.size()) == seed) {
        bytes.remove_prefix(seed.size());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == at) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool Blank(char c) { return IsCommandBlank(c); }

std::vector<std::string> WordsOf(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s + ' ') {
    if (Blank(c)) {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Base.empty()) SetUp();
  if (size > 1024) return 0;
  std::vector<std::string> args = Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  args.insert(args.begin(), "command");
  std::size_t at = 1;
  while (at < args.size() && !(args[at].size() >= 2 && args[at][0] == '/' && (args[at][1] | 0x20) == 'c'))
    ++at;
  if (at == args.size()) return 0;
  std::string line = SwitchLine(args, at);
  // The line's words are the arguments' words, in order.
  std::vector<std::string> want = WordsOf(args[at].substr(2));
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    for (const std::string& w : WordsOf(args[i])) want.push_back(w);
  }
  if (WordsOf(line) != want) std::abort();

  CommandLine parsed;
  std::string error;
  if (!ParseCommandLine(line, parsed, error)) return 0;
  std::string word = parsed.word;
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word != "COPY") return 0;

  MakeDrive();
  std::map<std::string, std::string> before = Files(Base + "/C");
  int out = memfd_create("copy", 0);
  if (out < 0) std::abort();
  int result = CopyCommand(parsed.tail, out);
  std::string said(static_cast<std::size_t>(lseek(out, 0, SEEK_CUR)), '\0');
  if (pread(out, said.data(), said.size(), 0) != static_cast<ssize_t>(said.size())) std::abort();
  close(out);

  if (result != 0 && result != 1) std::abort();
  if (said.empty() || said.back() != '\n') std::abort();
  std::vector<std::string> lines = Split(said.substr(0, said.size() - 1), '\n');
  const std::string& last = lines.back();
  int count = -1;
  if (last.size() == 24 && last.substr(9) == " file(s) copied") count = std::atoi(last.c_str());
  if (result == 0 && count < 1) std::abort();
  if (count < 0 && result != 1) std::abort();

  std::map<std::string, std::string> after = Files(Base + "/C");
  for (const auto& [name, bytes] : after) {
    auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    if (count < 1 || !JoinedSources(bytes)) std::abort();
    // A new file takes a DOS name; a file written over keeps the host name it had.
    std::string leaf = name.substr(name.rfind('/') + 1);
    if (old == before.end() && DosNameOfHost(leaf) != leaf) std::abort();
  }
  for (const auto& [name, bytes] : before) {
    if (!after.count(name)) std::abort();  // COPY never removes a file
  }
  if (count < 1 && after != before) std::abort();
  if (ReadFile(Base + "/OUTSIDE.TXT") != "outside\n") std::abort();
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(Base); it != fs::directory_iterator(); ++it) ++entries;
  if (entries != 2) std::abort();
  return 0;
}
