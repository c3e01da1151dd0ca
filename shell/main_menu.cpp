#include "shell/main_menu.h"

#include <cstdint>

#include "common/globals.h"
#include "platform/dos/bios_keyboard.h"
#include "platform/dos/mouse.h"
#include "platform/runtime/console.h"
#include "screen/command_key.h"
#include "screen/frames.h"
#include "screen/key_help.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "shell/banner.h"

namespace {

const Text<30> MenuItems[4] = {"Install Kravix!", "Build Kravix! drive table", "Build new protocol def file",
                               "Quit to DOS"};

std::uint8_t ItemRow(int n) { return static_cast<std::uint8_t>(10 + n); }
char ItemLetter(int n) { return static_cast<char>('a' + n - 1); }

void PaintItem(int n) {
  const char letter[3] = {' ', ItemLetter(n), 0};
  PutText(letter, 23, ItemRow(n), AttrWhite);
  PutText(Concat({"  ", MenuItems[n - 1], " "}), 25, ItemRow(n), AttrGreen);
}

void PaintItemHighlighted(int n) {
  const char letter[3] = {' ', ItemLetter(n), 0};
  PutText(Concat({letter, "  ", MenuItems[n - 1], " "}), 23, ItemRow(n), 0x70);
}

enum class MenuAction { None, Choose, Pick, Up, Down, Help };

constexpr std::uint16_t NoKey = 0xFFFF;  // a line of the help that no key reaches (the mouse)
constexpr std::uint16_t CodeQuestion = 255;

// What the keys do at the menu: the key handling looks keys up here and the help is drawn
// from it. A line without keys text is told by the line before it. Only F1 must have come
// as an extended key: '{' gives the same command code.
struct MenuKey {
  std::uint16_t code;
  bool extendedOnly;
  MenuAction action;
  std::string_view keys;
  std::string_view what;
};

constexpr MenuKey MenuKeys[] = {
    {CommandEnter, false, MenuAction::Choose, "Enter", "runs the highlighted entry"},
    {1, false, MenuAction::Pick, "a b c d", "run that entry at once (either case)"},
    {2, false, MenuAction::Pick, "", ""},
    {3, false, MenuAction::Pick, "", ""},
    {4, false, MenuAction::Pick, "", ""},
    {CommandUp, false, MenuAction::Up, "\x18 Up", "moves the highlight up (from the top round to the foot)"},
    {CommandDown, false, MenuAction::Down, "\x19 Down",
     "moves the highlight down (from the foot round to the top)"},
    {NoKey, false, MenuAction::None, "Click", "on an entry runs it"},
    {Scan::F1, true, MenuAction::Help, "F1  ?", "shows this help"},
    {CodeQuestion, false, MenuAction::Help, "", ""},
};

const MenuKey* MenuKeyFor(std::uint16_t code, bool extended) {
  for (const MenuKey& k : MenuKeys) {
    if (k.code == code && (extended || !k.extendedOnly)) return &k;
  }
  return nullptr;
}

void ShowMenuHelp() { ShowKeyHelpOf("Keys of the menu", MenuKeys); }

// The entry a click at this screen position falls on, 0 for none.
int ItemAt(const MouseEvent& m) {
  if (m.action != MouseAction::Click && m.action != MouseAction::DoubleClick) return 0;
  if (m.col < 23 || m.col > 57) return 0;
  for (int n = 1; n <= 4; ++n) {
    if (m.row == ItemRow(n)) return n;
  }
  return 0;
}

}  // namespace

char MainMenu() {
  ConsoleSetAttr(0x07);
  ClearPanel(1, 1, 80, 25);
  ConsoleWindow(2, 2, 79, 24);
  PutText(Concat({"               Kravix! Zumek Professional ", VersionText, " - Setup Utility"}), 2, 2,
          AttrYellow);
  PutText(Concat({"         ", RightsNotice}), 2, 3, AttrYellow);
  PutText(Concat({"     ", SupportLine}), 2, 4, AttrYellow);
  PutText("oo", 78, 24, AttrRed);
  SaveScreen(MenuScreen);
  ConsoleSetAttr(0x07);
  char result = MenuChoice;
  if (result == 0) {
    ClearPanel(22, 10, 58, 15);
    for (int n = 1; n <= 4; ++n) PaintItem(n);
    int current = 4;
    while (ConsoleKeyPressed()) ConsoleReadKey();
    MouseFlush();  // clicks made before the menu was there are dropped like typed-ahead keys
    bool chosen = false;
    while (!chosen) {
      PaintItemHighlighted(current);
      MouseEvent m;
      if (ConsoleWaitKeyOrMouse() && MouseTake(m)) {
        // A click on an entry chooses it, as its letter does.
        int n = ItemAt(m);
        if (n == 0) continue;
        PaintItem(current);
        current = n;
        PaintItemHighlighted(current);
        chosen = true;
        continue;
      }
      std::uint16_t code = ReadCommandKey();
      const MenuKey* key = MenuKeyFor(code, CommandKeyWasExtended);
      if (key != nullptr && key->action == MenuAction::Help) {
        ShowMenuHelp();  // the highlight stays as it is under the panel
        continue;
      }
      if (code != CommandEnter && code != CommandEscape) PaintItem(current);
      switch (key == nullptr ? MenuAction::None : key->action) {
        case MenuAction::Choose: chosen = true; break;
        case MenuAction::Pick:
          current = code;
          PaintItemHighlighted(current);
          chosen = true;
          break;
        case MenuAction::Up: current = current == 1 ? 4 : current - 1; break;
        case MenuAction::Down: current = current == 4 ? 1 : current + 1; break;
        case MenuAction::None:
        case MenuAction::Help: break;
      }
    }
    result = static_cast<char>(64 + current);
  }
  RestoreScreen(MenuScreen);
  return result;
}
