/*
 * Repeats the running gtest case as uid 65534 and folds the child's outcome into the calling test.
 * A root caller makes a scratch directory for that uid; a forked child gives up its privileges and
 * executes this same binary, filtered to the one test, while the parent drains a pipe, reaps the
 * child and removes the scratch. In the child the same call finds a nonzero effective uid and
 * returns false, which ends the recursion and lets the test body run. Programs below a closed
 * build directory are redirected to a copy under /tmp, kept until exit once made.
 */
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"

extern char** environ;

namespace kxtest {
namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// A directory nobody may write in, below /tmp (which every user reaches) rather than below a
// TMPDIR that may be root's alone.
std::string ScratchForNobody() {
  char tmpl[] = "/tmp/kxtest-nobody.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return {};
  if (chown(tmpl, Nobody, NoGroup) != 0 || chmod(tmpl, 0700) != 0) {
    rmdir(tmpl);
    return {};
  }
  return tmpl;
}

void RemoveTree(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/rm", "rm", "-rf", dir.c_str(), static_cast<char*>(nullptr));
    // _exit skips the inherited atexit handlers, one of which may call RemoveTree itself.
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

// Whether others may pass through every directory above path.
bool OthersReach(const std::string& path) {
  // For /a/b/c this checks /a/b, then /a, and stops at the leading slash; the path itself is not
  // tested.
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    struct stat st {};
    if (stat(path.substr(0, slash).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

std::string CopiedPrograms() {
  static std::string copy;
  if (!copy.empty()) return copy;
  char tmpl[] = "/tmp/kxtest-programs.XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chmod(tmpl, 0755) != 0) return {};
  std::string build = BuildDir();
  std::string script = "mkdir -p '" + std::string(tmpl) + "/bin' '" + tmpl + "/libexec' && cp -p '" + build +
                       "/bin/kxsetup' '" + build + "/bin/kxlbr' '" + tmpl + "/bin/' && cp -rp '" + build +
                       "/libexec/kxsetup' '" + tmpl + "/libexec/' && chmod -R go+rX '" + tmpl + "'";
  if (std::system(script.c_str()) != 0) return {};
  copy = tmpl;
  std::atexit([] { RemoveTree(copy); });
  return copy;
}

}  // namespace

std::string ProgramForNobody(const std::string& path) {
  if (OthersReach(path)) return path;
  std::string build = BuildDir();
  // Comparing the slash too keeps /x/build2 from passing as part of /x/build.
  if (path.compare(0, build.size() + 1, build + "/") != 0) return path;
  std::string copy = CopiedPrograms();
  return copy.empty() ? path : copy + path.substr(build.size());
}

bool RerunUnprivileged() {
  if (geteuid() != 0) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string scratch = ScratchForNobody();
  if (scratch.empty()) {
    ADD_FAILURE() << "no scratch directory for nobody below /tmp: " << std::strerror(errno);
    return true;
  }
  // Not close-on-exec: the kernel runs the program from this descriptor.
  int exe = open("/proc/self/exe", O_RDONLY);
  int out[2];
  if (exe < 0 || pipe(out) != 0) {
    ADD_FAILURE() << "cannot start the test again: " << std::strerror(errno);
    if (exe >= 0) close(exe);
    RemoveTree(scratch);
    return true;
  }
  std::string tmpdir = "TMPDIR=" + scratch;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // gtest reads its GTEST_ variables as settings, so the outer run's would otherwise steer the
    // child.
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
  }
  env.push_back(tmpdir.data());
  env.push_back(nullptr);
  char name[] = "unprivileged-test";
  char* argv[] = {name, filter.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    // The uid goes last because giving it up takes away the right to change groups.
    if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0 ||
        chdir(scratch.c_str()) != 0) {
      _exit(126);
    }
    fexecve(exe, argv, env.data());
    _exit(127);
  }
  // With this end left open the read loop would never see end of file.
  close(out[1]);
  close(exe);
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  RemoveTree(scratch);
  // Exit status 0 is not proof enough, since a skipped test gives it too; hence the checks on the
  // output.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test as nobody (uid " << Nobody << ") failed:\n"
      << output;
  // It must have run there, not been skipped again.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
  return true;
}

}  // namespace kxtest
