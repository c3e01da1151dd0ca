// The help panel on F1 (and ? at the menu and in the picker): shown over the screen, closed
// by any key without that key acting, and the run otherwise the same as one without it.
#include <gtest/gtest.h>

#include "common/globals.h"
#include "drivetable/path_picker.h"
#include "install/welcome.h"
#include "shell/main_menu.h"
#include "tests/unit/drivetable/drive_fixture.h"
#include "tests/unit/install/install_dialogue.h"

using kxtest::Snapshot;
using kxtest::TempDir;

namespace {

bool SameScreen(const Snapshot& a, const Snapshot& b) {
  return a.text == b.text && a.attr == b.attr && a.cursorCol == b.cursorCol && a.cursorRow == b.cursorRow &&
         a.cursorVisible == b.cursorVisible;
}

bool Shows(const Snapshot& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The run with help keys is the plain run with, at each help, the panel and the screen
// before it once more: that screen comes back cell for cell, and nothing else differs.
void ExpectHelpOnly(const std::vector<Snapshot>& withHelp, const std::vector<Snapshot>& plain,
                    const std::string& title, int helps) {
  std::size_t j = 0;
  int seen = 0;
  for (std::size_t i = 0; i < withHelp.size(); ++i) {
    if (Shows(withHelp[i], title)) {
      ++seen;
      ASSERT_GT(i, 0u);
      ASSERT_LT(i + 1, withHelp.size());
      EXPECT_TRUE(SameScreen(withHelp[i + 1], withHelp[i - 1])) << "the screen after help " << seen;
      ++i;
      continue;
    }
    ASSERT_LT(j, plain.size()) << "more waits than the plain run";
    EXPECT_TRUE(SameScreen(withHelp[i], plain[j])) << "wait " << i << " against " << j;
    ++j;
  }
  EXPECT_EQ(j, plain.size());
  EXPECT_EQ(seen, helps);
}

const Snapshot* Panel(const std::vector<Snapshot>& snaps, const std::string& title) {
  for (const Snapshot& s : snaps) {
    if (Shows(s, title)) return &s;
  }
  return nullptr;
}

void ExpectLines(const Snapshot& s, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) EXPECT_TRUE(Shows(s, t)) << t;
  bool closing = false;
  for (std::size_t row = 0; row < 25 && !closing; ++row) {
    std::size_t col = s.text[row].find(U"Any key closes this help.");
    if (col == std::u32string::npos) continue;
    closing = true;
    EXPECT_EQ(s.attr[row][col], 0x4F);  // white on red, as the builder's help
  }
  EXPECT_TRUE(closing);
}

struct MenuRun {
  char choice = 0;
  std::vector<Snapshot> snaps;
};

MenuRun Menu(const std::string& keys) {
  TempDir t;
  kxtest::MakeDir(t / "c");
  kxtest::MakeDir(t / "snaps");
  kxtest::StartMachine(keys, "C=" + (t / "c"), t / "snaps");
  MenuChoice = 0;
  MenuRun run;
  run.choice = MainMenu();
  run.snaps = kxtest::ReadSnapshots(t / "snaps");
  return run;
}

std::vector<Snapshot> Dialogue(const std::string& keys) {
  TempDir t;
  return InstallDialogue(t, keys);
}

}  // namespace

TEST(KeyHelp, MainMenu) {
  MenuRun plain = Menu("Down b");
  MenuRun help = Menu("F1 x Down ? Space b");
  EXPECT_EQ(help.choice, 'B');
  ExpectHelpOnly(help.snaps, plain.snaps, "Keys of the menu", 2);
  const Snapshot* s = Panel(help.snaps, "Keys of the menu");
  ASSERT_NE(s, nullptr);
  ExpectLines(*s,
              {"Enter", "runs the highlighted entry", "a b c d", "Click", "on an entry runs it", "F1  ?"});
  // '{' gives F1's command code but is no extended key; F2 means nothing here either.
  for (const char* keys : {"{ b", "F2 b"}) {
    MenuRun other = Menu(keys);
    EXPECT_EQ(other.choice, 'B');
    EXPECT_EQ(Panel(other.snaps, "Keys of the menu"), nullptr) << keys;
  }
}

TEST(KeyHelp, InstallQuestions) {
  const std::string title = "Keys of this question";
  auto plain = Dialogue("y x Enter d y");
  // The key that closes a panel is not the answer: n, q and n again would each end or turn
  // the dialogue elsewhere.
  auto help = Dialogue("F1 n y x Enter F1 q d F1 n y");
  EXPECT_EQ(HomeDir.Str(), "D:\\ZUMK\\");
  ExpectHelpOnly(help, plain, title, 3);
  std::vector<const Snapshot*> panels;
  for (const Snapshot& s : help) {
    if (Shows(s, title)) panels.push_back(&s);
  }
  ASSERT_EQ(panels.size(), 3u);
  ExpectLines(*panels[0],
              {"N", "does not install: back to the menu", "any other key", "goes on to the owner's name"});
  ExpectLines(*panels[1], {"A to Z", "installs on that drive", "the drive of the work directory"});
  ExpectLines(*panels[2], {"asks for the name and the drive again", "Q", "installs there"});
  // Each question stays in sight beside its panel.
  EXPECT_TRUE(Shows(*panels[0], "Install Kravix! Zumek (Y/n)"));
  EXPECT_TRUE(Shows(*panels[1], "Please enter the drive where Kravix! Zumek is to be installed:"));
  EXPECT_TRUE(Shows(*panels[2], "(Y/n or Q = Quit)"));
  // ? is an answer like any other at these questions: it confirms.
  auto question = Dialogue("? x Enter d ?");
  EXPECT_EQ(Panel(question, title), nullptr);
  EXPECT_EQ(HomeDir.Str(), "D:\\ZUMK\\");
}

class PickerHelp : public DriveTest {
 protected:
  std::vector<Snapshot> Pick(const std::string& keys) {
    std::filesystem::remove_all(snaps);
    UploadChoice.Clear();
    Start(keys);
    ConsoleWindow(2, 2, 79, 24);
    std::vector<std::string> paths;
    for (int i = 1; i <= 30; ++i) paths.push_back("C:\\D" + std::to_string(i));
    MakeScanList(paths);
    PickPaths();
    return kxtest::ReadSnapshots(snaps);
  }
};

TEST_F(PickerHelp, ShownClosedAndNothingElse) {
  const std::string title = "Keys of the path picker";
  auto plain = Pick("Down m u q");
  auto plainMarks = WorkFile();
  // Esc and q close the panel; neither leaves the picker.
  auto help = Pick("Down F1 Esc ? q m u F1 x q");
  EXPECT_EQ(WorkFile(), plainMarks);
  EXPECT_EQ(UploadChoice.Str(), "C:\\D3");
  ExpectHelpOnly(help, plain, title, 3);
  const Snapshot* s = Panel(help, title);
  ASSERT_NE(s, nullptr);
  ExpectLines(*s, {"PgUp PgDn", "marks or unmarks the directory", "/  F7",
                   "finds a directory by part of its path", "N  Shift-F7", "Click", "Double click", "Wheel",
                   "moves the cursor three lines", "Q  Esc", "F1  ?"});
}
