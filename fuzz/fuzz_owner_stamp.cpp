// The owner name stamp on arbitrary KX.EXE bytes whose slot lies inside the file: the file
// keeps its length, and only the owner and previous-owner fields can change.
#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/globals.h"
#include "package/owner_stamp.h"
#include "platform/runtime/platform_start.h"

namespace {

std::string Root;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t slot = (data[size - 2] | (data[size - 1] << 8)) + 32767u;
  if (slot + 48 > size) return 0;  // a short program ends the run by design; not fuzzed here
  if (Root.empty()) {
    char tmpl[] = "/tmp/kxfuzzstamp.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    Root = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Root, ec);
    });
  }
  PlatformStartUnattended("", "C=" + Root);
  HomeDir = "C:\\";
  OwnerName.Assign(std::string(reinterpret_cast<const char*>(data), size < 20 ? size : 20));
  std::string before(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(Root + "/KX.EXE", std::ios::binary | std::ios::trunc);
    out.write(before.data(), static_cast<std::streamsize>(size));
  }
  StampOwnerName();
  std::string after = Slurp(Root + "/KX.EXE");
  if (after.size() != before.size()) std::abort();
  for (std::size_t i = 0; i < size; ++i) {
    bool field = (i >= slot && i < slot + 26) || (i >= slot + 27 && i < slot + 48);
    if (!field && after[i] != before[i]) std::abort();
  }
  return 0;
}
