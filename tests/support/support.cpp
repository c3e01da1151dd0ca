/*
 * Runs programs as child processes in a controlled environment and supplies the scratch files,
 * snapshots and screen reads that tests judge them by. RunKxsetup goes through Run, which builds
 * the environment with RunEnvironment, forks, and collects both output streams until they close or
 * time runs out. ReadSnapshots loads a directory of JSON files through ParseSnapshot into values
 * whose accessors count from 1. ScreenText and ScreenAttr read the video memory of the test
 * process itself, so they show nothing of a program started with Run.
 */
#include "tests/support/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/dos/cp437.h"
#include "platform/dos/utf8.h"
#include "platform/dos/video.h"

extern char** environ;

namespace kxtest {

std::string SystemTempBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

TempDir::TempDir() : TempDir(SystemTempBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string tmpl = base + "/kxtest.XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Removing an entry needs write permission on its directory, not on the entry, so only
    // directories are changed. The chmod comes before the iterator steps inside, which lets it
    // enter a directory that was unreadable. Links are left out because chmod would follow them to
    // a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path, ec);
}

std::string TmpfsDir() {
  struct statfs fs {};
  // Creating a file in a directory takes both write and search permission, hence the two access
  // bits.
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC || access("/dev/shm", W_OK | X_OK) != 0)
    return {};
  return "/dev/shm";
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

long long SetLocalFileTime(const std::string& path, int year, int month, int day, int hour, int minute,
                           int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
  return t;
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator, taken modulo 2^32, repeat
    // after short periods and would deflate well.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::vector<std::string> HostOrder(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, not an exception as ListDir does.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

std::vector<std::string> InHostOrder(const std::string& dir, std::vector<std::string> names) {
  std::vector<std::string> order = HostOrder(dir);
  // A name that is not in the directory gets the position past the end, so it sorts after those
  // that are there; several such names come in no particular order.
  auto pos = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return pos(a) < pos(b); });
  return names;
}

// Output can still sit in the terminal when waitpid first reports the end. The loop therefore
// leaves only on a later pass that finds nothing to read, and a pass that does read something goes
// round again. Testing done before waitpid also keeps a child already reaped from being waited for
// twice.
std::string ReadPtyUntilExit(int master, int pid, int& status) {
  std::string got;
  bool done = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (done) break;
    done = waitpid(pid, &status, WNOHANG) == pid;  // one more read after the end
  }
  return got;
}

std::string BuildDir() { return KX_BUILD_DIR; }
std::string SourceDir() { return KX_SOURCE_DIR; }
std::string KxsetupBinary() { return BuildDir() + "/bin/kxsetup"; }
std::string LibexecDir() { return BuildDir() + "/libexec/kxsetup"; }

std::vector<std::string> RunEnvironment(const Env& env) {
  std::vector<std::string> strings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // An inherited variable that env also names is dropped here even when its value is nullopt.
    // The loop below adds back only those with a value, which is how nullopt removes a variable.
    if (key.rfind("KXSETUP_", 0) == 0 || key == "KX!" || key == "COMSPEC" || env.count(key)) continue;
    strings.push_back(kv);
  }
  for (const auto& [k, v] : env) {
    if (v) strings.push_back(k + "=" + *v);
  }
  return strings;
}

// Exit code 126 means the child could not enter cwd, and 127 that execve failed; a program may
// also return these itself. A run that passes the timeout is killed and keeps the output read so
// far.
RunResult Run(const std::vector<std::string>& argv, const Env& env, const std::string& cwd,
              const std::string& input, int timeoutSeconds) {
  std::vector<std::string> envStrings = RunEnvironment(env);
  // These pointers lead into envStrings, as argp's do into args, so neither vector may change
  // before execve. Building them ahead of the fork leaves the child nothing to allocate.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: unattended runs must not need one
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must drop its copy of inPipe's write end as well, or its standard input would
    // never reach end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held these write ends, its reads below would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  if (!input.empty()) {
    ssize_t w = write(inPipe[1], input.data(), input.size());
    (void)w;
  }
  // Closing the pipe is what ends the child's input; with no input given, its first read meets end
  // of file.
  close(inPipe[1]);
  RunResult r;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (open > 0) {
    // The time left is worked out anew on each pass, so a program that keeps printing cannot push
    // its deadline back.
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (ms <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, ms);
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP, and the read that returns 0 is what retires it.
      // Setting fd to -1 makes poll pass over that entry while the other stream goes on.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  // Descriptors are still open here only when the timeout ended the loop.
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run killed at its timeout by SIGKILL, signal 9, normally gives 128 + 9 = 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Inherited ASAN_OPTIONS are kept in front of the added one, but values for these two variables in
// more are overwritten.
Env Preloading(const std::string& name, Env more) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  more["LD_PRELOAD"] = std::string(KX_BUILD_DIR) + "/tests/libkx_" + name + ".so";
  more["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return more;
}

RunResult RunKxsetup(const std::vector<std::string>& args, const Env& env, const std::string& cwd) {
  std::vector<std::string> argv = {KxsetupBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, env, cwd);
}

namespace {

std::string ToUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

const nlohmann::json& Field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) throw std::runtime_error(std::string("snapshot without ") + key);
  return *it;
}

// Rows are held as code points so that an index is a screen column: a box-drawing character takes
// three bytes in UTF-8 but one column.
std::u32string Characters(const std::string& utf8) {
  std::u32string out;
  char32_t ch = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!DecodeUtf8(utf8, i, ch)) throw std::runtime_error("snapshot text that is not UTF-8");
    out += ch;
  }
  return out;
}

std::vector<std::u32string> StringRows(const nlohmann::json& j, const char* key) {
  std::vector<std::u32string> rows;
  for (const auto& row : Field(j, key)) rows.push_back(Characters(row.get<std::string>()));
  return rows;
}

}  // namespace

Snapshot ParseSnapshot(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text);
  Snapshot s;
  s.seq = Field(j, "seq").get<int>();
  s.reason = Field(j, "reason").get<std::string>();
  s.mode = Field(j, "mode").get<int>();
  s.rows = Field(j, "rows").get<int>();
  s.text = StringRows(j, "text");
  for (const auto& hex : StringRows(j, "attr")) {
    std::vector<std::uint8_t> row;
    // Two hex digits make one column's attribute: "1f" gives 1 * 16 + 15 = 31. Setting bit 0x20
    // folds capitals to small letters, and an odd digit at the end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      auto nib = [](char32_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
      row.push_back(static_cast<std::uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])));
    }
    s.attr.push_back(row);
  }
  const nlohmann::json& cursor = Field(j, "cursor");
  s.cursorCol = Field(cursor, "col").get<int>();
  s.cursorRow = Field(cursor, "row").get<int>();
  s.cursorVisible = Field(cursor, "visible").get<bool>();
  return s;
}

Snapshot ReadSnapshot(const std::string& path) { return ParseSnapshot(ReadFile(path)); }

std::vector<Snapshot> ReadSnapshots(const std::string& dir) {
  std::vector<Snapshot> out;
  std::vector<std::string> names = ListDir(dir);
  for (const auto& n : names) {
    // Nine characters fit names like 0012.json, whose leading zeros make ListDir's text order the
    // numeric one. The name final.json has ten, so it is not matched here and is added last.
    if (n.size() == 9 && n.substr(4) == ".json") out.push_back(ReadSnapshot(dir + "/" + n));
  }
  if (PathExists(dir + "/final.json")) out.push_back(ReadSnapshot(dir + "/final.json"));
  return out;
}

// Row 0 wraps to a huge index when cast, so at throws for it just as for a row past the end.
std::string Snapshot::Row(int row) const { return ToUtf8(text.at(static_cast<std::size_t>(row - 1))); }

// A length that runs past the row is cut at its end, while a column beyond the end throws.
std::string Snapshot::Text(int col, int row, int len) const {
  return ToUtf8(text.at(static_cast<std::size_t>(row - 1))
                    .substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(len)));
}

std::uint8_t Snapshot::Attr(int col, int row) const {
  return attr.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(col - 1));
}

bool Snapshot::RowBlank(int row) const {
  for (char32_t c : text.at(static_cast<std::size_t>(row - 1))) {
    if (c != U' ') return false;
  }
  return true;
}

// Each cell is two bytes, the character and then its attribute. With 80 columns, column 3 of row 2
// is cell 82: its character is at byte 164 and its attribute at 165. Nothing checks the range, and
// a length past the last column continues on the next row.
std::string ScreenText(int col, int row, int len) {
  std::string out;
  const std::uint8_t* mem = VideoActiveMemory();
  for (int i = 0; i < len; ++i) {
    AppendUtf8(out, Cp437ToUnicode(mem[((row - 1) * VideoColumns + (col - 1 + i)) * 2]));
  }
  return out;
}

std::string ScreenRow(int row) { return ScreenText(1, row, VideoColumns); }

std::uint8_t ScreenAttr(int col, int row) {
  return VideoActiveMemory()[((row - 1) * VideoColumns + (col - 1)) * 2 + 1];
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(std::string(cp437)); }

int DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Without this wait the child would stay a zombie and its id would still be taken.
  waitpid(pid, nullptr, 0);
  return pid;
}

bool OtherProcessCanLock(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the path itself because flock belongs to the open file: a descriptor
    // inherited from the test would share the test's own lock and not conflict with it. The
    // child's exit releases the lock again. A path that cannot be opened also counts as not
    // lockable.
    int fd = open(path.c_str(), O_RDONLY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kxtest

#include "platform/runtime/platform_start.h"
#include "shell/display_check.h"

namespace kxtest {
// The display is fixed to "vga", so a test chooses only the keys, the drives and the snapshot
// directory.
void StartMachine(std::string_view keys, std::string_view drives, std::string_view snapshots) {
  PlatformStartUnattended(keys, drives, "vga", snapshots);
  SetUpParameters();
}
}  // namespace kxtest
