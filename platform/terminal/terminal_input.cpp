#include "platform/terminal/terminal_input.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/clock.h"
#include "platform/dos/mouse.h"
#include "platform/dos/video.h"
#include "platform/terminal/terminfo.h"

namespace {

// The key strings of this terminal's terminfo entry, beside the standard ones.
void LearnTerminalKeys(KeyDecoder& decoder) {
  struct Named {
    const char* cap;
    KeyWord key;
  };
  static const Named Keys[] = {
      {"kcuu1", ExtendedKey(Scan::Up)},   {"kcud1", ExtendedKey(Scan::Down)},
      {"kcub1", ExtendedKey(Scan::Left)}, {"kcuf1", ExtendedKey(Scan::Right)},
      {"khome", ExtendedKey(Scan::Home)}, {"kend", ExtendedKey(Scan::End)},
      {"kpp", ExtendedKey(Scan::PgUp)},   {"knp", ExtendedKey(Scan::PgDn)},
      {"kich1", ExtendedKey(Scan::Ins)},  {"kdch1", ExtendedKey(Scan::Del)},
      {"ka1", ExtendedKey(Scan::Home)},   {"ka3", ExtendedKey(Scan::PgUp)},
      {"kc1", ExtendedKey(Scan::End)},    {"kc3", ExtendedKey(Scan::PgDn)},
      {"kcbt", ExtendedKey(0x0F)},        {"kent", CharKey(13, 0x1C)},
      {"kf1", ExtendedKey(Scan::F1)},     {"kf2", ExtendedKey(Scan::F1 + 1)},
      {"kf3", ExtendedKey(Scan::F1 + 2)}, {"kf4", ExtendedKey(Scan::F1 + 3)},
      {"kf5", ExtendedKey(Scan::F1 + 4)}, {"kf6", ExtendedKey(Scan::F1 + 5)},
      {"kf7", ExtendedKey(Scan::F1 + 6)}, {"kf8", ExtendedKey(Scan::F1 + 7)},
      {"kf9", ExtendedKey(Scan::F1 + 8)}, {"kf10", ExtendedKey(Scan::F10)},
  };
  for (const Named& k : Keys) {
    std::string bytes = TerminfoString(k.cap);
    if (!bytes.empty()) KeyDecoderLearn(decoder, bytes.c_str(), k.key);
  }
}

// A mouse report into the mouse queue, at the screen position shown there; false when it
// lands outside the screen or no report is wanted.
bool DeliverMouse(const TerminalInputReader& reader, const TerminalView& view, const TerminalInput& in) {
  if (!reader.mouse || TerminalViewTooSmall(view)) return false;
  // Terminal rows to screen rows: a short terminal shows a view from its top down.
  int col = in.col, row = in.row + view.top;
  if (col > VideoColumns || in.row > view.rows || row > VideoRows()) return false;
  MouseAction action = in.kind == InputKind::MousePress ? MouseAction::Click
                       : in.kind == InputKind::WheelUp  ? MouseAction::WheelUp
                                                        : MouseAction::WheelDown;
  MousePush(action, col, row);
  return true;
}

}  // namespace

void TerminalInputOpen(TerminalInputReader& reader, int fd, bool utf8) {
  // Our decoder makes keys of the bytes, so that no string the terminal sends is cut into
  // keys where curses knows no sequence for it. The terminal is in raw mode, its keypad local
  // and its meta key on (terminal_modes).
  reader.fd = fd;
  KeyDecoderReset(reader.decoder, utf8);
  reader.decoder.escDelayMs = KeyEscDelayFrom(std::getenv("ESCDELAY"));  // as curses honours it
  LearnTerminalKeys(reader.decoder);
}

void TerminalInputClose(TerminalInputReader& reader) { reader.fd = -1; }

void TerminalInputTakeBytes(TerminalInputReader& reader) {
  // A key's whole sequence comes in one read; what does not fit is read at the next wake-up.
  std::uint8_t bytes[4096];
  ssize_t n = reader.fd >= 0 ? read(reader.fd, bytes, sizeof bytes) : -1;
  if (n <= 0) return;
  for (ssize_t i = 0; i < n; ++i) KeyDecodeByte(reader.decoder, bytes[i], reader.decoded);
  // The time of the last byte counts only for a sequence still in progress.
  if (KeyDecoderWaitMs(reader.decoder) != 0) reader.lastByteMs = ClockRealMs();
}

// Keys and Ctrl-C go into the keyboard, mouse reports into the mouse queue.
bool TerminalInputDeliver(TerminalInputReader& reader, const TerminalView& view) {
  bool got = false;
  for (const TerminalInput& in : reader.decoded) {
    switch (in.kind) {
      case InputKind::Key:
        BiosKeyboardPush(in.key);
        got = true;
        break;
      case InputKind::Break:
        BiosKeyboardRaiseBreak();
        got = true;
        break;
      case InputKind::MousePress:
      case InputKind::WheelUp:
      case InputKind::WheelDown:
        if (DeliverMouse(reader, view, in)) got = true;
        break;
    }
  }
  reader.decoded.clear();
  return got;
}

int TerminalInputQuietInMs(const TerminalInputReader& reader) {
  int wait = KeyDecoderWaitMs(reader.decoder);
  if (wait == 0) return -1;
  std::uint64_t since = ClockRealMs() - reader.lastByteMs;
  return since >= static_cast<std::uint64_t>(wait) ? 0 : wait - static_cast<int>(since);
}

bool TerminalInputFinishQuiet(TerminalInputReader& reader, const TerminalView& view) {
  if (TerminalInputQuietInMs(reader) != 0) return false;
  KeyDecodeQuiet(reader.decoder, reader.decoded);
  return TerminalInputDeliver(reader, view);
}

bool TerminalInputFindMouse(TerminalInputReader& reader) {
  // The terminfo entry says whether and how the terminal reports the mouse (XM, or kmous with
  // the xterm modes); the SGR form of the reports is asked for where XM does not name it.
  // curses' own mouse set-up is not used: it would load the console mouse library on a Linux
  // console, and its reports would need curses' key decoding.
  std::string xm = TerminfoString("XM");
  if (xm.empty() && TerminfoString("kmous").empty()) return false;
  reader.mouseOn = xm.empty() ? std::string("\x1b[?1000h") : TerminfoParam(xm, 1);
  reader.mouseOff = xm.empty() ? std::string("\x1b[?1000l") : TerminfoParam(xm, 0);
  if (reader.mouseOn.find("1006") == std::string::npos) {
    reader.mouseOn += "\x1b[?1006h";
    reader.mouseOff = "\x1b[?1006l" + reader.mouseOff;
  }
  return true;
}
