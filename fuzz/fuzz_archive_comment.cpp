// pkzip's archive comment on arbitrary archive bytes: the end-of-central-directory search and
// the rewrite of the record with a new comment. The input's first byte gives the comment's
// length (a PK 05 06 forced into it at times), then come the comment and the archive. Checked:
// a refused archive is left byte for byte as it was, with a message; a changed one is the old
// one up to the record it found, that record's first 20 bytes, the new length and the comment,
// and that record was one whose comment reached the old file's end; no temporary is left.
#include <dirent.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/scratch_dir.h"
#include "tools/pkzip/pkzip.h"

namespace {

std::string Dir;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned Get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Dir.empty()) {
    Dir = MakeFuzzScratchDir("kxfuzzcomment");
  }
  if (size == 0) return 0;
  std::size_t len = std::min<std::size_t>(data[0] % 64, size - 1);
  std::string comment(reinterpret_cast<const char*>(data + 1), len);
  if (data[0] >= 192 && len >= 4) comment.replace(0, 4, "PK\x05\x06", 4);
  std::string archive(reinterpret_cast<const char*>(data + 1 + len), size - 1 - len);
  std::string path = Dir + "/A.ZIP";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  }
  std::string error;
  bool set = SetArchiveComment(path, comment, error);
  std::string now = Slurp(path);
  if (!set) {
    Check(!error.empty() && now == archive);
  } else {
    Check(now.size() >= 22 + comment.size());
    std::size_t eocd = now.size() - 22 - comment.size();
    Check(now.compare(now.size() - comment.size(), comment.size(), comment) == 0);
    Check(Get16(now, eocd + 20) == comment.size());
    Check(now.compare(eocd, 4, "PK\x05\x06", 4) == 0);
    // Everything before the new comment's length is the old archive's, and the old record's
    // comment ran exactly to the old end.
    Check(eocd + 20 <= archive.size() && now.compare(0, eocd + 20, archive, 0, eocd + 20) == 0);
    Check(eocd + 22 + Get16(archive, eocd + 20) == archive.size());
  }
  // Nothing else in the directory: no temporary stays.
  DIR* d = opendir(Dir.c_str());
  Check(d != nullptr);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    Check(name == "." || name == ".." || name == "A.ZIP");
  }
  closedir(d);
  return 0;
}
