// Which host files are programs the host can start.
#include "platform/host/host_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool EndsWithCom(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == ".COM";
}

}  // namespace

bool IsHostExecutable(const std::string& hostPath) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || access(hostPath.c_str(), X_OK) != 0) {
    errno = 0;
    return false;
  }
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errno = 0;
    return true;  // execute-only: the host decides
  }
  char magic[4] = {0, 0, 0, 0};
  ssize_t n;
  do {
    n = read(fd, magic, 4);
  } while (n < 0 && errno == EINTR);
  close(fd);
  errno = 0;
  bool dosBinary = n >= 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
  if (dosBinary) return false;
  // A DOS .COM image has no header of its own (and the DOS layer gives new programs the
  // execute bit): under that name only a host format counts, a script or an ELF binary.
  if (EndsWithCom(hostPath)) {
    bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
    bool elf = n == 4 && magic[0] == '\x7F' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    return script || elf;
  }
  return true;
}
