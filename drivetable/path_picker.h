// The path picker: the recorded directories as a scrolling list in the builder frame, where
// the operator marks paths and chooses the default upload and download paths.
#pragma once

#include <cstdint>

struct PickerViewState {
  std::int32_t TopEntry = 1;     // entry on list row 1
  std::int32_t BottomEntry = 0;  // last entry shown
  std::int32_t CursorEntry = 1;  // TopEntry + CursorRow - 1
  int CursorRow = 1;             // list row of the cursor, 1 to 21
  bool RedrawPending = true;     // the whole page is drawn before the next key
};

extern PickerViewState PickerView;

enum class EntryForm { Normal, Cursor };

constexpr int ListRows = 21;

// Runs until the operator quits with at most 120 marks. With no entries at all nothing is
// read or written and only Q and Escape act.
void PickPaths();
// Draws entry n on list row r (screen row r + 1), read from ScanList.
void DrawEntryLine(int row, std::int32_t entry, EntryForm form);
void DrawPage();
void ResetView();
