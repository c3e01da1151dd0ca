// The picker's time per key. Each key is timed from the moment the keyboard hands it over to
// the moment the picker has acted on it and asks for the next one: the records read, the rows
// drawn and, with the presenter, the changed cells sent to the terminal all fall in that time.
// The moment a key is handed over is taken by wrapping KeyboardRead at link time (the bench's
// CMake block names it), so the picker, the console and the keyboard are the real ones.
//
// On the real kxsetup the time is from the key written to the pty to the last byte of the
// answer, so it includes the pty and the scheduling of two processes.
#include "picker_time.h"

#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "builder_pty.h"
#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/path_picker.h"
#include "drivetable/scan_list.h"
#include "drivetable/tree_scanner.h"
#include "drivetable_tree.h"
#include "platform/dos/bios_keyboard.h"
#include "platform/runtime/console.h"
#include "platform/runtime/display_updates.h"
#include "platform/runtime/platform_start.h"
#include "platform/terminal/presenter.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One key handed over: when, the list's top entry before the key acted, bytes sent so far.
struct Handover {
  std::int64_t ns;
  std::int32_t top;
  std::uint64_t bytes;
};

std::vector<Handover> Handovers;
bool Recording = false;

}  // namespace

// The linker sends the console's calls of KeyboardRead here (--wrap); the __real_ name is the
// keyboard's own function.
extern "C" KeyWord __real__Z12KeyboardReadv();
extern "C" KeyWord __wrap__Z12KeyboardReadv() {
  KeyWord k = __real__Z12KeyboardReadv();
  if (Recording) Handovers.push_back({NowNs(), PickerView.TopEntry, PresenterBytesSent()});
  return k;
}

namespace {

enum Group { InPage, Scrolling, Mark, PageKey, DefaultKey, Groups };
const char* const GroupNames[Groups] = {"moves within the page", "moves scrolling the list",
                                        "M (mark, then move)", "page keys (whole list redrawn)",
                                        "U and D (default paths)"};

struct Spread {
  std::size_t n = 0;
  double mean = 0, median = 0, p99 = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
  Spread s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  s.median = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1,
                     static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1)];
  s.max = v.back();
  return s;
}

// The in-process key script: the words of the script, Q last.
std::vector<std::string> InProcessKeys(int moves) {
  std::vector<std::string> keys;
  auto add = [&](const char* word, int n) {
    for (int i = 0; i < n; ++i) keys.emplace_back(word);
  };
  add("down", moves);
  add("pgdn", 20);
  add("pgup", 10);
  add("end", 1);
  add("up", 200);
  add("home", 1);
  add("m", 100);  // the marks stay within the 120 the picker lets one leave with
  add("u", 1);
  add("d", 1);
  add("down", 60);
  add("q", 1);
  return keys;
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) s += k + " ";
  return s;
}

struct KeyTimes {
  std::vector<double> ms[Groups];
  std::vector<double> bytes[Groups];
  std::vector<double> all;
  double wallMs = 0;
  std::size_t keys = 0;
  bool complete = false;
};

// One run of the real picker over the work file; the key script must hold `keys` next.
KeyTimes RunPicker(const std::vector<std::string>& keys) {
  KeyTimes t;
  Handovers.clear();
  Handovers.reserve(keys.size() + 1);
  ScanListReopen();
  auto start = Clock::now();
  Recording = true;
  PickPaths();
  Recording = false;
  DisplayUpdateNow();  // what Q left behind is not a key's answer
  t.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  t.keys = keys.size();
  t.complete = Handovers.size() == keys.size();
  // Key i ends where key i + 1 is handed over; Q, the last, ends the picker and is left out.
  for (std::size_t i = 0; t.complete && i + 1 < Handovers.size(); ++i) {
    const std::string& k = keys[i];
    Group g = k == "m"                     ? Mark
              : (k == "u" || k == "d")     ? DefaultKey
              : (k == "up" || k == "down") ? (Handovers[i + 1].top != Handovers[i].top ? Scrolling : InPage)
                                           : PageKey;
    double ms = static_cast<double>(Handovers[i + 1].ns - Handovers[i].ns) / 1e6;
    t.ms[g].push_back(ms);
    t.bytes[g].push_back(static_cast<double>(Handovers[i + 1].bytes - Handovers[i].bytes));
    t.all.push_back(ms);
  }
  return t;
}

void PrintSpread(const char* mode, const char* what, const Spread& s) {
  std::printf("  [%s] %s (%zu): mean %.4f ms, median %.4f ms, p99 %.4f ms, max %.3f ms\n", mode, what, s.n,
              s.mean, s.median, s.p99, s.max);
}

// Prints the groups; returns the mean per key over all keys.
double Report(const char* mode, const KeyTimes& t, bool withBytes) {
  Spread all = SpreadOf(t.all);
  PrintSpread(mode, "all keys", all);
  for (int g = 0; g < Groups; ++g) {
    if (t.ms[g].empty()) continue;
    PrintSpread(mode, GroupNames[g], SpreadOf(t.ms[g]));
    if (withBytes) {
      Spread b = SpreadOf(t.bytes[g]);
      std::printf("  [%s] %s: bytes to the terminal per key mean %.1f, max %.0f\n", mode, GroupNames[g],
                  b.mean, b.max);
    }
  }
  std::vector<double> moves = t.ms[InPage];
  moves.insert(moves.end(), t.ms[Scrolling].begin(), t.ms[Scrolling].end());
  double move = SpreadOf(moves).median, page = SpreadOf(t.ms[PageKey]).median;
  std::printf(
      "  [%s] median of a move %.4f ms against a page key (the whole list redrawn) %.4f ms: ratio %.2f\n",
      mode, move, page, page > 0 ? move / page : 0);
  if (t.wallMs > 0) {
    std::printf("  [%s] wall time of the whole picker run / keys: %.4f ms\n", mode,
                t.wallMs / static_cast<double>(t.keys));
  }
  return all.mean;
}

// The pseudo-terminal the in-process presenter writes to, read on a thread of its own.
struct PtyReader {
  int master = -1, slave = -1;
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::int64_t> lastByteNs{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  bool Open() {
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    thread = std::thread([this] {
      char buf[65536];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) continue;
        received += static_cast<std::uint64_t>(n);
        lastByteNs = NowNs();
      }
    });
    return true;
  }
  // Until nothing has arrived for ms, counted from the call at the earliest: what was just
  // written may not have reached the reading thread yet.
  void WaitQuiet(int ms) {
    std::int64_t quiet = static_cast<std::int64_t>(ms) * 1'000'000, from = NowNs();
    while (NowNs() - std::max<std::int64_t>(lastByteNs, from) < quiet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Close() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// The real kxsetup over the same tree on a pty: each key from the write to the last byte of
// the answer (the answer ends when the terminal has been quiet for QuietMs).
constexpr int QuietMs = 40;

struct PtyKey {
  const char* bytes;
  Group group;
};

std::vector<PtyKey> PtyKeys() {
  std::vector<PtyKey> keys;
  auto add = [&](const char* bytes, Group g, int n) {
    for (int i = 0; i < n; ++i) keys.push_back({bytes, g});
  };
  add("\x1bOB", InPage, 20);      // Down to the last row of the first page
  add("\x1bOB", Scrolling, 150);  // each of these scrolls the list by one line
  add("\x1b[6~", PageKey, 5);     // PgDn
  add("\x1b[5~", PageKey, 5);     // PgUp
  add("\x1bOF", PageKey, 1);      // End: the cursor on the first row of the last page
  add("\x1bOA", Scrolling, 50);   // Up from there scrolls
  add("\x1bOH", PageKey, 1);      // Home
  return keys;
}

// Reads what the program sends until it has been quiet for quietMs; returns the bytes and
// sets the time of the last one.
std::size_t Answer(int master, int quietMs, std::int64_t& last) {
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return total;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return total;
    last = NowNs();
    total += static_cast<std::size_t>(n);
  }
}

// One key to one program on its pty, timed from the write to the last byte of the answer.
void TimeKey(int master, const PtyKey& k, KeyTimes& t) {
  std::int64_t last = 0, sent = NowNs();
  if (write(master, k.bytes, std::strlen(k.bytes)) < 0) return;
  std::size_t bytes = Answer(master, QuietMs, last);
  if (bytes == 0) return;
  double ms = static_cast<double>(last - sent) / 1e6;
  t.ms[k.group].push_back(ms);
  t.bytes[k.group].push_back(static_cast<double>(bytes));
  t.all.push_back(ms);
}

void EndChild(pid_t pid, int master) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
}

pid_t StartOnPty(int& master) {
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  return forkpty(&master, nullptr, nullptr, &ws);
}

// The floor of that way of timing: cat on a raw pty sends each key straight back, so the
// time is the pty and the waking of two processes, nothing else.
pid_t StartCat(int& master) {
  pid_t pid = StartOnPty(master);
  if (pid == 0) {
    termios raw{};
    if (tcgetattr(0, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(0, TCSANOW, &raw);
    }
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::int64_t last = 0;
  if (pid > 0) Answer(master, 300, last);
  return pid;
}

// Where the processes sleep decides most of a key's time on a virtual machine: waking one on a
// processor that idles costs more than kxsetup's whole work on the key. Left to the host, cat,
// forked from this thread just before its keys, is woken beside it, and kxsetup where its scan
// left it; so for the keys both are held to one processor and this thread to another (the
// last two this process may use). Only the threads named move: kxsetup's main thread reads
// the keys, its scan's workers are left where they are.
struct KeyPlacement {
  int harness = -1, program = -1;
  cpu_set_t saved{};
  bool held = false;
};

bool HoldTo(pid_t tid, int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(tid, sizeof one, &one) == 0;
}

KeyPlacement PlaceForKeys(pid_t kxsetup, pid_t cat) {
  KeyPlacement p;
  if (sched_getaffinity(0, sizeof p.saved, &p.saved) != 0) return p;
  for (int c = CPU_SETSIZE - 1; c >= 0 && p.harness < 0; --c) {
    if (!CPU_ISSET(c, &p.saved)) continue;
    if (p.program < 0) {
      p.program = c;
    } else {
      p.harness = c;
    }
  }
  if (p.program < 0) return p;
  if (p.harness < 0) p.harness = p.program;  // one processor: all three share it
  p.held = HoldTo(kxsetup, p.program) && HoldTo(cat, p.program) && HoldTo(0, p.harness);
  return p;
}

void EndPlacement(const KeyPlacement& p) {
  if (p.program >= 0) sched_setaffinity(0, sizeof p.saved, &p.saved);
}

// The real kxsetup over the same tree on a pty and cat beside it: each key goes to both in
// turn (the one first that went second the time before), so that both see the same load on
// a shared machine; the parent sleeps in poll while either works. keysFree: the host places
// the processes, as before they were held.
bool RealKxsetupBesideCat(const std::string& root, bool keysFree, KeyTimes& real, KeyTimes& floor) {
  int master = -1;
  pid_t pid = StartBuilderOnPty(root, master);
  if (pid < 0) return false;
  std::int64_t last = 0;
  Answer(master, 1000, last);                 // the help panel
  bool started = write(master, "x", 1) == 1;  // the scan, then the picker
  if (started) Answer(master, 3000, last);
  int catMaster = -1;
  pid_t cat = started ? StartCat(catMaster) : -1;
  KeyPlacement placed;
  if (started && cat > 0 && !keysFree) {
    placed = PlaceForKeys(pid, cat);
    if (placed.held) {
      std::printf("  keys: kxsetup's main thread and cat held to processor %d, the harness to %d\n",
                  placed.program, placed.harness);
    } else {
      std::printf("  keys: the processes could not be held to processors (%s); the host places them\n",
                  std::strerror(errno));
    }
  } else if (started) {
    std::printf("  keys: the host places the processes\n");
  }
  if (started) {
    std::vector<PtyKey> keys = PtyKeys();
    bool catFirst = false;
    for (const PtyKey& k : keys) {
      if (catFirst && cat > 0) TimeKey(catMaster, k, floor);
      TimeKey(master, k, real);
      if (!catFirst && cat > 0) TimeKey(catMaster, k, floor);
      catFirst = !catFirst;
    }
    real.keys = floor.keys = keys.size();
  }
  EndPlacement(placed);
  if (started && write(master, "q", 1) == 1) Answer(master, 1500, last);
  if (cat > 0) EndChild(cat, catMaster);
  EndChild(pid, master);
  return started;
}

}  // namespace

bool PickerTimeBench(const std::string& work, int entries, int moves, bool keysFree) {
  std::string root = work + "/keys";
  std::filesystem::create_directories(root + "/BBS/SUPP");
  if (MakeTree(root, entries - 3) < 0) {
    std::printf("picker time per key: the tree could not be made\n");
    return false;
  }
  std::vector<std::string> keys = InProcessKeys(moves);
  PlatformStartUnattended(Joined(keys) + Joined(keys), "C=" + root);
  HomeDir = "C:\\BBS\\";
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  StartScan();
  ScanDrive("C:");
  FinishScan();
  std::printf("picker time per key, %d entries from the scan of a generated tree, %zu keys a run:\n",
              FoundCount, keys.size());

  KeyTimes bare = RunPicker(keys);
  if (!bare.complete) {
    std::printf("  the picker took %zu keys of %zu\n", Handovers.size(), keys.size());
    ScanListDiscard();
    return false;
  }
  double bareMean = Report("no terminal", bare, false);

  bool ok = bareMean < 1.0;
  PtyReader pty;
  setenv("LC_ALL", "C.UTF-8", 1);
  std::string error;
  if (pty.Open() && PresenterOpenOn(pty.slave, "xterm-256color", error)) {
    DisplayUpdateNow();
    pty.WaitQuiet(200);
    KeyTimes shown = RunPicker(keys);
    double shownMean = shown.complete ? Report("presenter on a pty", shown, true) : 1e9;
    if (!shown.complete) std::printf("  [presenter on a pty] the picker took %zu keys\n", Handovers.size());
    // A full repaint of the screen the picker left: the first flush of a fresh presenter.
    pty.WaitQuiet(200);
    PresenterClose();
    pty.WaitQuiet(200);
    std::uint64_t before = pty.received;
    auto start = Clock::now();
    bool reopened = PresenterOpenOn(pty.slave, "xterm-256color", error);
    PresenterSend();
    double fullMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    pty.WaitQuiet(200);
    std::uint64_t full = pty.received - before;
    if (reopened) PresenterClose();
    std::printf(
        "  [presenter on a pty] full repaint of the picker screen (80 x 50, xterm-256color): %llu bytes, "
        "%.3f ms\n",
        static_cast<unsigned long long>(full), fullMs);
    std::printf("  [presenter on a pty] target: mean under 1 ms %s\n", shownMean < 1.0 ? "PASS" : "FAIL");
    ok = ok && shownMean < 1.0;
  } else {
    std::printf("  [presenter on a pty] no pty could be used: %s\n", error.c_str());
  }
  pty.Close();
  ScanListDiscard();
  std::printf("  [no terminal] target: mean under 1 ms %s\n", bareMean < 1.0 ? "PASS" : "FAIL");

  KeyTimes real, floor;
  if (RealKxsetupBesideCat(root, keysFree, real, floor) && !real.all.empty()) {
    std::printf(
        "  real kxsetup BX on a pty, %zu keys answered of %zu, from the key written to the last byte:\n",
        real.all.size(), real.keys);
    Report("kxsetup on a pty", real, true);
  } else {
    std::printf("  [kxsetup on a pty] no answer could be timed\n");
  }
  if (!floor.all.empty()) {
    std::printf(
        "  the same keys to cat on a raw pty (the floor of this timing), each right before or after "
        "kxsetup's, "
        "%zu answered:\n",
        floor.all.size());
    PrintSpread("cat on a pty", "all keys", SpreadOf(floor.all));
    double ratio = SpreadOf(real.all).median / SpreadOf(floor.all).median;
    std::printf("  [kxsetup on a pty] median against cat's: ratio %.2f (target: at most 1.2)\n", ratio);
  }
  return ok;
}
