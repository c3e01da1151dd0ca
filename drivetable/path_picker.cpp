#include "drivetable/path_picker.h"

#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/number_text.h"
#include "drivetable/path_search.h"
#include "drivetable/scan_list.h"
#include "platform/dos/bios_keyboard.h"
#include "platform/dos/mouse.h"
#include "platform/runtime/console.h"
#include "screen/command_key.h"
#include "screen/frames.h"
#include "screen/key_help.h"
#include "screen/put_text.h"

PickerViewState PickerView;

namespace {
constexpr std::uint8_t AttrReverse = 0x70;
constexpr std::uint8_t BottomRow = 24;
constexpr int MaxMarks = 120;
constexpr char Escape = 0x1B;
constexpr std::uint8_t FindScan = 0x41;       // F7
constexpr std::uint8_t FindAgainScan = 0x5A;  // Shift-F7
constexpr int WheelLines = 3;

enum class PickerAction {
  None,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Mark,
  Download,
  Upload,
  Find,
  FindNext,
  Quit,
  Help
};

// What the keys do in the picker: the key handling looks keys up here and the help is drawn
// from it. A character key has its character, an extended key 0 and its scan code; the lines
// of the mouse have neither. A line without keys text is told by the line before it.
struct PickerKey {
  std::uint8_t ch;
  std::uint8_t scan;
  PickerAction action;
  std::string_view keys;
  std::string_view what;
};

constexpr PickerKey PickerKeys[] = {
    {0, Scan::Up, PickerAction::Up, "\x18 \x19", "move the cursor a line (the list scrolls)"},
    {0, Scan::Down, PickerAction::Down, "", ""},
    {0, Scan::PgUp, PickerAction::PageUp, "PgUp PgDn", "turn a page"},
    {0, Scan::PgDn, PickerAction::PageDown, "", ""},
    {0, Scan::Home, PickerAction::Home, "Home", "the first page, the cursor on its first line"},
    {0, Scan::End, PickerAction::End, "End", "the last page, the cursor on its first line"},
    {'M', 0, PickerAction::Mark, "M", "marks or unmarks the directory, then moves down"},
    {'m', 0, PickerAction::Mark, "", ""},
    {'D', 0, PickerAction::Download, "D", "makes it the default download path (again: clears it)"},
    {'d', 0, PickerAction::Download, "", ""},
    {'U', 0, PickerAction::Upload, "U", "makes it the default upload path (again: clears it)"},
    {'u', 0, PickerAction::Upload, "", ""},
    {'/', 0, PickerAction::Find, "/  F7", "finds a directory by part of its path (any case)"},
    {0, FindScan, PickerAction::Find, "", ""},
    {'N', 0, PickerAction::FindNext, "N  Shift-F7", "finds the next one"},
    {'n', 0, PickerAction::FindNext, "", ""},
    {0, FindAgainScan, PickerAction::FindNext, "", ""},
    {0, 0, PickerAction::None, "Click", "puts the cursor on that line"},
    {0, 0, PickerAction::None, "Double click", "marks or unmarks that line"},
    {0, 0, PickerAction::None, "Wheel", "moves the cursor three lines"},
    {'Q', 0, PickerAction::Quit, "Q  Esc", "leaves the picker (with at most 120 marks)"},
    {'q', 0, PickerAction::Quit, "", ""},
    {Escape, 0, PickerAction::Quit, "", ""},
    {0, Scan::F1, PickerAction::Help, "F1  ?", "shows this help"},
    {'?', 0, PickerAction::Help, "", ""},
};

PickerAction PickerActionFor(std::uint8_t ch, std::uint8_t scan) {
  for (const PickerKey& k : PickerKeys) {
    if (k.action == PickerAction::None) continue;
    if (ch != 0 ? k.ch == ch : (k.ch == 0 && k.scan == scan)) return k.action;
  }
  return PickerAction::None;
}

void ShowPickerHelp() { ShowKeyHelpOf("Keys of the path picker", PickerKeys); }

// The last text searched for, and whether the bottom line shows a search's answer instead of
// its legend until the next key.
Text<32> LastFind;
bool BottomNotice = false;

std::uint8_t ScreenRowOf(int listRow) { return static_cast<std::uint8_t>(listRow + 1); }

Text<16> NumberField(std::int32_t entry) {
  Text<16> field(NumberText(entry, 4));
  field.Append("...");
  return field;
}

Text<32> MarkerText(std::string_view path) {
  bool up = UploadChoice == path;
  bool down = DownloadChoice == path;
  if (up && down) return "\x11\xC4\xC4 Default Up/Download Path";
  if (up) return "\x11\xC4\xC4 Default Upload Path";
  if (down) return "\x11\xC4\xC4 Default Download Path";
  return {};
}

// The count as its field holds it: five characters at most, so that with its brackets it
// ends before the legend; above five digits in thousands, then millions, rounded down.
Text<12> CountText(std::int32_t count) {
  if (count < 100000) return NumberText(count);
  Text<12> t = NumberText(count < 10000000 ? count / 1000 : count / 1000000);
  t.Append(count < 10000000 ? 'k' : 'M');
  return t;
}

void DrawBottomLine() {
  PutText(" [     [              ]    =        =          =          =             =", 2, BottomRow, AttrRed);
  // Up to four characters the count starts at column 4; a fifth grows it to the left.
  Text<12> count = CountText(FoundCount);
  auto at = static_cast<std::uint8_t>(count.Length() > 4 ? 3 : 4);
  PutText(" [", static_cast<std::uint8_t>(at - 2), BottomRow, AttrRed);
  PutText(count, at, BottomRow, AttrWhite);
  PutText("]", static_cast<std::uint8_t>(at + count.Length()), BottomRow, AttrRed);
  PutText("\x18\x19 Home End Pg", 10, BottomRow, AttrWhite);
  PutText("M", 28, BottomRow, AttrWhite);
  PutText("Mark", 30, BottomRow, AttrGreen);
  PutText("D", 37, BottomRow, AttrWhite);
  PutText("DLPath", 39, BottomRow, AttrGreen);
  PutText("U", 48, BottomRow, AttrWhite);
  PutText("ULPath", 50, BottomRow, AttrGreen);
  PutText("Q", 59, BottomRow, AttrWhite);
  PutText("Quit", 61, BottomRow, AttrGreen);
  PutText("Stored", 67, BottomRow, AttrGreen);
}

// Scrolls list rows 1 to 21 by one line inside their own sub-window.
void ScrollList(bool down) {
  ConsoleWindow(2, 2, 79, 22);
  if (down) {
    ConsoleInsertLine();
  } else {
    ConsoleDeleteLine();
  }
  ConsoleWindow(2, 2, 79, 24);
}

void MoveUp() {
  if (PickerView.CursorRow > 1) {
    DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Normal);
    --PickerView.CursorEntry;
    --PickerView.CursorRow;
  } else if (PickerView.TopEntry > 1) {
    DrawEntryLine(1, PickerView.CursorEntry, EntryForm::Normal);
    ScrollList(true);
    --PickerView.TopEntry;
    --PickerView.BottomEntry;
    --PickerView.CursorEntry;
    DrawEntryLine(1, PickerView.CursorEntry, EntryForm::Normal);
  }
}

void MoveDown() {
  if (PickerView.CursorRow < ListRows && PickerView.CursorEntry < FoundCount) {
    DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Normal);
    ++PickerView.CursorEntry;
    ++PickerView.CursorRow;
  } else if (PickerView.CursorRow == ListRows && FoundCount > PickerView.BottomEntry) {
    DrawEntryLine(ListRows, PickerView.CursorEntry, EntryForm::Normal);
    ScrollList(false);
    ++PickerView.TopEntry;
    ++PickerView.BottomEntry;
    ++PickerView.CursorEntry;
    DrawEntryLine(ListRows, PickerView.CursorEntry, EntryForm::Normal);
  }
}

std::int32_t AtLeastOne(std::int32_t n) { return n < 1 ? 1 : n; }
std::int32_t AtMostFound(std::int32_t n) { return n > FoundCount ? FoundCount : n; }

void TurnPage(PickerAction action) {
  switch (action) {
    case PickerAction::Home: ResetView(); break;
    case PickerAction::End:
      PickerView.BottomEntry = FoundCount;
      PickerView.TopEntry = AtLeastOne(FoundCount - (ListRows - 1));
      PickerView.CursorEntry = PickerView.TopEntry;
      PickerView.CursorRow = 1;
      PickerView.RedrawPending = true;
      break;
    case PickerAction::PageUp:
      PickerView.TopEntry = AtLeastOne(PickerView.TopEntry - ListRows);
      PickerView.CursorEntry = PickerView.TopEntry;
      PickerView.BottomEntry = AtMostFound(PickerView.TopEntry + (ListRows - 1));
      PickerView.CursorRow = 1;
      PickerView.RedrawPending = true;
      break;
    case PickerAction::PageDown:
      PickerView.BottomEntry = AtMostFound(PickerView.BottomEntry + ListRows);
      PickerView.TopEntry = AtLeastOne(PickerView.BottomEntry - (ListRows - 1));
      PickerView.CursorEntry = PickerView.TopEntry;
      PickerView.CursorRow = 1;
      PickerView.RedrawPending = true;
      break;
    default: break;
  }
}

void ToggleMarkHere() {
  ScanEntry e = ScanListRead(PickerView.CursorEntry);
  e.Marked = !e.Marked;
  ScanListWrite(PickerView.CursorEntry, e);
  MarkedCount += e.Marked ? 1 : -1;
  DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Normal);
}

void ToggleMark() {
  ToggleMarkHere();
  MoveDown();
}

template <std::size_t N>
void ToggleDefault(Text<N>& choice) {
  ScanEntry e = ScanListRead(PickerView.CursorEntry);
  if (choice.Empty()) {
    choice = e.Path;
  } else if (choice == e.Path) {
    choice.Clear();
  } else {
    return;  // another directory holds this default and must be cleared first
  }
  DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Normal);
}

// Puts the cursor on an entry: on this page it only moves; otherwise the page is turned so
// that it shows the entry, as the page keys turn it.
void ShowEntry(std::int32_t entry) {
  if (entry >= PickerView.TopEntry && entry <= PickerView.BottomEntry) {
    DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Normal);
    PickerView.CursorEntry = entry;
    PickerView.CursorRow = static_cast<int>(entry - PickerView.TopEntry) + 1;
    return;
  }
  PickerView.BottomEntry = AtMostFound(entry + (ListRows - 1));
  PickerView.TopEntry = AtLeastOne(PickerView.BottomEntry - (ListRows - 1));
  PickerView.CursorEntry = entry;
  PickerView.CursorRow = static_cast<int>(entry - PickerView.TopEntry) + 1;
  PickerView.RedrawPending = true;
}

void DrawFindLine(const Text<32>& typed) {
  PutText(RepeatChar(' ', 78), 2, BottomRow, AttrWhite);
  PutText(" Find:", 2, BottomRow, AttrGreen);
  PutText(typed, 9, BottomRow, AttrWhite);
  PutText("Enter", 52, BottomRow, AttrWhite);
  PutText("Find", 58, BottomRow, AttrGreen);
  PutText("Esc", 65, BottomRow, AttrWhite);
  PutText("Cancel", 69, BottomRow, AttrGreen);
  // The console counts columns from the window's left edge, column 2.
  ConsoleGotoXY(8 + static_cast<int>(typed.Length()), BottomRow - 1);
}

// The one-line prompt on the bottom line: false for Escape or an empty line.
bool ReadFindText(Text<32>& typed) {
  typed.Clear();
  for (;;) {
    DrawFindLine(typed);
    std::uint8_t ch = ConsoleReadKey();
    if (ch == 0) {
      ConsoleReadKey();  // no extended key acts here
      continue;
    }
    if (ch == Escape) return false;
    if (ch == 13) return !typed.Empty();
    if (ch == 8) {
      if (!typed.Empty()) typed = Text<32>(typed.View().substr(0, typed.Length() - 1));
      continue;
    }
    if (ch >= 0x20 && typed.Length() < typed.Capacity()) typed.Append(static_cast<char>(ch));
  }
}

// A line on the bottom row in place of the legend, until the next key.
void ShowBottomNotice(std::string_view said, std::string_view text) {
  PutText(RepeatChar(' ', 78), 2, BottomRow, AttrWhite);
  PutText(said, 2, BottomRow, AttrGreen);
  if (!text.empty()) PutText(text, static_cast<std::uint8_t>(3 + said.size()), BottomRow, AttrWhite);
  BottomNotice = true;
}

void FindAgain() {
  std::int32_t found = FindEntryAfter(PickerView.CursorEntry, FoundCount, LastFind.View());
  if (found != 0) {
    ShowEntry(found);
    return;
  }
  ShowBottomNotice(" No path contains", LastFind.View());
}

void Find() {
  Text<32> typed;
  bool entered = ReadFindText(typed);
  DrawBottomLine();
  if (!entered) return;
  LastFind = typed;
  FindAgain();
}

// A click on a list line puts the cursor there, a double click marks or unmarks it; the
// wheel moves three lines.
void ActOnMouse(const MouseEvent& m) {
  if (FoundCount == 0) return;
  switch (m.action) {
    case MouseAction::WheelUp:
      for (int i = 0; i < WheelLines; ++i) MoveUp();
      return;
    case MouseAction::WheelDown:
      for (int i = 0; i < WheelLines; ++i) MoveDown();
      return;
    case MouseAction::Click:
    case MouseAction::DoubleClick: break;
  }
  int listRow = m.row - 1;
  if (listRow < 1 || listRow > ListRows || m.col < 2 || m.col > 79) return;
  std::int32_t entry = PickerView.TopEntry + listRow - 1;
  if (entry > PickerView.BottomEntry) return;
  if (entry != PickerView.CursorEntry) ShowEntry(entry);
  if (m.action == MouseAction::DoubleClick) ToggleMarkHere();
}

// False when the operator may leave.
bool RefuseQuit() {
  if (MarkedCount <= MaxMarks) return false;
  ConsoleGotoXY(1, 23);
  ConsoleWrite(" Too many paths have been marked! Maximum = 120 plus a default download path ");
  ConsoleClearToEol();
  ReadWholeKey();
  return true;
}

// As in less and vi: "again" with nothing searched yet asks nothing, so the keys that follow
// keep their own meaning.
void FindNext() {
  if (LastFind.Empty()) {
    ShowBottomNotice(" No previous search: / or F7 finds a path", {});
  } else {
    FindAgain();
  }
}

// Acts on one keystroke; true when the picker is to end.
bool ActOnKey() {
  std::uint8_t ch = ConsoleReadKey();
  std::uint8_t scan = ch == 0 ? ConsoleReadKey() : 0;
  PickerAction action = PickerActionFor(ch, scan);
  if (action == PickerAction::Help) {
    ShowPickerHelp();
    return false;
  }
  if (action == PickerAction::Quit) return !RefuseQuit();
  if (FoundCount == 0) return false;  // nothing to mark, choose or move to
  switch (action) {
    case PickerAction::Up: MoveUp(); break;
    case PickerAction::Down: MoveDown(); break;
    case PickerAction::Home:
    case PickerAction::End:
    case PickerAction::PageUp:
    case PickerAction::PageDown: TurnPage(action); break;
    case PickerAction::Mark: ToggleMark(); break;
    case PickerAction::Upload: ToggleDefault(UploadChoice); break;
    case PickerAction::Download: ToggleDefault(DownloadChoice); break;
    case PickerAction::Find: Find(); break;
    case PickerAction::FindNext: FindNext(); break;
    case PickerAction::None:
    case PickerAction::Quit:
    case PickerAction::Help: break;
  }
  return false;
}

// Acts on a key or a mouse event; true when the picker is to end.
bool ActOnInput() {
  bool mouse = ConsoleWaitKeyOrMouse();
  // A search's answer stays on the bottom line until the next key (or click).
  if (BottomNotice) {
    BottomNotice = false;
    DrawBottomLine();
  }
  MouseEvent m;
  if (mouse && MouseTake(m)) {
    ActOnMouse(m);
    return false;
  }
  return ActOnKey();
}
}  // namespace

void ResetView() {
  PickerView.TopEntry = 1;
  PickerView.BottomEntry = FoundCount < ListRows ? FoundCount : ListRows;
  PickerView.CursorEntry = 1;
  PickerView.CursorRow = 1;
  PickerView.RedrawPending = true;
}

void DrawEntryLine(int row, std::int32_t entry, EntryForm form) {
  ScanEntry e = ScanListRead(entry);
  std::uint8_t screenRow = ScreenRowOf(row);
  Text<16> number = NumberField(entry);
  if (form == EntryForm::Cursor) {
    PutText(number, 2, screenRow, AttrReverse);
    return;
  }
  PutText(number, 2, screenRow, AttrGreen);
  auto pathColumn = static_cast<std::uint8_t>(2 + number.Length());
  PutText(Concat({" ", e.Path, " "}), pathColumn, screenRow, e.Marked ? AttrReverse : AttrWhite);
  // The console counts columns from the window's left edge, column 2.
  ConsoleGotoXY(static_cast<int>(pathColumn + e.Path.Length() + 2) - 1, row);
  ConsoleClearToEol();
  Text<32> marker = MarkerText(e.Path);
  if (!marker.Empty()) {
    PutText(marker, static_cast<std::uint8_t>(number.Length() + e.Path.Length() + 6), screenRow, AttrYellow);
  }
}

void DrawPage() {
  int row = 1;
  for (std::int32_t entry = PickerView.TopEntry; entry <= PickerView.BottomEntry; ++entry, ++row) {
    DrawEntryLine(row, entry, EntryForm::Normal);
  }
  for (; row <= ListRows; ++row) PutText(RepeatChar(' ', 77), 2, ScreenRowOf(row), 0x00);
  if (FoundCount > 0) DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Cursor);
  PickerView.RedrawPending = false;
}

void PickPaths() {
  ResetView();
  BottomNotice = false;
  LastFind.Clear();
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  DrawBottomLine();
  for (;;) {
    if (PickerView.RedrawPending) {
      DrawPage();
    } else if (FoundCount > 0) {
      DrawEntryLine(PickerView.CursorRow, PickerView.CursorEntry, EntryForm::Cursor);
    }
    if (!BottomNotice) PutText(NumberText(MarkedCount, 3), 76, BottomRow, AttrYellow);
    ConsoleGotoXY(65, 23);
    if (ActOnInput()) return;
  }
}
