// pkzip's arguments: options (/ or -, the letters a, m and z in any case, several in one),
// then the archive, then the files; the input is the arguments separated by newlines.
// Checks: accepted arguments give the options named, the archive (".ZIP" added when the last
// part of its name has no extension) and the files in their order; refused ones (an unknown
// option, no archive) say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pkzip/pkzip.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void CheckArgs(std::string_view text) {
  std::vector<std::string> args(1);
  for (char c : text) {
    if (c == '\n') {
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  if (text.empty()) args.clear();
  PkzipRequest req;
  std::string error;
  bool ok = ParsePkzipArgs(args, req, error);
  std::size_t i = 0;
  bool move = false, comment = false, bad = false;
  for (; i < args.size() && args[i].size() >= 2 && (args[i][0] == '/' || args[i][0] == '-'); ++i) {
    for (std::size_t k = 1; k < args[i].size(); ++k) {
      char c = Lower(args[i][k]);
      move = move || c == 'm';
      comment = comment || c == 'z';
      bad = bad || (c != 'a' && c != 'm' && c != 'z');
    }
    if (bad) break;
  }
  if (bad || i == args.size()) {
    if (ok || error.empty()) std::abort();
    return;
  }
  if (!ok || req.move != move || req.comment != comment) std::abort();
  std::string name = args[i];
  std::size_t cut = name.find_last_of("\\/");
  std::string last = cut == std::string::npos ? (name.size() >= 2 && name[1] == ':' ? name.substr(2) : name)
                                              : name.substr(cut + 1);
  if (req.archive != (last.find('.') == std::string::npos ? name + ".ZIP" : name)) std::abort();
  if (req.files != std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  CheckArgs(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
