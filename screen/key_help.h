// The help panel of the places where keys are read: a framed list of the keys that act
// there, over the screen until a key, which puts the screen back as it was.
#pragma once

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
