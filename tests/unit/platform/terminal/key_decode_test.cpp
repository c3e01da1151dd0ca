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

// A terminal type, the bytes it sends and the key words that must arrive. The bytes are a C
// string, so a case cannot contain a NUL. ctrlBreak tells whether a Ctrl-Break must be pending
// afterwards.
struct KeyCase {
  const char* term;
  const char* bytes;
  std::vector<KeyWord> keys;
  bool ctrlBreak = false;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter. Escapes
// are spelled out so that a printed case does not send live sequences to the terminal of whoever
// runs the tests.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.term << ":";
  for (const char* p = c.bytes; *p; ++p) {
    // The casts matter where char is signed: without them a byte such as 0xC3 would be negative,
    // and masking with 0xFF keeps its hex form to two digits.
    if (*p == 27)
      *os << "ESC";
    else if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) >= 127)
      *os << "\\x" << std::hex << (static_cast<unsigned>(*p) & 0xFF) << std::dec;
    else
      *os << *p;
  }
}

// Opens the real presenter on the slave end of a pseudoterminal while the test plays the terminal
// at the master end. Bytes written there pass through the presenter's polling into the BIOS
// keyboard, from which Type reads them back as key words.
class KeyDecodeTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    // Set before the presenter opens, because the cases with e acute and the line-drawing bar need
    // input read as UTF-8. LC_ALL outranks the other locale variables.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    VideoReset(Adapter::Vga);
    KeyboardUseTerminal();
    std::string error;
    ASSERT_TRUE(PresenterOpenOn(slave_, GetParam().term, error)) << error;
  }
  void TearDown() override {
    // The presenter closes first, while its descriptor is still open. The locale then goes back to
    // C so that later tests in the same process do not inherit it.
    PresenterClose();
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    close(master_);
    close(slave_);
  }
  // Types the bytes in one piece, as a terminal sends a key, and collects what arrives.
  std::vector<KeyWord> Type(const std::string& bytes) {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::vector<KeyWord> keys;
    // Input counts as finished after 80 ms in which no poll reported anything, and each poll that
    // did starts the count again. The span must stay longer than the escape delay, 25 ms by
    // default, or a lone Esc would still be held back when the loop ends.
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(80)) {
      if (PresenterPollInput(20)) quietSince = std::chrono::steady_clock::now();
    }
    while (KeyboardPeek() && !BiosKeyboardBreakPending()) keys.push_back(KeyboardRead());
    return keys;
  }
  // GoogleTest calls TearDown even after a failed SetUp. If openpty fails, the -1 values make both
  // close calls fail without touching another descriptor.
  int master_ = -1, slave_ = -1;
};

TEST_P(KeyDecodeTest, DeliversTheKeyWords) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(Type(c.bytes), c.keys);
  // Type stops reading at a pending break and leaves it in place, so it can be checked here. For
  // the byte 0x03 the key list is empty and this is true.
  EXPECT_EQ(BiosKeyboardTakeBreak(), c.ctrlBreak);
}

// Whole key words are compared, so character and scan code must both match: Enter is character 13
// with scan code 0x1C, whether it comes from the carriage return or from the keypad's sequence.
const KeyWord Esc = CharKey(27, 0x01);
const KeyWord Enter = CharKey(13, 0x1C);
const KeyWord Backspace = CharKey(8, 0x0E);

// The terminal type is part of each case because curses reads the input through that type's
// terminfo entry. An empty key list means that the bytes must vanish whole: if only the start of
// "\x1b[1;5A" were dropped, the program would see a typed A. Alt with x gives scan code 0x2D and
// no character.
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
        KeyCase{"xterm-256color", "\x03", {}, true},
        // Strings the terminal sends unasked are taken whole, through the real terminal too.
        KeyCase{"xterm-256color", "\x1b]0;title abc\x07\x1b]11;rgb:00/00/00\x1b\\", {}},
        KeyCase{"xterm-256color", "\x1b_apc abc\x1b\\\x1b^pm abc\x1b\\", {}},
        KeyCase{"xterm-256color", "\x1b[M ab\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29c", {}},
        KeyCase{"xterm-256color", "\x1b[200~ab\x1b[201~", {CharKey('a'), CharKey('b')}},
        // Keypad keys as terminfo names them.
        KeyCase{"xterm-256color", "\x1bOw\x1bOs", {ExtendedKey(Scan::Home), ExtendedKey(Scan::PgDn)}},
        KeyCase{"xterm-256color", "\x1b[Z\x1bOM", {ExtendedKey(0x0F), Enter}}));

// ---- the decoder alone: bytes in, keys and mouse reports out --------------------------

struct DecodeCase {
  // Label shown in place of the bytes when a case fails.
  const char* what;
  // A std::string, so that a case can be put together from pieces and long runs.
  std::string bytes;
  // What must come out, in order. Empty when the bytes are to be swallowed.
  std::vector<TerminalInput> out;
  // False stands for a single-byte locale, where a byte from 0x80 up is complete in itself and
  // does not begin a UTF-8 character.
  bool utf8 = true;
  bool leftOpen = false;  // the bytes end inside a sequence
};

// Prints the label only, as some cases are megabytes long.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

// These helpers build the expected results. TerminalInput holds the kind, the key word, the column
// and the row, so mouse entries pass 0 for the key.
TerminalInput K(KeyWord k) { return TerminalInput{InputKind::Key, k}; }
TerminalInput Chars(char c) { return K(CharKey(static_cast<std::uint8_t>(c))); }
TerminalInput Press(int col, int row) { return TerminalInput{InputKind::MousePress, 0, col, row}; }
TerminalInput Wheel(bool up, int col, int row) {
  return TerminalInput{up ? InputKind::WheelUp : InputKind::WheelDown, 0, col, row};
}

// Feeds the bytes in one piece, then a quiet spell (as after the escape delay).
std::vector<TerminalInput> Decode(const std::string& bytes, bool utf8 = true) {
  // A new decoder for each call, so no half-read sequence passes from one case to the next.
  KeyDecoder d;
  KeyDecoderReset(d, utf8);
  std::vector<TerminalInput> out;
  for (char c : bytes) KeyDecodeByte(d, static_cast<std::uint8_t>(c), out);
  // A lone Esc is held until it is clear that no sequence follows. Without this call the case "Esc
  // alone" would yield nothing.
  KeyDecodeQuiet(d, out);
  return out;
}

class DecoderTableTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderTableTest, TakesEachStringWhole) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, c.utf8), c.out);
  // The same with an "x" typed after it: the string ends where it should, the x is typed.
  std::vector<TerminalInput> after = c.out;
  after.push_back(Chars('x'));
  // Where the bytes end inside a sequence, the x would become part of it: Esc followed by x is
  // Alt-x, not two keys.
  if (!c.leftOpen) {
    EXPECT_EQ(Decode(c.bytes + "x", c.utf8), after);
  }
}

// Kept apart from the text after it, because a hex escape in a literal takes in every hex digit
// that follows: "\x1bA" would be read as one number. Some literals below are split in two for the
// same reason.
const std::string E = "\x1b";
const TerminalInput Up = K(ExtendedKey(Scan::Up));
const TerminalInput EscIn = K(CharKey(27, 0x01));
const std::string LongCsi = E + "[?64;1;2;6;9;15;16;17;18;21;22;28;29;64;1;2;6;9;15;16;17;18;21;22;28;29c";
const std::string LongOsc = E + "]52;c;" + std::string(5000, 'Q') + "\x07";
// 2U << 20 is 2097152 characters. A decoder that gave up on a string at some fixed length would
// type the remaining Qs as keys.
const std::string HugeOsc = E + "]52;c;" + std::string(2U << 20, 'Q') + "\x07";

// X10 mouse reports add 32 to button, column and row. In "[M ab" the space is button 0, a is 97-32
// = column 65 and b is row 66, while # is 35-32 = 3, a release, which yields nothing. In "[Ma+*"
// the button is 97-32 = 65, wheel down, at 43-32 = 11 and 42-32 = 10. SGR reports carry plain
// decimal numbers and end in M for a press and m for a release. The urxvt form adds 32 to the
// button only.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecoderTableTest,
    ::testing::Values(
        DecodeCase{"plain text", "abc", {Chars('a'), Chars('b'), Chars('c')}},
        DecodeCase{"Esc alone", E, {EscIn}, true, true},
        DecodeCase{"Esc Esc", E + E, {EscIn, EscIn}, true, true},
        DecodeCase{"Esc then a cursor key", E + E + "[A", {EscIn, Up}},
        DecodeCase{"cursor key, normal mode", E + "[A", {Up}},
        DecodeCase{"cursor key, application mode", E + "OA", {Up}},
        DecodeCase{"Shift-Up stays Up", E + "[1;2A", {Up}}, DecodeCase{"Ctrl-Up is no key", E + "[1;5A", {}},
        DecodeCase{"F7", E + "[18~", {K(ExtendedKey(0x41))}},
        DecodeCase{"Shift-F7", E + "[18;2~", {K(ExtendedKey(0x5A))}},
        DecodeCase{"Shift-F1 (xterm)", E + "[1;2P", {K(ExtendedKey(0x54))}},
        DecodeCase{"F1 (SS3)", E + "OP", {K(ExtendedKey(Scan::F1))}},
        DecodeCase{"F1 (Linux console)", E + "[[A", {K(ExtendedKey(Scan::F1))}},
        DecodeCase{"Shift-Tab", E + "[Z", {K(ExtendedKey(0x0F))}},
        DecodeCase{"keypad Enter (SS3 M)", E + "OM", {K(CharKey(13, 0x1C))}},
        DecodeCase{"keypad Home, PgDn (SS3 w, s)",
                   E + "Ow" + E + "Os",
                   {K(ExtendedKey(Scan::Home)), K(ExtendedKey(Scan::PgDn))}},
        DecodeCase{"Alt-x", E + "x", {K(ExtendedKey(0x2D))}}, DecodeCase{"unknown CSI key", E + "[99~", {}},
        DecodeCase{"device attributes reply longer than 32 bytes", LongCsi, {}},
        DecodeCase{"CSI of 300 parameter bytes", E + "[" + std::string(300, '1') + "A", {}},
        DecodeCase{"cursor position report", E + "[24;80R", {}},
        DecodeCase{"window title, BEL", E + "]0;title b a c\x07", {}},
        DecodeCase{"colour reply, ST", E + "]11;rgb:0000/0000/0000" + E + "\\", {}},
        DecodeCase{"OSC of 5000 bytes", LongOsc, {}}, DecodeCase{"DCS", E + "P1$r0m" + E + "\\", {}},
        DecodeCase{"APC", E + "_Gi=1;OK" + E + "\\", {}}, DecodeCase{"PM", E + "^privacy abc" + E + "\\", {}},
        DecodeCase{"SOS", E + "Xstart of string b" + E + "\\", {}},
        DecodeCase{"eight-bit CSI (U+009B)",
                   "\xC2\x9B"
                   "A",
                   {Up}},
        DecodeCase{"eight-bit OSC in a single-byte locale",
                   "\x9D"
                   "0;abc\x07",
                   {},
                   false},
        DecodeCase{"focus in and out", E + "[I" + E + "[O", {}},
        DecodeCase{
            "bracketed paste: the text is typed", E + "[200~ab" + E + "[201~", {Chars('a'), Chars('b')}},
        DecodeCase{"X10 mouse press at 1,1", E + "[M !!", {Press(1, 1)}},
        DecodeCase{"X10 mouse press and release, letters in it", E + "[M ab" + E + "[M#bc", {Press(65, 66)}},
        DecodeCase{"X10 wheel down", E + "[Ma+*", {Wheel(false, 11, 10)}},
        DecodeCase{"SGR mouse press and release", E + "[<0;12;5M" + E + "[<0;12;5m", {Press(12, 5)}},
        DecodeCase{"SGR wheel up", E + "[<64;3;4M", {Wheel(true, 3, 4)}},
        DecodeCase{"SGR right button and motion", E + "[<2;3;4M" + E + "[<32;3;4M", {}},
        DecodeCase{"urxvt mouse", E + "[32;5;6M", {Press(5, 6)}},
        DecodeCase{"Esc ends a string cut short", E + "]0;ab" + E + "[A", {Up}},
        DecodeCase{"CAN ends a sequence",
                   E + "[12\x18"
                       "a",
                   {Chars('a')}},
        DecodeCase{"a sequence cut short is dropped", E + "[1;", {}, true, true},
        DecodeCase{"a string cut short is dropped", E + "]0;abc", {}, true, true},
        DecodeCase{"Ctrl-C inside a sequence is Ctrl-Break", E + "[1\x03", {TerminalInput{InputKind::Break}}},
        DecodeCase{"UTF-8 characters", "\xC3\xA9\xE2\x94\x82", {K(CharKey(0x82)), K(CharKey(0xB3))}},
        DecodeCase{"a broken UTF-8 character is dropped",
                   "\xC3"
                   "a",
                   {Chars('a')}},
        // A string runs to its terminator however long it is; CAN and SUB end it too.
        DecodeCase{"OSC 52 reply of 2 MiB", HugeOsc, {}},
        DecodeCase{"DCS of 2 MiB, ST", E + "P" + std::string(2U << 20, '0') + E + "\\", {}},
        DecodeCase{"CAN ends a string", E + "]0;ab\x18", {}},
        DecodeCase{"SUB ends a string", E + "_ab\x1a", {}},
        DecodeCase{"eight-bit ST under UTF-8 ends a string",
                   "\xC2\x9D"
                   "0;a\xC2\x9C",
                   {}},
        DecodeCase{"a UTF-8 character with 9C in it does not end a string",
                   E + "]0;\xE2\x9C\x9C"
                       "ab\x07",
                   {}},
        // Overlong and surrogate forms are no characters.
        DecodeCase{"overlong slash", "\xC0\xAF", {}}, DecodeCase{"overlong Esc", "\xC0\x9B", {}},
        DecodeCase{"overlong slash in three bytes", "\xE0\x80\xAF", {}},
        DecodeCase{"overlong slash in four bytes", "\xF0\x80\x80\xAF", {}},
        DecodeCase{"overlong A with C1", "\xC1\x81", {}}, DecodeCase{"surrogate", "\xED\xA0\x80", {}},
        DecodeCase{"past U+10FFFF", "\xF4\x90\x80\x80", {}},
        // A raw eight-bit introducer under UTF-8 starts its sequence.
        DecodeCase{"raw CSI under UTF-8, Ctrl-Left",
                   "\x9B"
                   "1;5D",
                   {}},
        DecodeCase{"raw CSI under UTF-8, Up",
                   "\x9B"
                   "A",
                   {Up}},
        DecodeCase{"raw OSC under UTF-8",
                   "\x9D"
                   "0;abc\x07",
                   {}},
        DecodeCase{"raw SS3 under UTF-8",
                   "\x8F"
                   "A",
                   {Up}},
        DecodeCase{"raw ST alone under UTF-8 is no key", "\x9C", {}}));

// The bytes arrive in pieces with a pause between them longer than any wait of the decoder's
// (what the presenter does when no byte comes: KeyDecodeQuiet once the wait has run out).
std::vector<TerminalInput> DecodePaused(const std::vector<std::string>& pieces, bool utf8 = true) {
  // One decoder serves all the pieces, so a sequence begun in one can be completed in the next.
  KeyDecoder d;
  KeyDecoderReset(d, utf8);
  std::vector<TerminalInput> out;
  for (const std::string& piece : pieces) {
    for (char c : piece) KeyDecodeByte(d, static_cast<std::uint8_t>(c), out);
    // The wait is above 0 only while a lone Esc is held. Inside a begun sequence it is 0 and no
    // quiet call is made, unlike in Decode, which makes one at the end in any case.
    if (KeyDecoderWaitMs(d) > 0) KeyDecodeQuiet(d, out);
  }
  return out;
}

// Any pause but one right after an Esc (which is the Esc key after its short delay) changes
// nothing: a sequence cut short is completed by the bytes that continue it.
TEST_P(DecoderTableTest, APauseAnywhereButAfterEscChangesNothing) {
  const DecodeCase& c = GetParam();
  // Long strings are split at their first bytes, in the middle and at the end only.
  std::vector<std::size_t> splits;
  // Starts at 1 and stops before the size, so neither piece is empty.
  for (std::size_t at = 1; at < c.bytes.size(); ++at) {
    // Up to 10000 bytes every split is tried. Longer strings get the splits 1 to 7, the middle one
    // and the last two, since at + 3 exceeds the size only for size-2 and size-1. Trying each
    // place in a 2 MiB string would decode it about two million times.
    if (c.bytes.size() <= 10000 || at < 8 || at == c.bytes.size() / 2 || at + 3 > c.bytes.size())
      splits.push_back(at);
  }
  for (std::size_t at : splits) {
    // Right after an Esc the pause does change the result: Esc, a pause and "[A" give Esc, [ and
    // A. DecoderPauseTest has that case.
    if (c.bytes[at - 1] == '\x1b') continue;
    EXPECT_EQ(DecodePaused({c.bytes.substr(0, at), c.bytes.substr(at)}, c.utf8), c.out)
        << "paused after byte " << at;
  }
}

// Bytes in pieces with a pause after each, and the input that all of them together must yield.
struct PausedCase {
  const char* what;
  std::vector<std::string> pieces;
  std::vector<TerminalInput> out;
};

void PrintTo(const PausedCase& c, std::ostream* os) { *os << c.what; }

class DecoderPauseTest : public ::testing::TestWithParam<PausedCase> {};

TEST_P(DecoderPauseTest, NoByteOfASequenceIsTyped) {
  const PausedCase& c = GetParam();
  EXPECT_EQ(DecodePaused(c.pieces), c.out);
  // Second run with x as a piece of its own, so it comes after one more pause. It must arrive as a
  // plain character, which shows that the decoder has left the sequence.
  std::vector<std::string> then = c.pieces;
  then.emplace_back("x");
  std::vector<TerminalInput> after = c.out;
  after.push_back(Chars('x'));
  EXPECT_EQ(DecodePaused(then), after) << "the sequence is over and what follows is typed";
}

// In the first case the title is still open after "abc", so the pause changes nothing: "bbbb"
// belongs to the title and BEL ends it. In the case that ends in Esc, that Esc drops the begun
// "[1;" and is then held like a lone one, so the pause turns it into the Esc key.
INSTANTIATE_TEST_SUITE_P(
    Pauses, DecoderPauseTest,
    ::testing::Values(
        PausedCase{"title cut short, its tail and BEL after", {E + "]0;abc", "bbbb\x07"}, {}},
        PausedCase{"title cut in its ST", {E + "]0;abc" + E, "\\"}, {}},
        PausedCase{"Ctrl-Left cut before its final", {E + "[1;5", "D"}, {}},
        PausedCase{"Shift-Up cut twice", {E + "[", "1;", "2A"}, {Up}},
        PausedCase{"SS3 cut", {E + "O", "A"}, {Up}},
        PausedCase{"SGR mouse report cut", {E + "[<0;12", ";5M"}, {Press(12, 5)}},
        PausedCase{"X10 mouse report cut", {E + "[M ", "!", "!"}, {Press(1, 1)}},
        PausedCase{"UTF-8 character cut", {"\xC3", "\xA9"}, {K(CharKey(0x82))}},
        PausedCase{"2 MiB string in pieces past the old bound",
                   {E + "]52;c;" + std::string(1U << 20, 'Q'), std::string(1U << 20, 'Q'), "QQ\x07"},
                   {}},
        PausedCase{"Esc inside a sequence cut short, then a pause: the Esc key", {E + "[1;" + E}, {EscIn}},
        // Kept: a lone Esc is Esc after its short delay, and what follows is read afresh.
        PausedCase{"Esc, a pause, then [A", {E, "[A"}, {EscIn, Chars('['), Chars('A')}}));

// The terminal's own key strings come before the standard reading.
TEST(DecoderLearnTest, TakesTheTerminalsOwnKeyStrings) {
  KeyDecoder d;
  KeyDecoderReset(d, true);
  // By the standard reading this string is Ctrl-Up and yields no key, so the PgUp expected below
  // can only come from what was learned here.
  KeyDecoderLearn(d, "\x1b[1;5A", ExtendedKey(Scan::PgUp));
  KeyDecoderLearn(d, "x", ExtendedKey(Scan::PgDn));  // not an escape string: ignored
  std::vector<TerminalInput> out;
  // No quiet call is needed: the learned string is complete with its last byte, and the x comes
  // out at once.
  for (char c : std::string("\x1b[1;5Ax")) KeyDecodeByte(d, static_cast<std::uint8_t>(c), out);
  EXPECT_EQ(out, (std::vector<TerminalInput>{K(ExtendedKey(Scan::PgUp)), Chars('x')}));
}

// A lone Esc waits for the short delay; a sequence that has begun waits for its own bytes.
TEST(DecoderLearnTest, WaitsTheEscapeDelayOnly) {
  KeyDecoder d;
  KeyDecoderReset(d, true);
  std::vector<TerminalInput> out;
  // A wait of 0 means that no timeout is needed, either because nothing is pending or because a
  // sequence is open. KeyDecoderAtRest tells the two apart.
  EXPECT_EQ(KeyDecoderWaitMs(d), 0);
  EXPECT_TRUE(KeyDecoderAtRest(d));
  KeyDecodeByte(d, 0x1B, out);
  EXPECT_EQ(KeyDecoderWaitMs(d), KeyEscDelayMs);
  // The bracket turns the held Esc into the start of a string, which has no time limit.
  KeyDecodeByte(d, ']', out);
  EXPECT_EQ(KeyDecoderWaitMs(d), 0);
  // A quiet spell inside the string neither types anything nor closes it, so its remaining bytes
  // are still swallowed when they come.
  KeyDecodeQuiet(d, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(KeyDecoderAtRest(d));
}

// ESCDELAY as curses reads it: milliseconds; anything else the default.
TEST(DecoderLearnTest, EscDelayFromTheEnvironment) {
  // Only a value made up of digits counts, so a sign, a leading blank or an exponent gives the
  // default of 25. "0" is valid and means no delay, and values too large are cut to 60000, one
  // minute.
  struct Case {
    const char* value;
    int ms;
  } cases[] = {{nullptr, 25}, {"", 25},       {"0", 0},
               {"10", 10},    {"1000", 1000}, {"-5", 25},
               {"1e3", 25},   {" 10", 25},    {"99999999999", 60000}};
  for (const Case& c : cases) EXPECT_EQ(KeyEscDelayFrom(c.value), c.ms) << (c.value ? c.value : "unset");
  KeyDecoder d;
  KeyDecoderReset(d, true);
  // Assigned after the reset, and the wait for a lone Esc follows this field instead of the
  // default.
  d.escDelayMs = 400;
  std::vector<TerminalInput> out;
  KeyDecodeByte(d, 0x1B, out);
  EXPECT_EQ(KeyDecoderWaitMs(d), 400);
}

// Code page 437 also has a picture at position 1, but code point 1 is treated as the control key
// and not looked up among the pictures.
TEST(KeyFromUnicodeTest, KeepsControlCodes) {
  EXPECT_EQ(KeyFromUnicode(0), 0);
  EXPECT_EQ(KeyFromUnicode(1), CharKey(1));  // Ctrl-A keeps its control code
}

}  // namespace
