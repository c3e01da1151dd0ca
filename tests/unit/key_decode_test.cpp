// Terminal bytes to BIOS key words, through the presenter's real curses input.
#include <curses.h>
#include <pty.h>
#include <unistd.h>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/video.h"
#include "platform/runtime/keyboard.h"
#include "platform/terminal/key_decode.h"
#include "platform/terminal/presenter.h"

namespace {

// The bytes are a C string, so a case cannot contain a zero byte. An empty key list means that
// nothing may arrive.
struct KeyCase {
  const char* term;
  const char* bytes;
  std::vector<KeyWord> keys;
  bool ctrlBreak = false;
};

// GoogleTest finds this by argument lookup, so it must stay in KeyCase's namespace. It makes a
// failing case readable: the first one prints as xterm-256color:ESC[A. The mask keeps a negative
// char from printing as a long sign-extended number.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.term << ":";
  for (const char* p = c.bytes; *p; ++p) {
    if (*p == 27)
      *os << "ESC";
    else if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) >= 127)
      *os << "\\x" << std::hex << (static_cast<unsigned>(*p) & 0xFF) << std::dec;
    else
      *os << *p;
  }
}

// The test plays the terminal at the master end of a pseudo-terminal, and the presenter reads the
// slave end as its real input. Bytes written by Type thus pass through curses and the decoder into
// the keyboard queue, from which the key words are read.
class KeyDecodeTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    // Set before the presenter opens, because the cases with multi-byte characters need a UTF-8
    // locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    VideoReset(Adapter::Vga);
    KeyboardUseTerminal();
    std::string error;
    ASSERT_TRUE(PresenterOpenOn(slave_, GetParam().term, error)) << error;
  }
  // Runs even when SetUp failed. The presenter is closed first, while its descriptor is still
  // open, and the locale is put back for the tests that follow in this process.
  void TearDown() override {
    PresenterClose();
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    close(master_);
    close(slave_);
  }
  // Types the bytes in one piece, as a terminal sends a key, and collects what arrives.
  std::vector<KeyWord> Type(const std::string& bytes) {
    // One write keeps an escape sequence together; in pieces, its first byte could pass for the
    // Esc key. The check is an EXPECT because an ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::vector<KeyWord> keys;
    auto quietSince = std::chrono::steady_clock::now();
    // Dropped sequences deliver nothing to wait for, so only silence can end the loop: 80 ms
    // without input, counted anew after each successful poll. The time must outlast the decoder's
    // wait for more bytes after a lone Esc.
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(80)) {
      if (PresenterPollInput(20)) quietSince = std::chrono::steady_clock::now();
    }
    while (KeyboardPeek() && !KeyboardBreakPending()) keys.push_back(KeyboardRead());
    return keys;
  }
  int master_ = -1, slave_ = -1;
};

TEST_P(KeyDecodeTest, DeliversTheKeyWords) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(Type(c.bytes), c.keys);
  // Type stops reading at a pending break and leaves it in place, so it can be taken here, after
  // the keys.
  EXPECT_EQ(KeyboardTakeBreak(), c.ctrlBreak);
}

// Each pairs a character code with the key's scan code.
const KeyWord Esc = CharKey(27, 0x01);
const KeyWord Enter = CharKey(13, 0x1C);
const KeyWord Backspace = CharKey(8, 0x0E);

// A hex escape in a literal swallows each hex digit after it, so a case such as Alt with a to f
// needs its literal split after \x1b. Characters arrive as UTF-8 and are expected in code page
// 437: C3 A9 becomes 0x82 and E2 94 82 becomes 0xB3.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecodeTest,
    ::testing::Values(
        // Cursor keys in both cursor modes.
        KeyCase{"xterm-256color", "\x1b[A", {ExtendedKey(Scan::Up)}},
        KeyCase{"xterm-256color", "\x1bOB", {ExtendedKey(Scan::Down)}},
        KeyCase{"xterm-256color", "\x1bOD\x1bOC", {ExtendedKey(Scan::Left), ExtendedKey(Scan::Right)}},
        // Home and End as xterm, tmux and screen send them.
        KeyCase{"xterm-256color", "\x1bOH", {ExtendedKey(Scan::Home)}},
        KeyCase{"xterm-256color", "\x1b[1~", {ExtendedKey(Scan::Home)}},
        KeyCase{"xterm-256color", "\x1b[4~", {ExtendedKey(Scan::End)}},
        KeyCase{"xterm-256color", "\x1b[H", {ExtendedKey(Scan::Home)}},
        KeyCase{"xterm-256color", "\x1b[F", {ExtendedKey(Scan::End)}},
        KeyCase{"xterm-256color", "\x1b[7~\x1b[8~", {ExtendedKey(Scan::Home), ExtendedKey(Scan::End)}},
        KeyCase{"screen", "\x1b[1~\x1b[4~", {ExtendedKey(Scan::Home), ExtendedKey(Scan::End)}},
        KeyCase{"tmux-256color", "\x1b[1~\x1b[4~", {ExtendedKey(Scan::Home), ExtendedKey(Scan::End)}},
        KeyCase{"xterm-256color", "\x1b[5~\x1b[6~", {ExtendedKey(Scan::PgUp), ExtendedKey(Scan::PgDn)}},
        KeyCase{"xterm-256color", "\x1b[2~\x1b[3~", {ExtendedKey(Scan::Ins), ExtendedKey(Scan::Del)}},
        KeyCase{"xterm-256color", "\x1bOP\x1b[21~", {ExtendedKey(Scan::F1), ExtendedKey(Scan::F10)}},
        KeyCase{"linux", "\x1b[[A", {ExtendedKey(Scan::F1)}},
        // Esc alone, and Esc before another key.
        KeyCase{"xterm-256color", "\x1b", {Esc}},
        KeyCase{"xterm-256color", "\x1b\x1b[A", {Esc, ExtendedKey(Scan::Up)}},
        // Unknown sequences are dropped whole; Alt with a letter is the BIOS's Alt key.
        KeyCase{"xterm-256color", "\x1b[99~", {}}, KeyCase{"xterm-256color", "\x1b[1;5A", {}},
        KeyCase{"xterm-256color", "\x1bx", {ExtendedKey(0x2D)}},
        // Characters and control keys.
        KeyCase{"xterm-256color", "\r", {Enter}}, KeyCase{"xterm-256color", "\t", {CharKey(9, 0x0F)}},
        KeyCase{"xterm-256color", "\x7f\x08", {Backspace, Backspace}},
        KeyCase{"xterm-256color", "a Z", {CharKey('a'), CharKey(' ', 0x39), CharKey('Z')}},
        KeyCase{"xterm-256color", "\xC3\xA9\xE2\x94\x82", {CharKey(0x82), CharKey(0xB3)}},
        KeyCase{"xterm-256color", "\xE2\x82\xAC", {}},  // no euro sign in code page 437
        KeyCase{"xterm-256color", "\x03", {}, true}));

// Keys that terminals report through curses codes the table above does not reach.
TEST(KeyFromCursesKeyTest, MapsTheKeypadAndShiftedKeys) {
  EXPECT_EQ(KeyFromCursesKey(KEY_A1), ExtendedKey(Scan::Home));
  EXPECT_EQ(KeyFromCursesKey(KEY_C3), ExtendedKey(Scan::PgDn));
  EXPECT_EQ(KeyFromCursesKey(KEY_SLEFT), ExtendedKey(Scan::Left));
  EXPECT_EQ(KeyFromCursesKey(KEY_FIND), ExtendedKey(Scan::Home));
  EXPECT_EQ(KeyFromCursesKey(KEY_SELECT), ExtendedKey(Scan::End));
  EXPECT_EQ(KeyFromCursesKey(KEY_ENTER), Enter);
  // Shift-Tab has the scan code of Tab, 0x0F, but no character, unlike the plain Tab in the table.
  EXPECT_EQ(KeyFromCursesKey(KEY_BTAB), ExtendedKey(0x0F));
  // Zero means that there is no key word for this key.
  EXPECT_EQ(KeyFromCursesKey(KEY_F(11)), 0);
  EXPECT_EQ(KeyFromUnicode(0), 0);
  EXPECT_EQ(KeyFromUnicode(1), CharKey(1));  // Ctrl-A keeps its control code
}

}  // namespace
