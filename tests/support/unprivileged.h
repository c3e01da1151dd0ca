// Tests that need a user who cannot write a read-only file: as root, the test runs again in a
// child process of the same test program under the unprivileged user nobody (uid and gid
// 65534), so that a root CI machine runs it too instead of skipping it.
#pragma once

#include <string>

namespace kxtest {

// Call first in such a test: false when this process is not root (go on with the test here);
// true when the test was run as nobody in a child, whose result this test then reports (return
// at once). The child runs from a scratch directory of its own as its TMPDIR, reached through
// /tmp, and the program is started from the open file, so the build directory need not be
// reachable by nobody.
bool RerunUnprivileged();

// A program of the build (bin/ or libexec/kxsetup/) as the user nobody can start it: the path
// itself when every directory above it lets others through, else the same program in a copy
// of the build's programs below /tmp (made once, bin/ and libexec/ side by side so that
// kxsetup finds its bundled programs), for the tests that run programs through setpriv.
std::string ProgramForNobody(const std::string& path);

}  // namespace kxtest
