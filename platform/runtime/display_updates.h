// When the terminal is brought up to date with the video memory (interactive runs; nothing
// in unattended ones, which have no terminal to show it on).
#pragma once

void DisplayUpdateNow();    // at once: before waits and pauses, around child runs, at exit
void DisplayUpdatePaced();  // while the program writes: at most ~60 times a second
void DisplayHandOver();     // give the terminal back (before a child runs)
void DisplayTakeBack();     // take it again and repaint
