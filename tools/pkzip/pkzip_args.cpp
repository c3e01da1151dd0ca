// The archiver's command line: options first, then the archive, then the files.
#include "tools/pkzip/pkzip.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The search for a dot starts after the last separator or drive colon, so dots in directory names
// don't count: "C:\A.B\FOO" leaves cut at 7 and has no extension. A trailing dot, as in "FOO.",
// does count.
bool HasExtension(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) cut = i + 1;
  }
  return path.find('.', cut) != std::string_view::npos;
}

}  // namespace

bool ParsePkzipArgs(const std::vector<std::string>& args, PkzipRequest& out, std::string& error) {
  out = PkzipRequest{};
  error.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument or a lone "/" or "-" ends the options and becomes the archive name.
    // Arguments after that name are taken as files, even with a leading slash.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) break;
    // Letters may share one switch: "/mz" sets both move and comment.
    for (std::size_t k = 1; k < a.size(); ++k) {
      char c = Lower(a[k]);
      if (c == 'm') {
        out.move = true;
      } else if (c == 'z') {
        out.comment = true;
      } else if (c != 'a') {  // /a, add, is what this archiver always does
        error = "Unknown option: " + a;
        return false;
      }
    }
  }
  if (i == args.size()) {
    error = "No ZIP file name given";
    return false;
  }
  out.archive = args[i++];
  if (!HasExtension(out.archive)) out.archive += ".ZIP";
  for (; i < args.size(); ++i) out.files.push_back(args[i]);
  return true;
}
