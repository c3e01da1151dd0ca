// The help panel of the places where keys are read: a framed list of the keys that act
// there, over the screen until a key, which puts the screen back as it was.
#pragma once

#include <cstddef>
#include <string_view>

struct KeyHelpLine {
  std::string_view keys;  // as the keyboard names them, e.g. "PgUp PgDn"
  std::string_view what;  // what they do there
};

constexpr int KeyHelpLinesMax = 20;  // the panel stays inside the upper 25 rows

// Draws the panel in the middle of the upper screen (clear of keepRow, when given: the row
// of the question it helps with), waits for one key (read whole, not used), and restores the
// screen through the save stack. The console's cursor, window and attribute are untouched.
void ShowKeyHelp(std::string_view title, const KeyHelpLine* lines, int count, int keepRow = 0);

// The panel for a place's table of keys (records with the fields keys and what): a record
// without keys of its own (another record's line names it too) gets no line.
template <class Key, std::size_t N>
void ShowKeyHelpOf(std::string_view title, const Key (&keys)[N], int keepRow = 0) {
  KeyHelpLine lines[KeyHelpLinesMax];
  int n = 0;
  for (const Key& k : keys) {
    if (!k.keys.empty() && n < KeyHelpLinesMax) lines[n++] = {k.keys, k.what};
  }
  ShowKeyHelp(title, lines, n, keepRow);
}
