// kxlbr's pack and unpack on the host, in a scratch directory made afresh for each input.
// Byte 0 chooses: even, the rest names members to pack, each "NAME\1BYTES", separated by NUL
// bytes (the bytes are written as the file NAME names below the source directory); odd, the
// rest is a library to unpack. Checks: a packed library is one kxsetup accepts, with the
// members in their order under their names in upper case with '\', and it unpacks to the same
// bytes; a refused pack leaves no library and no temporary. An unpack writes nothing when the
// library is refused, writes each member's bytes (from the data after the table, in order)
// when it ends with 0, and never writes outside its directory or leaves a temporary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/drive_room.h"
#include "fuzz/scratch_dir.h"
#include "package/library_format.h"
#include "tools/kxlbr/commands.h"
#include "tools/kxlbr/host_library.h"

namespace fs = std::filesystem;

namespace {

std::string Base;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size()));
}

// Every regular file below a directory, by its path there.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files[it->path().string().substr(root.size() + 1)] = ReadFile(it->path());
  }
  return files;
}

std::vector<std::string> TopEntries() {
  std::vector<std::string> names;
  for (auto it = fs::directory_iterator(Base); it != fs::directory_iterator(); ++it)
    names.push_back(it->path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A name the target may make below the source directory: no way up or out of it.
bool Harmless(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.size() > 60) return false;
  std::string path = MemberHostPath(".", name);
  return path.find("/../") == std::string::npos && path.substr(path.size() - 3) != "/.." &&
         path.find('\0') == std::string::npos;
}

void CheckPack(std::string_view text) {
  std::vector<std::string> names;
  fs::create_directory(Base + "/src");
  std::size_t at = 0;
  while (at <= text.size() && names.size() < 40) {
    std::size_t end = std::min(text.find('\0', at), text.size());
    std::string_view item = text.substr(at, end - at);
    std::size_t cut = item.find('\1');
    std::string name(item.substr(0, cut));
    std::string bytes(cut == std::string_view::npos ? "" : item.substr(cut + 1));
    names.push_back(name);
    if (Harmless(name)) {
      std::string path = MemberHostPath(Base + "/src", name);
      std::error_code ec;
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (!fs::is_directory(path)) WriteFile(path, bytes);
    }
    at = end + 1;
  }
  std::map<std::string, std::string> sources = Files(Base + "/src");
  std::string lib = Base + "/LIB.LBR";
  int result = PackLibrary(lib, Base + "/src", names);
  if (Files(Base + "/src") != sources) std::abort();  // pack reads, never writes its sources
  if (result != 0) {
    if (result != 1 || TopEntries() != std::vector<std::string>{"src"}) std::abort();
    return;
  }
  HostLibrary read;
  std::string error;
  if (!ReadHostLibrary(lib, read, error) || !read.accepted || read.count != static_cast<int>(names.size()))
    std::abort();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string stored(LibraryEntryName(read.members[i]));
    for (char c : stored) {
      if ((c >= 'a' && c <= 'z') || c == '/') std::abort();
    }
  }
  if (UnpackLibraryTo(lib, Base + "/out") != 0) std::abort();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string source = fs::weakly_canonical(MemberHostPath(Base + "/src", names[i])).string();
    std::string back = ReadFile(MemberHostPath(Base + "/out", LibraryEntryName(read.members[i])));
    if (ReadFile(source) != back) std::abort();
  }
}

void CheckUnpack(std::string_view bytes) {
  std::string lib = Base + "/LIB.LBR";
  WriteFile(lib, bytes);
  HostLibrary read;
  std::string error;
  bool readable = ReadHostLibrary(lib, read, error);
  int result = UnpackLibraryTo(lib, Base + "/out");
  if (result != 0 && result != 1) std::abort();
  if (ReadFile(lib) != bytes) std::abort();
  std::vector<std::string> top = TopEntries();
  if (!readable || !read.accepted) {
    if (result != 1 || top != std::vector<std::string>{"LIB.LBR"}) std::abort();
    return;
  }
  if (top != std::vector<std::string>{"LIB.LBR", "out"}) std::abort();
  std::map<std::string, std::string> out = Files(Base + "/out");
  // No temporary of ours (.kxPID.TAG.tmp) is left; a member may itself be called A.TMP, or even
  // like a temporary, so a name that is a member's own last component does not count.
  std::set<std::string> leaves;
  for (const LibraryEntry& e : read.members) {
    std::string path = LibraryDosPath(LibraryEntryName(e));
    leaves.insert(path.substr(path.rfind('\\') + 1));
  }
  for (const auto& [name, data] : out) {
    std::string leaf = fs::path(name).filename().string();
    bool temporary = leaf.size() > 7 && leaf.compare(0, 3, ".kx") == 0 && leaf[3] >= '0' && leaf[3] <= '9' &&
                     leaf.compare(leaf.size() - 4, 4, ".tmp") == 0;
    std::string upper = leaf;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (temporary && leaves.count(upper) == 0) std::abort();
  }
  if (result != 0) return;
  std::size_t at = LibraryEntrySize * static_cast<std::size_t>(read.count + 1);
  for (const LibraryEntry& e : read.members) {
    std::string path = MemberHostPath(Base + "/out", LibraryEntryName(e));
    std::string want(bytes.substr(std::min(at, bytes.size()), static_cast<std::size_t>(e.size)));
    if (ReadFile(path) != want) std::abort();
    at += static_cast<std::size_t>(e.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Base.empty()) {
    Base = MakeFuzzScratchDir("kxfuzz");
  }
  if (size < 1 || size > 1 << 16) return 0;
  for (const std::string& name : TopEntries()) fs::remove_all(Base + "/" + name);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckPack(rest);
  } else {
    CheckUnpack(rest);
  }
  return 0;
}
