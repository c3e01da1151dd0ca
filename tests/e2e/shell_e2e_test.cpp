// The program from outside: exit codes, closing screen, menu screen, display check, settings.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/runtime/exit_codes.h"
#include "protocols/protocol_file.h"
#include "tests/support/support.h"

using kxtest::RunKxsetup;
using kxtest::Snapshot;
using kxtest::TempDir;
using kxtest::Utf8;

namespace {

// One run and what it left behind. RunWith fills result and snaps; dir is the working directory,
// the parent of the snapshot directory and, unless a test names its own drives, drive C. Files a
// test wants the program to find go into dir before RunWith is called.
struct ShellRun {
  TempDir dir;
  kxtest::RunResult result;
  std::vector<Snapshot> snaps;
};

// Settings are added to a by-value copy of env, so the caller's map stays as it was. The keys
// argument replaces a KXSETUP_KEYS already in env.
void RunWith(ShellRun& r, const std::string& keys, const std::vector<std::string>& args = {},
             kxtest::Env env = {}) {
  env["KXSETUP_KEYS"] = keys;
  env["KXSETUP_SNAPSHOTS"] = r.dir / "snaps";
  // Only a default: a test that sets KXSETUP_DRIVES itself keeps its value.
  if (!env.count("KXSETUP_DRIVES")) env["KXSETUP_DRIVES"] = "C=" + r.dir.path;
  r.result = RunKxsetup(args, env, r.dir.path);
  r.snaps = kxtest::ReadSnapshots(r.dir / "snaps");
}

// n must not be negative: the cast would turn -1 into a huge length.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

TEST(Shell, EnterAtTheFirstMenuQuitsWithTheClosingLines) {
  ShellRun r;
  RunWith(r, "Enter");
  EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
  ASSERT_FALSE(r.snaps.empty());
  const Snapshot& last = r.snaps.back();
  EXPECT_EQ(last.reason, "exit");
  EXPECT_EQ(last.rows, 50);
  // Rows 48 and 49 hold the closing lines, so they are left out of the blank check.
  for (int row = 1; row <= 50; ++row) {
    if (row == 48 || row == 49) continue;
    EXPECT_TRUE(last.RowBlank(row)) << row;
  }
  EXPECT_EQ(last.Text(1, 48, 15), " Kravix! Zumek ");
  // Lengths count screen cells, not bytes: the sharp s takes two bytes in UTF-8 but one cell, so
  // the version is 5 long. The title before it fills columns 1 to 15.
  EXPECT_EQ(last.Text(16, 48, 5), "v1.5\xC3\x9F");
  EXPECT_EQ(last.Text(1, 49, 65), " Thankyou for your support of my work... Keep the Faith!   Rensik");
  EXPECT_EQ(last.Attr(1, 48), 0x07);
  EXPECT_TRUE(last.cursorVisible);
  EXPECT_EQ(last.cursorRow, 1);
  EXPECT_EQ(last.cursorCol, 1);
  EXPECT_NE(r.result.out.find(" Kravix! Zumek v1.5\xC3\x9F - "), std::string::npos);
  EXPECT_NE(r.result.out.find("Keep the Faith!   Rensik\n"), std::string::npos);
}

TEST(Shell, MainScreenCellForCell) {
  ShellRun r;
  RunWith(r, "Up d");
  // Stops here when a snapshot is lacking, since both snaps[0] and snaps[1] are read below: the
  // menu before Up and after it.
  ASSERT_GE(r.snaps.size(), 2u);
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(s.reason, "key");
  // Frame.
  EXPECT_EQ(s.Row(1), Utf8("\xDA" + std::string(78, '\xC4') + "\xBF"));
  // The frame bytes are code page 437 line characters, converted for the comparison. Corner, 78
  // dashes and corner make the full 80 columns.
  EXPECT_EQ(s.Row(25), Utf8("\xC0" + std::string(78, '\xC4') + "\xD9"));
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(s.Text(1, row, 1), Utf8("\xB3"));
    EXPECT_EQ(s.Text(80, row, 1), Utf8("\xB3"));
    EXPECT_EQ(s.Attr(1, row), 0x07);
  }
  // Banner.
  EXPECT_EQ(s.Text(2, 2, 78),
            Spaces(15) + "Kravix! Zumek Professional v1.5\xC3\x9F - Setup Utility" + Spaces(15));
  EXPECT_EQ(s.Attr(2, 2), 0x0E);
  // The 15 leading blanks share the banner's colour but the trailing ones do not: 15 + 48 cells
  // from column 2 end at column 64, and column 65 is back to 0x07.
  EXPECT_EQ(s.Attr(64, 2), 0x0E);
  EXPECT_EQ(s.Attr(65, 2), 0x07);
  EXPECT_EQ(s.Text(2, 3, 9), Spaces(9));
  EXPECT_NE(s.Text(11, 3, 1), " ");
  EXPECT_EQ(s.Attr(11, 3), 0x0E);
  EXPECT_EQ(s.Text(2, 4, 5), Spaces(5));
  EXPECT_EQ(s.Attr(7, 4), 0x0E);
  EXPECT_EQ(s.Text(78, 24, 2), "oo");
  EXPECT_EQ(s.Attr(78, 24), 0x0C);
  // Panel and entries; entry 4 highlighted at the start.
  EXPECT_EQ(s.Text(22, 10, 37), Utf8("\xDA" + std::string(35, '\xC4') + "\xBF"));
  // The panel spans columns 22 to 58 and rows 10 to 15, which leaves rows 11 to 14 for the four
  // entries.
  EXPECT_EQ(s.Text(22, 15, 37), Utf8("\xC0" + std::string(35, '\xC4') + "\xD9"));
  const char* texts[4] = {"Install Kravix!", "Build Kravix! drive table", "Build new protocol def file",
                          "Quit to DOS"};
  for (int n = 1; n <= 4; ++n) {
    int row = 10 + n;
    std::string line = std::string(" ") + static_cast<char>('a' + n - 1) + "  " + texts[n - 1] + " ";
    EXPECT_EQ(s.Text(23, row, static_cast<int>(line.size())), line);
    int len = static_cast<int>(line.size());
    for (int col = 23; col < 23 + len; ++col) {
      // The highlight covers the whole entry in one attribute. Otherwise the blank and the letter
      // in columns 23 and 24 are 0x0F and the rest is 0x0A.
      std::uint8_t want = n == 4 ? 0x70 : (col < 25 ? 0x0F : 0x0A);
      EXPECT_EQ(s.Attr(col, row), want) << n << " col " << col;
    }
    // The colour ends with the entry's own text and does not run on to the panel's right edge.
    EXPECT_EQ(s.Attr(23 + len, row), 0x07);
  }
  // After Up: entry 3 highlighted over columns 23 to 54, entry 4 normal again.
  const Snapshot& t = r.snaps[1];
  EXPECT_EQ(t.Attr(23, 13), 0x70);
  // Entry 3 is 27 characters plus 5 for the blanks and the letter, so 32 cells from column 23 end
  // at 54.
  EXPECT_EQ(t.Attr(54, 13), 0x70);
  EXPECT_EQ(t.Attr(55, 13), 0x07);
  EXPECT_EQ(t.Attr(24, 14), 0x0F);
  EXPECT_EQ(t.Attr(25, 14), 0x0A);
  EXPECT_FALSE(t.cursorVisible);
}

TEST(Shell, RefusedDisplaysShowThreeLinesAndExitZero) {
  for (const char* adapter : {"mda", "cga"}) {
    ShellRun r;
    RunWith(r, "Enter", {}, {{"KXSETUP_ADAPTER", adapter}});
    EXPECT_EQ(r.result.exitCode, 0) << adapter;
    ASSERT_FALSE(r.snaps.empty());
    const Snapshot& s = r.snaps.back();
    // Mode 7 is the monochrome text mode, mode 3 the 80-column colour one.
    EXPECT_EQ(s.mode, std::string(adapter) == "mda" ? 7 : 3);
    EXPECT_EQ(s.rows, 25);
    EXPECT_TRUE(s.RowBlank(1));
    EXPECT_EQ(s.Text(1, 2, 53), " OOPS!!! Got a problem...  I can't set up parameters!");
    EXPECT_EQ(s.Text(1, 3, 52), "         Kravix! Zumek requires a Color VGA monitor.");
    EXPECT_EQ(s.Text(1, 4, 26), "         KXSetup aborting!");
    EXPECT_TRUE(s.RowBlank(5));
    EXPECT_NE(r.result.out.find("KXSetup aborting!"), std::string::npos);
  }
}

TEST(Shell, EgaRunsIn43Rows) {
  ShellRun r;
  RunWith(r, "d", {}, {{"KXSETUP_ADAPTER", "ega"}});
  EXPECT_EQ(r.result.exitCode, 0);
  ASSERT_FALSE(r.snaps.empty());
  // An EGA has 350 scan lines, and with 8-line characters 350 / 8 gives 43 full rows.
  EXPECT_EQ(r.snaps.front().rows, 43);
}

TEST(Shell, ProtocolFileFromTheCommandLine) {
  ShellRun r;
  kxtest::MakeDir(r.dir / "SUPP");
  // The old content must be replaced completely: any x that stayed would break the comparison
  // below.
  kxtest::WriteFile(r.dir / "SUPP/ZUMK.PRO", std::string(2000, 'x'));
  RunWith(r, "", {"CX"});
  EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
  // The expected bytes come from the program's own function, so this checks that they reach the
  // file whole, not that they are the right ones.
  auto want = ProtocolFileBytes();
  EXPECT_EQ(kxtest::ReadFile(r.dir / "SUPP/ZUMK.PRO"), std::string(want.begin(), want.end()));
}

TEST(Shell, ProtocolFileWithoutSuppEndsWithRuntimeError3) {
  ShellRun r;
  RunWith(r, "", {"CX"});
  // The run-time error's number is also the exit code.
  EXPECT_EQ(r.result.exitCode, 3);
  EXPECT_NE(r.result.err.find("Runtime error 3"), std::string::npos);
  EXPECT_NE(r.result.out.find("Runtime error 3"), std::string::npos);
}

TEST(Shell, CtrlCEndsWith255AndCaretC) {
  ShellRun r;
  RunWith(r, "Down Ctrl-C");
  EXPECT_EQ(r.result.exitCode, 255);
  EXPECT_NE(r.result.out.find("^C"), std::string::npos);
}

TEST(Shell, HelpVersionAndBadSettings) {
  auto help = RunKxsetup({"--help"}, {});
  EXPECT_EQ(help.exitCode, 0);
  // The search keys and the mouse are described, in the help and in the man page.
  std::string page = kxtest::ReadFile(std::string(KX_SOURCE_DIR) + "/docs/kxsetup.1");
  for (const char* word : {"F7", "Shift-F7", "KXSETUP_MOUSE", "double click", "wheel", "Click"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_NE(page.find(word), std::string::npos) << word;
  }
  auto v = RunKxsetup({"--version"}, {});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_NE(v.out.find("v1.5"), std::string::npos);
  TempDir d;
  // Each case breaks one setting: an unknown adapter, a misspelt key, a missing directory, a drive
  // name of two letters, an unaccepted mouse value, and a click in column 81 of an 80-column
  // screen.
  struct Case {
    const char* key;
    std::string value;
  } bad[] = {
      {"KXSETUP_ADAPTER", "hercules"}, {"KXSETUP_KEYS", "Enterr"}, {"KXSETUP_DRIVES", "C=/no/such/dir"},
      {"KXSETUP_DRIVES", "CC=/tmp"},   {"KXSETUP_MOUSE", "on"},    {"KXSETUP_KEYS", "Click 81 1"}};
  for (const Case& c : bad) {
    kxtest::Env env = {{"KXSETUP_KEYS", "Enter"}};
    // Replaces the working script only in the KXSETUP_KEYS cases. The others keep Enter, so a
    // wrongly accepted setting would let the run quit normally instead of failing for want of
    // input.
    env[c.key] = c.value;
    auto r = RunKxsetup({}, env, d.path);
    EXPECT_EQ(r.exitCode, 64) << c.key << "=" << c.value;
    EXPECT_FALSE(r.err.empty());
  }
}

// The part of a text from a heading to the first line that starts with the end mark.
std::string Section(const std::string& text, const std::string& from, const std::string& endMark) {
  std::size_t start = text.find(from);
  // A missing heading gives an empty section, in which NamesCode finds nothing, so the test fails
  // for each code.
  if (start == std::string::npos) return {};
  // The mark counts only at the start of a line. With "\n" as the mark the section ends at the
  // first blank line; with ".SH" the heading at the start is not taken for its own end.
  std::size_t end = text.find("\n" + endMark, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether a number stands alone in a text (" 70 ", not "170" or "0x70").
bool NamesCode(const std::string& text, int code) {
  std::string n = std::to_string(code);
  // Searching on from at + 1 lets a hit inside a longer number, such as the 70 in 170, be passed
  // over without ending the search.
  for (std::size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + 1)) {
    std::size_t after = at + n.size();
    // The two sides differ: punctuation may stand before the code, but white space must follow it,
    // so "(70 " counts and "70." or a code at the very end does not. The casts matter because the
    // character functions are undefined for negative values.
    bool alone = (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
                 after < text.size() && std::isspace(static_cast<unsigned char>(text[after]));
    if (alone) return true;
  }
  return false;
}

TEST(Shell, TheHelpTheReadmeAndTheManPageNameEveryExitCode) {
  std::string source(KX_SOURCE_DIR);
  std::string help = RunKxsetup({"--help"}, {}).out;
  const std::string sections[] = {
      Section(help, "Exit codes:", "\n"),
      Section(kxtest::ReadFile(source + "/README.md"), "Exit codes:", "\n"),
      Section(kxtest::ReadFile(source + "/docs/kxsetup.1"), ".SH EXIT STATUS", ".SH"),
  };
  // This list is kept by hand: a code added to the program is checked only once it is added here
  // too.
  for (int code : {ExitOk, ExitUsage, ExitInternalError, ExitBusy, ExitNoInput, ExitCtrlBreak}) {
    EXPECT_TRUE(NamesCode(sections[0], code)) << "--help lacks " << code;
    EXPECT_TRUE(NamesCode(sections[1], code)) << "README.md lacks " << code;
    EXPECT_TRUE(NamesCode(sections[2], code)) << "kxsetup.1 lacks " << code;
  }
}

TEST(Shell, OptionsAndUnknownOptions) {
  TempDir d;
  // The script would run the program if an option let it start: an option never draws.
  kxtest::Env env = {{"KXSETUP_KEYS", "d"}, {"KXSETUP_SNAPSHOTS", d / "s"}};
  for (const char* help : {"-h", "--help"}) {
    auto r = RunKxsetup({help}, env, d.path);
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_NE(r.out.find("Usage: kxsetup [ARG]"), std::string::npos) << help;
    // Requested help goes to standard output alone; the refused options below print their usage on
    // the error stream and leave standard output empty.
    EXPECT_EQ(r.err, "") << help;
  }
  for (const char* version : {"-V", "--version"}) {
    auto r = RunKxsetup({version}, env, d.path);
    EXPECT_EQ(r.exitCode, 0) << version;
    EXPECT_EQ(r.out, "kxsetup v1.5\xC3\x9F (Kravix! Zumek setup utility)\n") << version;
  }
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"-x"}, {"-"}, {"--"}, {"-help"}, {"B", "-q"}, {"-hV"}, {"--help", "--bogus"}};
  // Among these, a bad option after a valid argument, joined short options and a bad option after
  // --help are all refused. args.back() labels the failures, so no list may be empty.
  for (const auto& args : bad) {
    auto r = RunKxsetup(args, env, d.path);
    EXPECT_EQ(r.exitCode, 64) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_NE(r.err.find("Usage: kxsetup [ARG]"), std::string::npos) << args.back();
  }
  // All runs above share this snapshot path, so one check at the end covers them.
  EXPECT_FALSE(kxtest::PathExists(d / "s")) << "an option started the program";
}

TEST(Shell, NoTerminalAndNoScriptIs124) {
  TempDir d;
  auto r = RunKxsetup({}, {}, d.path);
  EXPECT_EQ(r.exitCode, 124);
  // Down only moves the highlight. The script then runs out with the menu still open, which ends
  // like having no script.
  auto ran = RunKxsetup({}, {{"KXSETUP_KEYS", "Down"}}, d.path);
  EXPECT_EQ(ran.exitCode, 124);
}
