// The presenter on a pseudo-terminal, for the tests of its parts: a terminal whose screen
// side is read continuously, cells poked into the video memory, and what was sent picked apart.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <clocale>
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

inline void Poke(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  std::uint8_t* mem = VideoActiveMemory();
  mem[(row * VideoColumns + col) * 2] = ch;
  mem[(row * VideoColumns + col) * 2 + 1] = attr;
  VideoRowsWritten(row, row);
  VideoTouched();
}

inline void Fill(int row, int from, int to, std::uint8_t attr) {
  for (int c = from; c < to; ++c) Poke(c, row, 'x', attr);
}

// The select graphic rendition sequences (ESC [ ... m) in what was sent, one per element.
inline std::vector<std::string> SgrSequences(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && out[end] == 'm') found.push_back(out.substr(at + 2, end - at - 2));
  }
  return found;
}

// Whether one of them sets the given parameter.
inline bool HasSgr(const std::string& out, const std::string& param) {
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
class PresenterOnPty : public ::testing::Test {
 protected:
  // Returns what the first send sent.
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
  // Sends and returns what was sent, checking the byte count against what arrived.
  std::string Send() {
    std::uint64_t before = PresenterBytesSent();
    PresenterSend();
    std::string out = pty_->Take();
    EXPECT_EQ(PresenterBytesSent() - before, out.size());
    return out;
  }
  std::unique_ptr<Pty> pty_;
};

// Writes a cell as the program does, so that its row counts as the row written last.
inline void Write(int col, int row, std::uint8_t ch) {
  Poke(col, row, ch, 0x07);
  VideoRowChanged(row);
}

inline void HideCursor() {
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  Int10(r);
}

inline void PlaceCursor(int col, int row) {
  Regs r;
  r.ax = 0x0200;
  r.dx = static_cast<std::uint16_t>((row << 8) | col);
  Int10(r);
}

// Mouse reports as the terminal sends them, taken until the input has been quiet a while.
inline std::vector<MouseEvent> TakeMouse() {
  std::vector<MouseEvent> got;
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(100)) {
    if (PresenterPollInput(20)) quietSince = std::chrono::steady_clock::now();
  }
  MouseEvent m;
  while (MouseTake(m)) got.push_back(m);
  return got;
}

inline std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}
