// Signals from outside, at every kind of wait of an interactive run on a pseudo-terminal: the
// menu, the picker, the owner name input, the problem screen and a running board program.
// SIGTERM and SIGHUP end the program with the signal, SIGINT is Ctrl-Break; either way the
// terminal is left as it was found and no temporary or work file stays behind. SIGTSTP stops
// the program with the terminal given back, SIGCONT repaints; a crash restores the terminal
// before the process dies. An unattended scan ended by a signal removes its work file too.
//
// kxsetup runs under a minimal job-control shell of the test's own: a session leader that
// owns the pty and waits, with kxsetup as the foreground process group, as an interactive
// shell would start it (so that SIGTSTP really stops it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::PathExists;
using kxtest::Snapshot;
using kxtest::TempDir;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* EnterAlternate = "\x1b[?1049h";
constexpr const char* LeaveAlternate = "\x1b[?1049l";
constexpr const char* ShowCursor = "\x1b[?25h";

// Temporaries of whole-file writes, the drive table's work file outside SUPP, the archiver's
// comment file: none may stay after a run.
std::vector<std::string> LeftBehind(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string parent = it->path().parent_path().filename().string();
    if (name.rfind(".kx", 0) == 0 || name == "CMT.@@@" || (name == "KXDRIVE.TBL" && parent != "SUPP")) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

// The run's settings on a terminal of a kind that every test here knows.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set) {
  kxtest::Env env(set.begin(), set.end());
  env["TERM"] = "xterm-256color";
  return kxtest::RunEnvironment(env);
}

// The state letter of a process in /proc ('T' stopped, 'Z' a zombie); 0 when there is none.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Whether a process sleeps in poll(), as kxsetup does while it waits for a key.
bool BlockedInPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string wchan;
  std::getline(in, wchan);
  return wchan.find("poll") != std::string::npos && ProcessState(pid) == 'S';
}

bool Gone(pid_t pid) {
  char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// An interactive kxsetup on a pty of 80 x 50 under the little shell.
struct PtyRun {
  int master = -1, slave = -1;
  pid_t shell = -1, program = -1;
  int statusPipe = -1;
  std::string output;
  termios found{};
  std::string snaps;
  int status = -1;  // kxsetup's wait status once it has ended

  ~PtyRun() {
    if (program > 0 && status == -1) kill(program, SIGKILL);
    if (shell > 0) waitpid(shell, nullptr, 0);
    for (int fd : {master, slave, statusPipe}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& cwd, const std::string& snapDir) {
    snaps = snapDir;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 50;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    tcgetattr(slave, &found);
    int toTest[2], go[2];
    if (pipe(toTest) != 0 || pipe(go) != 0) return false;
    std::vector<std::string> envStrings = EnvironmentWith(env);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {kxtest::KxsetupBinary()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    shell = fork();
    if (shell == 0) {
      close(master);
      close(toTest[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      signal(SIGTTOU, SIG_IGN);
      pid_t child = fork();
      if (child == 0) {
        setpgid(0, 0);
        char c;
        close(go[1]);
        if (read(go[0], &c, 1) != 1) _exit(120);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        signal(SIGTTOU, SIG_DFL);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);  // the crash case leaves no core file
        if (chdir(cwd.c_str()) != 0) _exit(121);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      setpgid(child, child);
      tcsetpgrp(slave, child);
      if (write(go[1], "g", 1) != 1) _exit(122);
      if (write(toTest[1], &child, sizeof child) != sizeof child) _exit(123);
      int st = 0;
      while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
      }
      if (write(toTest[1], &st, sizeof st) != sizeof st) _exit(124);
      _exit(0);
    }
    close(go[0]);
    close(go[1]);
    close(toTest[1]);
    statusPipe = toTest[0];
    return read(statusPipe, &program, sizeof program) == sizeof program;
  }

  // Takes what the terminal received; true once kxsetup has ended.
  bool Pump(int ms) {
    pollfd p[2] = {{master, POLLIN, 0}, {statusPipe, POLLIN, 0}};
    if (poll(p, 2, ms) > 0) {
      if (p[0].revents & POLLIN) {
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      }
      if ((p[1].revents & (POLLIN | POLLHUP)) && status == -1) {
        int st = 0;
        if (read(statusPipe, &st, sizeof st) == sizeof st) status = st;
      }
    }
    return status != -1;
  }

  bool Until(const std::function<bool()>& done, int seconds = 20) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      Pump(10);
    }
    return done();
  }

  // A snapshot newer than the given count that shows a text.
  bool SnapshotShows(const std::string& text, std::size_t after = 0) {
    std::vector<Snapshot> shots = kxtest::ReadSnapshots(snaps);
    for (std::size_t i = after; i < shots.size(); ++i) {
      for (int row = 1; row <= 50; ++row) {
        if (shots[i].Row(row).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
  std::size_t Snapshots() { return kxtest::ReadSnapshots(snaps).size(); }
  bool WaitForScreen(const std::string& text, std::size_t after = 0) {
    return Until([&] { return SnapshotShows(text, after); });
  }

  void Type(const std::string& keys) {
    ssize_t w = write(master, keys.data(), keys.size());
    (void)w;
  }
  bool WaitForEnd(int seconds = 20) {
    bool ended = Until([&] { return status != -1; }, seconds);
    // The last bytes can trail the status.
    for (int i = 0; i < 5; ++i) Pump(10);
    return ended;
  }
  // The terminal's state after the end: what kxsetup found.
  void ExpectTerminalSane(const std::string& label) {
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(now.c_lflag & ICANON) << label << ": not in cooked mode";
    EXPECT_TRUE(now.c_lflag & ECHO) << label << ": echo off";
    EXPECT_EQ(now.c_lflag, found.c_lflag) << label;
    EXPECT_EQ(now.c_iflag, found.c_iflag) << label;
    EXPECT_EQ(now.c_oflag, found.c_oflag) << label;
    std::size_t entered = output.rfind(EnterAlternate);
    ASSERT_NE(entered, std::string::npos) << label << ": never drew";
    EXPECT_NE(output.find(LeaveAlternate, entered), std::string::npos)
        << label << ": still on the alternate screen";
    EXPECT_NE(output.find(ShowCursor, entered), std::string::npos) << label << ": cursor left hidden";
  }
};

// The machine of a run: drive C on a temporary directory holding the home C:\BBS with a small
// tree, the board program that waits, and an empty work directory C:\WORK.
struct BoardMachine : kxtest::Machine {
  BoardMachine() : kxtest::Machine("C") {
    for (const char* d : {"BBS/ULS", "BBS/DLS", "BBS/SUPP", "FILES/ONE", "FILES/TWO"})
      kxtest::MakeDir(c + "/" + d);
    snapshots = root + "/snaps";
    kxtest::MakeDir(snapshots);
    // A board that sits out a hangup, so that only a signal passed on to it ends it early.
    kxtest::WriteFile(
        c + "/BBS/KX.EXE",
        "#!/bin/sh\ntrap '' HUP\necho $$ > STARTED.TMP\nmv STARTED.TMP STARTED\nexec sleep 30\n");
    chmod((c + "/BBS/KX.EXE").c_str(), 0755);
  }
  std::map<std::string, std::string> PtyEnv() const {
    return {
        {"KXSETUP_DRIVES", *env.at("KXSETUP_DRIVES")}, {"KXSETUP_SNAPSHOTS", snapshots}, {"KX!", "C:\\BBS"}};
  }
};

enum class Wait { Menu, Picker, NameInput, ProblemScreen, RunningChild };

const char* WaitName(Wait w) {
  switch (w) {
    case Wait::Menu: return "Menu";
    case Wait::Picker: return "Picker";
    case Wait::NameInput: return "NameInput";
    case Wait::ProblemScreen: return "ProblemScreen";
    case Wait::RunningChild: return "RunningChild";
  }
  return "?";
}

// Starts kxsetup and brings it to the wait; false with a message when it did not get there.
::testing::AssertionResult BringTo(Wait w, BoardMachine& m, PtyRun& run) {
  auto fail = [&](const char* what) {
    return ::testing::AssertionFailure()
           << what << "\n"
           << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
  };
  std::string work = m.c + "/WORK", home = m.c + "/BBS";
  switch (w) {
    case Wait::Menu:
      if (!run.Start({}, m.PtyEnv(), work, m.snapshots)) return fail("cannot start");
      if (!run.WaitForScreen("Quit to DOS")) return fail("no menu");
      break;
    case Wait::Picker:
      if (!run.Start({"B"}, m.PtyEnv(), home, m.snapshots)) return fail("cannot start");
      if (!run.WaitForScreen("Strike a key when ready")) return fail("no help panel");
      run.Type("\r");
      if (!run.WaitForScreen("Building Kravix! Drive Configuration Table From C")) return fail("no picker");
      if (!PathExists(home + "/KXDRIVE.TBL")) return fail("no work file while the picker waits");
      break;
    case Wait::NameInput:
      if (!run.Start({"A"}, m.PtyEnv(), work, m.snapshots)) return fail("cannot start");
      if (!run.WaitForScreen("Install Kravix! Zumek (Y/n)")) return fail("no first question");
      run.Type("y");
      if (!run.WaitForScreen("Please enter your name (20 characters maximum).")) return fail("no name input");
      run.Type("Jane");
      break;
    case Wait::ProblemScreen:
      // The work directory holds no library.
      if (!run.Start({"A"}, m.PtyEnv(), work, m.snapshots)) return fail("cannot start");
      if (!run.WaitForScreen("Install Kravix! Zumek (Y/n)")) return fail("no first question");
      run.Type("y");
      if (!run.WaitForScreen("Please enter your name (20 characters maximum).")) return fail("no name input");
      run.Type("Jane\r\r");
      if (!run.WaitForScreen("(Y/n or Q = Quit)")) return fail("no final question");
      run.Type("y");
      if (!run.WaitForScreen(" Sorry, cannot find the library file, ZUMEK.LBR! (5)"))
        return fail("no problem screen");
      break;
    case Wait::RunningChild:
      if (!run.Start({"B"}, m.PtyEnv(), home, m.snapshots)) return fail("cannot start");
      if (!run.WaitForScreen("Strike a key when ready")) return fail("no help panel");
      run.Type("\r");
      if (!run.WaitForScreen("Building Kravix! Drive Configuration Table From C")) return fail("no picker");
      run.Type("q");
      if (!run.Until([&] { return PathExists(home + "/STARTED"); })) return fail("the board never started");
      break;
  }
  return ::testing::AssertionSuccess();
}

struct SignalCase {
  Wait wait;
  int sig;
};

void PrintTo(const SignalCase& k, std::ostream* os) { *os << WaitName(k.wait) << " " << sigabbrev_np(k.sig); }

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  return std::string(WaitName(info.param.wait)) + "_" + sigabbrev_np(info.param.sig);
}

class SignalAtWait : public ::testing::TestWithParam<SignalCase> {};

}  // namespace

TEST_P(SignalAtWait, LeavesTheTerminalSaneAndNoTemporaryFile) {
  const SignalCase& k = GetParam();
  BoardMachine m;
  PtyRun run;
  ASSERT_TRUE(BringTo(k.wait, m, run));
  std::size_t before = run.Snapshots();
  if (k.sig == SIGINT && k.wait == Wait::RunningChild) {
    // Ctrl-C while the board runs is the board's: the terminal sends it to the foreground
    // group, the board ends and the setup comes back to its menu.
    kill(-run.program, SIGINT);
    ASSERT_TRUE(run.WaitForScreen("Quit to DOS", before)) << run.output.substr(run.output.size() - 500);
    run.Type("d");
    ASSERT_TRUE(run.WaitForEnd());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
  } else {
    kill(run.program, k.sig);
    ASSERT_TRUE(run.WaitForEnd()) << "still running after the signal";
    if (k.sig == SIGINT) {
      ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
      EXPECT_EQ(WEXITSTATUS(run.status), 255);
      EXPECT_NE(run.output.find("^C"), std::string::npos);
    } else {
      ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
      EXPECT_EQ(WTERMSIG(run.status), k.sig);
    }
  }
  run.ExpectTerminalSane(WaitName(k.wait));
  EXPECT_EQ(LeftBehind(m.t.path), std::vector<std::string>{});
  if (k.wait == Wait::RunningChild) {
    pid_t board = std::stoi(kxtest::ReadFile(m.c + "/BBS/STARTED"));
    // SIGTERM is passed on to the board, which would otherwise stay on the terminal without us.
    if (k.sig == SIGTERM) {
      EXPECT_TRUE(run.Until([&] { return Gone(board); }, 5)) << "the board outlived the setup";
    }
    if (!Gone(board)) kill(board, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SignalAtWait,
    ::testing::Values(SignalCase{Wait::Menu, SIGTERM}, SignalCase{Wait::Menu, SIGHUP},
                      SignalCase{Wait::Menu, SIGINT}, SignalCase{Wait::Picker, SIGTERM},
                      SignalCase{Wait::Picker, SIGHUP}, SignalCase{Wait::Picker, SIGINT},
                      SignalCase{Wait::NameInput, SIGTERM}, SignalCase{Wait::NameInput, SIGHUP},
                      SignalCase{Wait::NameInput, SIGINT}, SignalCase{Wait::ProblemScreen, SIGTERM},
                      SignalCase{Wait::ProblemScreen, SIGHUP}, SignalCase{Wait::ProblemScreen, SIGINT},
                      SignalCase{Wait::RunningChild, SIGTERM}, SignalCase{Wait::RunningChild, SIGHUP},
                      SignalCase{Wait::RunningChild, SIGINT}),
    CaseName);

namespace {
class StopAndGoOn : public ::testing::TestWithParam<Wait> {};
class CrashAt : public ::testing::TestWithParam<Wait> {};
void PrintTo(Wait w, std::ostream* os) { *os << WaitName(w); }
std::string WaitCaseName(const ::testing::TestParamInfo<Wait>& info) { return WaitName(info.param); }
}  // namespace

// SIGTSTP gives the terminal back and stops; SIGCONT takes it again and repaints the whole
// screen, and the program goes on where it was.
TEST_P(StopAndGoOn, SuspendsAndResumesWithARepaint) {
  BoardMachine m;
  PtyRun run;
  ASSERT_TRUE(BringTo(GetParam(), m, run));
  // Stopped inside the wait for a key (a stop while the screen is being drawn is another case).
  ASSERT_TRUE(run.Until([&] { return BlockedInPoll(run.program); }));
  std::size_t mark = run.output.size();
  kill(run.program, SIGTSTP);
  ASSERT_TRUE(run.Until([&] { return ProcessState(run.program) == 'T'; })) << "not stopped";
  run.Until([&] { return run.output.find(ShowCursor, mark) != std::string::npos; }, 2);
  termios stopped{};
  ASSERT_EQ(tcgetattr(run.slave, &stopped), 0);
  EXPECT_TRUE((stopped.c_lflag & ICANON) && (stopped.c_lflag & ECHO)) << "the terminal was not given back";
  EXPECT_NE(run.output.find(LeaveAlternate, mark), std::string::npos);
  EXPECT_NE(run.output.find(ShowCursor, mark), std::string::npos);

  mark = run.output.size();
  kill(run.program, SIGCONT);
  const std::string again = GetParam() == Wait::Menu ? "Quit to DOS" : "DLPath";
  ASSERT_TRUE(run.Until([&] { return run.output.find(again, mark) != std::string::npos; }))
      << "no repaint after SIGCONT";
  EXPECT_NE(run.output.find(EnterAlternate, mark), std::string::npos);
  termios resumed{};
  ASSERT_EQ(tcgetattr(run.slave, &resumed), 0);
  EXPECT_FALSE(resumed.c_lflag & ICANON) << "not back in raw mode";

  // Still taking keys: leave the way each wait is left.
  run.Type(GetParam() == Wait::Menu ? "d" : "q");
  if (GetParam() == Wait::Picker) {
    ASSERT_TRUE(run.Until([&] { return PathExists(m.c + "/BBS/STARTED"); })) << "the build did not go on";
    kill(run.program, SIGTERM);
  }
  ASSERT_TRUE(run.WaitForEnd());
  run.ExpectTerminalSane("after the stop");
  EXPECT_EQ(LeftBehind(m.t.path), std::vector<std::string>{});
  if (GetParam() == Wait::Picker) {
    EXPECT_TRUE(PathExists(m.c + "/BBS/SUPP/KXDRIVE.TBL"));
    pid_t board = std::stoi(kxtest::ReadFile(m.c + "/BBS/STARTED"));
    if (!run.Until([&] { return Gone(board); }, 5)) kill(board, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, StopAndGoOn, ::testing::Values(Wait::Menu, Wait::Picker), WaitCaseName);

// A crash (here a SIGSEGV from outside) restores the terminal, removes the work file, and the
// process still dies of it.
TEST_P(CrashAt, RestoresTheTerminalBeforeDying) {
  BoardMachine m;
  PtyRun run;
  ASSERT_TRUE(BringTo(GetParam(), m, run));
  kill(run.program, SIGSEGV);
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  run.ExpectTerminalSane("crash");
  EXPECT_EQ(LeftBehind(m.t.path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Waits, CrashAt, ::testing::Values(Wait::Menu, Wait::Picker), WaitCaseName);

// However the setup ends (SIGKILL, which it cannot see, or a hangup the program sits out), the
// program it started ends too: it gets SIGTERM and cleans up after itself.
TEST(OutsideCommand, EndsWithTheSetupWhateverEndsIt) {
  for (int sig : {SIGKILL, SIGHUP}) {
    BoardMachine m;
    kxtest::WriteFile(m.c + "/BBS/KX.EXE",
                      "#!/bin/sh\ntrap '' HUP\ntrap 'echo cleaned > CLEANED; exit 0' TERM\n"
                      "echo $$ > STARTED.TMP\nmv STARTED.TMP STARTED\nsleep 30 &\nwait $!\n");
    PtyRun run;
    ASSERT_TRUE(BringTo(Wait::RunningChild, m, run));
    pid_t board = std::stoi(kxtest::ReadFile(m.c + "/BBS/STARTED"));
    kill(run.program, sig);
    ASSERT_TRUE(run.WaitForEnd()) << sigabbrev_np(sig);
    EXPECT_TRUE(run.Until([&] { return Gone(board); }, 5))
        << sigabbrev_np(sig) << ": the board outlived the setup";
    EXPECT_TRUE(run.Until([&] { return PathExists(m.c + "/BBS/CLEANED"); }, 5))
        << sigabbrev_np(sig) << ": the board was not given its own way out";
    if (!Gone(board)) kill(board, SIGKILL);
  }
}

namespace {

// 10 directories on the root, each with 300 below it: a scan that takes a while.
void MakeWideTree(const std::string& root) {
  for (int top = 0; top < 10; ++top) {
    std::string dir = root + "/T" + std::to_string(top);
    mkdir(dir.c_str(), 0755);
    for (int sub = 0; sub < 300; ++sub) mkdir((dir + "/S" + std::to_string(sub)).c_str(), 0755);
  }
}

}  // namespace

// An unattended build ended by a signal in the middle of its scan: the work file goes; SIGINT
// is Ctrl-Break at the next key read or console output.
TEST(SignalUnattended, DuringTheScanTheWorkFileGoes) {
  TempDir t;
  std::string c = t / "c";
  kxtest::MakeDir(c + "/BBS/SUPP");
  MakeWideTree(c);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    std::string work = c + "/BBS/KXDRIVE.TBL";
    std::vector<std::string> env =
        EnvironmentWith({{"KXSETUP_DRIVES", "C=" + c}, {"KXSETUP_KEYS", "Enter q"}, {"KX!", "C:\\BBS"}});
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = kxtest::KxsetupBinary(), arg = "BX";
    char* argv[] = {binary.data(), arg.data(), nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      dup2(out[1], 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      close(out[0]);
      if (chdir((c + "/BBS").c_str()) != 0) _exit(121);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(out[1]);
    auto end = Clock::now() + std::chrono::seconds(20);
    struct stat st {};
    while (Clock::now() < end && !(stat(work.c_str(), &st) == 0 && st.st_size > 34 * 100)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(st.st_size, 34 * 100) << "the scan never got going";
    kill(pid, sig);
    std::string printed;
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
      printed.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (sig == SIGINT) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 255);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      // The final screen's rows: the scan's log in its frame.
      EXPECT_NE(printed.find("Building Kravix! Drive Configuration Table From C"), std::string::npos)
          << printed;
    }
    EXPECT_FALSE(PathExists(work)) << "the work file stayed";
    EXPECT_EQ(LeftBehind(t.path), std::vector<std::string>{});
  }
}

// The other way out of an interactive run, an unchecked failure: here the install onto a drive
// letter that is not there. The terminal is restored and the error stays in view below.
TEST(WayOut, RuntimeErrorLeavesTheTerminalSaneWithTheErrorInView) {
  BoardMachine m;
  kxtest::WriteFile(m.c + "/WORK/ZUMEK.LBR", std::string(45, '\0'));
  PtyRun run;
  ASSERT_TRUE(run.Start({"A"}, m.PtyEnv(), m.c + "/WORK", m.snapshots));
  ASSERT_TRUE(run.WaitForScreen("Install Kravix! Zumek (Y/n)"));
  run.Type("y");
  ASSERT_TRUE(run.WaitForScreen("Please enter your name (20 characters maximum)."));
  run.Type("Jane\rg");
  ASSERT_TRUE(run.WaitForScreen("(Y/n or Q = Quit)"));
  run.Type("y");
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 15);
  run.ExpectTerminalSane("run-time error");
  std::size_t left = run.output.rfind(LeaveAlternate);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(run.output.find("Runtime error 15", left), std::string::npos) << "not in view after the end";
}

namespace {

// What the terminal shows after the program has left the alternate screen, without the
// control sequences of the leaving and the carriage returns of the line ends.
std::string PrintedAfterLeaving(const std::string& output) {
  std::size_t left = output.rfind(LeaveAlternate);
  if (left == std::string::npos) return "(never left the alternate screen)";
  std::string text;
  for (std::size_t i = left; i < output.size(); ++i) {
    char c = output[i];
    if (c == '\x1b') {
      std::size_t j = i + 1;
      if (j < output.size() && output[j] == '[') {
        ++j;
        while (j < output.size() && !(output[j] >= 0x40 && output[j] <= 0x7E)) ++j;
      }
      i = j;
      continue;
    }
    if (c != '\r') text += c;
  }
  return text;
}

// The final snapshot's non-blank rows, right-trimmed, each with a line end.
std::string FinalRows(const Snapshot& s) {
  std::string rows;
  for (int row = 1; row <= 50; ++row) {
    std::string r = s.Row(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    if (!r.empty()) rows += r + "\n";
  }
  return rows;
}

enum class Ending { RuntimeError, CtrlBreak, EgaQuit };

class PrintedRows : public ::testing::TestWithParam<Ending> {};

}  // namespace

// The rows printed on the way out are the final screen's, and a closing line stands on a row
// of its own: never glued onto what the screen showed at the cursor.
TEST_P(PrintedRows, AreTheFinalScreensWithTheClosingLineOnARowOfItsOwn) {
  BoardMachine m;
  PtyRun run;
  std::map<std::string, std::string> env = m.PtyEnv();
  std::string closing;
  int code = 0;
  switch (GetParam()) {
    case Ending::RuntimeError:
      // The protocol file into a home without SUPP: the menu's frame is under the cursor.
      env["KX!"] = "C:\\WORK";
      ASSERT_TRUE(run.Start({}, env, m.c + "/WORK", m.snapshots));
      ASSERT_TRUE(run.WaitForScreen("Quit to DOS"));
      run.Type("c");
      closing = "Runtime error 3: path not found.";
      code = 3;
      break;
    case Ending::CtrlBreak:
      // At the picker, whose status line holds the cursor half-way along.
      ASSERT_TRUE(run.Start({"B"}, env, m.c + "/BBS", m.snapshots));
      ASSERT_TRUE(run.WaitForScreen("Strike a key when ready"));
      run.Type("\r");
      ASSERT_TRUE(run.WaitForScreen("Building Kravix! Drive Configuration Table From C"));
      run.Type("\x03");
      closing = "^C";
      code = 255;
      break;
    case Ending::EgaQuit:
      env["KXSETUP_ADAPTER"] = "ega";
      ASSERT_TRUE(run.Start({}, env, m.c + "/WORK", m.snapshots));
      ASSERT_TRUE(run.WaitForScreen("Quit to DOS"));
      run.Type("d");
      closing = " Thankyou for your support of my work... Keep the Faith!   Rensik";
      break;
  }
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), code);
  run.ExpectTerminalSane("printed rows");
  Snapshot final = kxtest::ReadSnapshot(m.snapshots + "/final.json");
  std::string printed = PrintedAfterLeaving(run.output);
  EXPECT_EQ(printed, FinalRows(final));
  EXPECT_NE(("\n" + printed).find("\n" + closing + "\n"), std::string::npos) << printed;
  if (GetParam() != Ending::EgaQuit) {
    // The closing line's row holds nothing else, and no other row holds it.
    int rowsWithIt = 0;
    for (int row = 1; row <= 50; ++row) {
      if (final.Row(row).find(closing) == std::string::npos) continue;
      ++rowsWithIt;
      EXPECT_EQ(final.Row(row), closing + std::string(80 - closing.size(), ' ')) << row;
      EXPECT_EQ(final.cursorRow, row + 1);
      EXPECT_EQ(final.cursorCol, 1);
    }
    EXPECT_EQ(rowsWithIt, 1) << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(WayOut, PrintedRows,
                         ::testing::Values(Ending::RuntimeError, Ending::CtrlBreak, Ending::EgaQuit),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           switch (info.param) {
                             case Ending::RuntimeError: return std::string("RuntimeError");
                             case Ending::CtrlBreak: return std::string("CtrlBreak");
                             case Ending::EgaQuit: return std::string("EgaQuit");
                           }
                           return std::string("?");
                         });
