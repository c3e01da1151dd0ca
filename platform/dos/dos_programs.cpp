// Which host files are programs the host can start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

bool EndsWithCom(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = DosUpperText(slash == std::string::npos ? path : path.substr(slash + 1));
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".COM") == 0;
}

}  // namespace

bool DosIsHostExecutable(const std::string& hostPath) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (access(hostPath.c_str(), X_OK) != 0) return false;
  if (EndsWithCom(hostPath)) return false;  // a DOS program, whatever its bits say
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // execute-only: the host decides
  char magic[2] = {0, 0};
  ssize_t n;
  do {
    n = read(fd, magic, 2);
  } while (n < 0 && errno == EINTR);
  close(fd);
  bool dosBinary = n == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
  return !dosBinary;
}
