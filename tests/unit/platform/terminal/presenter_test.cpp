// The presenter on a pseudo-terminal: what it sends, and how little.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/mouse.h"
#include "platform/dos/video.h"
#include "platform/runtime/keyboard.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"

namespace {

// A pseudo-terminal whose screen side is read continuously, so the presenter never blocks.
class Pty {
 public:
  Pty(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    reader_ = std::thread([this] { Read(); });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
  }
  int Slave() const { return slave_; }
  void Type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }
  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Everything the terminal received since the last call.
  std::string Take() {
    std::size_t last = static_cast<std::size_t>(-1);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::lock_guard<std::mutex> lock(mutex_);
      if (got_.size() == last) break;
      last = got_.size();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    s.swap(got_);
    return s;
  }

 private:
  void Read() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      got_.append(buf, static_cast<std::size_t>(n));
    }
  }
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string got_;
};

void Poke(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  std::uint8_t* mem = VideoActiveMemory();
  mem[(row * VideoColumns + col) * 2] = ch;
  mem[(row * VideoColumns + col) * 2 + 1] = attr;
  VideoTouched();
}

void Fill(int row, int from, int to, std::uint8_t attr) {
  for (int c = from; c < to; ++c) Poke(c, row, 'x', attr);
}

// The select graphic rendition sequences (ESC [ ... m) in what was sent, one per element.
std::vector<std::string> SgrSequences(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && out[end] == 'm') found.push_back(out.substr(at + 2, end - at - 2));
  }
  return found;
}

// Whether one of them sets the given parameter.
bool HasSgr(const std::string& out, const std::string& param) {
  for (const std::string& seq : SgrSequences(out)) {
    std::size_t from = 0;
    for (;;) {
      std::size_t semi = seq.find(';', from);
      if (seq.substr(from, semi == std::string::npos ? std::string::npos : semi - from) == param) return true;
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
  }
  return false;
}

// Opens the presenter on a fresh pseudo-terminal under the given terminal type and locale.
class PresenterTest : public ::testing::Test {
 protected:
  // Returns what the first flush sent.
  std::string Open(const char* term, const char* locale = "C.UTF-8", int cols = 80, int rows = 25) {
    setenv("LC_ALL", locale, 1);
    pty_ = std::make_unique<Pty>(cols, rows);
    VideoReset(Adapter::Vga);
    KeyboardUseTerminal();
    std::string error;
    EXPECT_TRUE(PresenterOpenOn(pty_->Slave(), term, error)) << error;
    PresenterSend();
    return pty_->Take();
  }
  void TearDown() override {
    PresenterClose();
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    pty_.reset();
  }
  // Flushes and returns what was sent, checking the byte count against what arrived.
  std::string Flush() {
    std::uint64_t before = PresenterBytesSent();
    PresenterSend();
    std::string out = pty_->Take();
    EXPECT_EQ(PresenterBytesSent() - before, out.size());
    return out;
  }
  std::unique_ptr<Pty> pty_;
};

TEST_F(PresenterTest, SendsOnlyTheCellsThatChanged) {
  Open("xterm-256color");
  EXPECT_EQ(Flush(), "");
  Poke(40, 10, 'X', 0x07);
  std::string one = Flush();
  EXPECT_NE(one.find("\x1b[11;41H"), std::string::npos);
  EXPECT_NE(one.find('X'), std::string::npos);
  EXPECT_LT(one.size(), 40u);
  EXPECT_EQ(Flush(), "");
}

TEST_F(PresenterTest, MovingAHighlightBarCostsLittle) {
  Open("xterm-256color");
  for (int r = 0; r < 25; ++r) Fill(r, 0, 80, 0x1F);
  Fill(5, 20, 50, 0x70);
  Flush();
  Fill(5, 20, 50, 0x1F);
  Fill(6, 20, 50, 0x70);
  EXPECT_LT(Flush().size(), 200u);
}

TEST_F(PresenterTest, ABlockMovedByOneLineIsScrolledNotResent) {
  Open("xterm-256color");
  auto line = [](int r, int n) {
    for (int c = 0; c < 80; ++c) Poke(c, r, static_cast<std::uint8_t>('A' + (n + c) % 26), 0x0F);
  };
  for (int r = 1; r <= 21; ++r) line(r, r);
  Flush();
  for (int r = 1; r <= 20; ++r) line(r, r + 1);  // up by one, a new last line
  line(21, 40);
  std::string up = Flush();
  EXPECT_NE(up.find("\x1b[2;22r"), std::string::npos);  // a scrolling region over the block
  EXPECT_LT(up.size(), 300u);
  for (int r = 21; r >= 2; --r) line(r, r);  // and down again
  line(1, 50);
  std::string down = Flush();
  EXPECT_NE(down.find("\x1bM"), std::string::npos);  // reverse index at the region's top
  EXPECT_LT(down.size(), 300u);
  EXPECT_EQ(Flush(), "");
}

TEST_F(PresenterTest, AColourChangeIsOneSequenceAndRunsOfBlanksAreErased) {
  Open("xterm-256color");
  Poke(10, 4, 'A', 0x1E);  // yellow on blue: both colours change at once
  std::string one = Flush();
  EXPECT_NE(one.find("\x1b[93;44mA"), std::string::npos) << one;
  for (int c = 0; c < 80; ++c) Poke(c, 6, c < 5 ? 'B' : ' ', 0x17);            // blanks to the row's end
  for (int c = 0; c < 80; ++c) Poke(c, 7, c < 3 || c > 76 ? 'C' : ' ', 0x17);  // blanks inside
  std::string rows = Flush();
  EXPECT_NE(rows.find("BBBBB\x1b[K"), std::string::npos) << rows;  // erased to the end
  EXPECT_NE(rows.find("CCC\x1b[74X"), std::string::npos) << rows;  // erased by count
  EXPECT_LT(rows.size(), 60u) << rows;
  EXPECT_EQ(Flush(), "");
  // A short run is sent as it is.
  for (int c = 0; c < 80; ++c) Poke(c, 9, c >= 10 && c < 15 ? ' ' : 'D', 0x17);
  std::string shortRun = Flush();
  EXPECT_NE(shortRun.find("DDDDD     DDDDD"), std::string::npos) << shortRun;
  EXPECT_EQ(shortRun.find('X'), std::string::npos) << shortRun;
}

TEST_F(PresenterTest, ReversedBlanksAreNeverErased) {
  Open("vt100");  // no colours: a light background is shown reversed
  for (int c = 0; c < 80; ++c) Poke(c, 9, c < 10 ? 'D' : ' ', 0x70);  // blanks to the row's end
  std::string out = Flush();
  EXPECT_NE(out.find(std::string(70, ' ')), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << out;
}

TEST_F(PresenterTest, ShowsCodePage437AsUnicodeInBiosColours) {
  Open("xterm-256color");
  Poke(0, 0, 0xC9, 0x1E);  // double top-left corner, yellow on blue
  Poke(1, 0, 0x00, 0x1E);  // NUL shows as a blank
  std::string out = Flush();
  EXPECT_NE(out.find("\xE2\x95\x94"), std::string::npos);
  EXPECT_TRUE(HasSgr(out, "93")) << out;  // bright brown is ANSI bright yellow
  EXPECT_TRUE(HasSgr(out, "44")) << out;  // BIOS blue is ANSI 4
  EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST_F(PresenterTest, FallsBackToLineDrawingWithoutUtf8) {
  Open("xterm", "C");
  Poke(0, 0, 0xC9, 0x07);
  Poke(1, 0, 0x82, 0x07);  // e acute: plain e in ASCII
  std::string out = Flush();
  EXPECT_NE(out.find("\x1b(0l\x1b(Be"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xE2"), std::string::npos);
}

struct AttrCase {
  const char* term;
  std::uint8_t attr;
  const char* expected;  // a parameter of a select graphic rendition sequence
};

void PrintTo(const AttrCase& c, std::ostream* os) {
  *os << c.term << " attribute " << std::hex << static_cast<int>(c.attr);
}

class PresenterAttrTest : public PresenterTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(PresenterAttrTest, RendersTheAttribute) {
  const AttrCase& c = GetParam();
  Open(c.term);
  Poke(3, 3, 'A', c.attr);
  std::string out = Flush();
  EXPECT_TRUE(HasSgr(out, c.expected)) << out;
}

INSTANTIATE_TEST_SUITE_P(Terminals, PresenterAttrTest,
                         ::testing::Values(AttrCase{"xterm", 0x0E, "1"},  // 8 colours: bright is bold
                                           AttrCase{"xterm", 0x0E, "33"},
                                           AttrCase{"xterm-256color", 0x9F, "5"},   // bit 7 blinks
                                           AttrCase{"xterm-256color", 0x4F, "41"},  // BIOS red is ANSI 1
                                           AttrCase{"vt100", 0x70, "7"},  // no colour: light back reversed
                                           AttrCase{"vt100", 0x1F, "1"}));

TEST_F(PresenterTest, ModeSevenShowsMonochromeAttributes) {
  Open("xterm-256color");
  VideoReset(Adapter::Mda);
  Poke(0, 0, 'U', 0x01);  // underline
  Poke(1, 0, 'R', 0x70);  // reverse
  Poke(2, 0, '#', 0x00);  // invisible
  std::string out = Flush();
  EXPECT_NE(out.find("\x1b[4mU"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[7mR"), std::string::npos) << out;
  EXPECT_EQ(out.find('#'), std::string::npos);
  EXPECT_EQ(out.find("\x1b[40m"), std::string::npos);  // no colours
}

TEST_F(PresenterTest, PutsTheCursorWhereTheProgramDid) {
  Open("xterm-256color");
  SetHardwareCursor(10, 3);
  std::string shown = Flush();
  EXPECT_NE(shown.find("\x1b[4;11H"), std::string::npos);
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;  // hidden
  Int10(r);
  EXPECT_NE(Flush().find("\x1b[?25l"), std::string::npos);
}

TEST_F(PresenterTest, ShowsOnlyTheRowsTheTerminalHas) {
  Open("xterm-256color", "C.UTF-8", 80, 30);
  Regs r;
  r.ax = 0x1112;  // 8 x 8 font: 50 rows
  Int10(r);
  Poke(0, 29, 'Y', 0x07);
  Poke(0, 40, 'Z', 0x07);
  std::string out = Flush();
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
}

TEST_F(PresenterTest, ASmallTerminalGetsANoticeUntilItGrows) {
  std::string notice = Open("xterm-256color", "C.UTF-8", 60, 20);
  EXPECT_NE(notice.find("80 x 20"), std::string::npos);
  Poke(0, 0, 'Q', 0x07);
  EXPECT_EQ(Flush(), "");
  pty_->Resize(80, 25);
  raise(SIGWINCH);
  PresenterPollInput(50);
  std::string repaint = pty_->Take();
  EXPECT_NE(repaint.find('Q'), std::string::npos);
}

// Writes a cell as the program does, so that its row counts as the row written last.
void Write(int col, int row, std::uint8_t ch) {
  Poke(col, row, ch, 0x07);
  VideoRowChanged(row);
}

void HideCursor() {
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  Int10(r);
}

void PlaceCursor(int col, int row) {
  Regs r;
  r.ax = 0x0200;
  r.dx = static_cast<std::uint16_t>((row << 8) | col);
  Int10(r);
}

TEST_F(PresenterTest, AShortTerminalShowsAViewThatFollowsTheRowWrittenLast) {
  Open("xterm-256color", "C.UTF-8", 80, 20);
  HideCursor();
  Write(0, 0, 'T');
  Write(0, 19, 'A');
  std::string top = Flush();
  EXPECT_NE(top.find('T'), std::string::npos);
  EXPECT_NE(top.find("\x1b[20;1HA"), std::string::npos) << "the view moved without need";
  // Row 25 written: the view moves down just enough (five rows), the top row goes.
  Write(0, 24, 'B');
  std::string down = Flush();
  EXPECT_NE(down.find("\x1b[20;1HB"), std::string::npos) << down;
  EXPECT_NE(down.find("\x1b[15;1HA"), std::string::npos) << down;
  // A row inside the view does not move it; one above moves it up to that row.
  Write(1, 10, 'C');
  std::string inside = Flush();
  // (The blank before it, erased with the row, is written now, as a repaint would send it.)
  EXPECT_TRUE(inside.find("\x1b[6;2HC") != std::string::npos ||
              inside.find("\x1b[6;1H C") != std::string::npos)
      << inside;
  Write(0, 2, 'D');
  std::string up = Flush();
  EXPECT_NE(up.find("\x1b[1;1HD"), std::string::npos) << up;
  EXPECT_NE(up.find("\x1b[18;1HA"), std::string::npos) << up;
}

TEST_F(PresenterTest, AShortTerminalKeepsTheShownCursorInSight) {
  Open("xterm-256color", "C.UTF-8", 80, 24);
  Write(0, 0, 'T');
  Write(0, 24, 'B');  // the row written last, but the cursor decides
  PlaceCursor(5, 3);
  std::string out = Flush();
  EXPECT_NE(out.find('T'), std::string::npos);
  EXPECT_EQ(out.find('B'), std::string::npos);
  EXPECT_NE(out.find("\x1b[4;6H"), std::string::npos) << out;
  PlaceCursor(5, 24);
  out = Flush();
  EXPECT_NE(out.find("\x1b[24;1HB"), std::string::npos) << out;
}

TEST_F(PresenterTest, KeysTypedWhileTheNoticeStandsWaitForTheScreen) {
  Open("xterm-256color", "C.UTF-8", 80, 19);
  pty_->Type("d");
  EXPECT_FALSE(PresenterPollInput(100));
  EXPECT_FALSE(KeyboardPeek());
  pty_->Resize(80, 24);
  raise(SIGWINCH);
  PresenterPollInput(50);
  bool got = KeyboardPeek() || PresenterPollInput(200);
  ASSERT_TRUE(got);
  EXPECT_EQ(KeyboardRead(), CharKey('d'));
}

TEST_F(PresenterTest, SuspendGivesTheTerminalBackAndResumeRepaints) {
  Open("xterm-256color");
  Poke(0, 0, 'R', 0x07);
  Flush();
  PresenterSuspend();
  std::string left = pty_->Take();
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
  termios t{};
  tcgetattr(pty_->Slave(), &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  PresenterResume();
  std::string back = pty_->Take();
  EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(back.find('R'), std::string::npos);
  tcgetattr(pty_->Slave(), &t);
  EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST_F(PresenterTest, CloseLeavesTheTerminalCooked) {
  Open("xterm-256color");
  PresenterClose();
  EXPECT_FALSE(PresenterActive());
  termios t{};
  tcgetattr(pty_->Slave(), &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_NE(pty_->Take().find("\x1b[?1049l"), std::string::npos);
}

// Mouse reports as the terminal sends them, taken until the input has been quiet a while.
std::vector<MouseEvent> TakeMouse() {
  std::vector<MouseEvent> got;
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(100)) {
    if (PresenterPollInput(20)) quietSince = std::chrono::steady_clock::now();
  }
  MouseEvent m;
  while (MouseTake(m)) got.push_back(m);
  return got;
}

TEST_F(PresenterTest, AsksForSgrMouseReportsAndQueuesThemAtScreenPositions) {
  Open("xterm-256color");
  PresenterUseMouse(true);
  std::string on = pty_->Take();
  EXPECT_NE(on.find("\x1b[?1006;1000h"), std::string::npos) << on;
  pty_->Type("\x1b[<0;12;5M\x1b[<0;12;5m\x1b[<65;3;4M\x1b[<0;12;26M\x1b[M !!");
  std::vector<MouseEvent> got = TakeMouse();
  ASSERT_EQ(got.size(), 3u);  // the click below the 25 rows is dropped
  EXPECT_EQ(got[0].action, MouseAction::Click);
  EXPECT_EQ(got[0].col, 12);
  EXPECT_EQ(got[0].row, 5);
  EXPECT_EQ(got[1].action, MouseAction::WheelDown);
  EXPECT_EQ(got[1].col, 3);
  EXPECT_EQ(got[1].row, 4);
  EXPECT_EQ(got[2].action, MouseAction::Click);
  EXPECT_EQ(got[2].col, 1);
  EXPECT_FALSE(KeyboardPeek());
  // The mouse is given back with the terminal and taken again after.
  PresenterSuspend();
  EXPECT_NE(pty_->Take().find("1000l"), std::string::npos);
  PresenterResume();
  EXPECT_NE(pty_->Take().find("1000h"), std::string::npos);
  PresenterClose();
  EXPECT_NE(pty_->Take().find("1000l"), std::string::npos);
}

// On a short terminal a click lands on the screen row the view shows there.
TEST_F(PresenterTest, AClickOnAShortTerminalIsTakenAtTheViewsScreenRow) {
  Open("xterm-256color", "C.UTF-8", 80, 24);
  PresenterUseMouse(true);
  pty_->Take();
  PlaceCursor(5, 24);  // the view moves down by one row to keep the cursor in sight
  Flush();
  pty_->Type("\x1b[<0;7;1M\x1b[<0;7;1m\x1b[<0;9;24M\x1b[<0;9;24m");
  std::vector<MouseEvent> got = TakeMouse();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].col, 7);
  EXPECT_EQ(got[0].row, 2);
  EXPECT_EQ(got[1].col, 9);
  EXPECT_EQ(got[1].row, 25);
}

// A terminal whose terminfo entry names no mouse is not asked for one.
TEST_F(PresenterTest, ATerminalWithoutAMouseIsNotAskedForOne) {
  Open("vt100", "C");
  PresenterUseMouse(true);
  std::string sent = pty_->Take();
  EXPECT_EQ(sent.find("1000h"), std::string::npos) << sent;
  PresenterClose();
  EXPECT_EQ(pty_->Take().find("1000l"), std::string::npos);
}

TEST_F(PresenterTest, WithoutTheMouseReportsAreDroppedAndNeverTyped) {
  std::string first = Open("xterm-256color");
  EXPECT_EQ(first.find("1000h"), std::string::npos);
  pty_->Type("\x1b[<0;12;5M\x1b[<0;12;5m\x1b[M abc");
  EXPECT_TRUE(TakeMouse().empty());
  ASSERT_TRUE(KeyboardPeek());
  EXPECT_EQ(KeyboardRead(), CharKey('c'));  // the X10 report is three bytes: a, b; then c
  EXPECT_FALSE(KeyboardPeek());
}

TEST(PresenterOpenTest, RefusesAnUnknownTerminalType) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string error;
  EXPECT_FALSE(PresenterOpenOn(slave, "no-such-terminal-type", error));
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos);
  EXPECT_FALSE(PresenterActive());
  close(master);
  close(slave);
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

TEST(WriteFinalRowsTest, PrintsTheNonBlankRowsTrimmedAsUtf8) {
  VideoReset(Adapter::Vga);
  Poke(2, 1, 0xC9, 0x07);
  Poke(3, 1, 'A', 0x07);
  Poke(0, 4, 'B', 0x07);
  Poke(1, 4, 0x00, 0x07);  // NUL is a blank, trimmed like one
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  WriteFinalRows(p[1]);
  close(p[1]);
  EXPECT_EQ(ReadAll(p[0]),
            "  \xE2\x95\x94"
            "A\nB\n");
  close(p[0]);
}

TEST(TerminalGuardTest, SigtermRestoresTheTerminalAndPrintsTheFinalScreen) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    setenv("LC_ALL", "C.UTF-8", 1);
    VideoReset(Adapter::Vga);
    Poke(3, 2, 'G', 0x1F);
    std::string error;
    if (!PresenterOpenOn(slave, "xterm-256color", error)) _exit(2);
    TerminalGuardInstall(true);
    PresenterSend();
    raise(SIGTERM);
    _exit(3);
  }
  close(out[1]);
  std::string screen;
  int status = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadAll(out[0]), "   G\n");
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  std::size_t entered = screen.find("\x1b[?1049h"), left = screen.rfind("\x1b[?1049l");
  EXPECT_NE(entered, std::string::npos);
  EXPECT_NE(left, std::string::npos);
  EXPECT_GT(left, screen.find('G'));
  close(out[0]);
  close(master);
  close(slave);
}

}  // namespace
