// Presenting the video memory, when a terminal shows it; nothing in unattended runs.
#pragma once

void PresentNow();      // flush what changed (waits, pauses, child runs, exit)
void PresentTick();     // flush at most ~60 times a second while writing
void PresentSuspend();  // give the terminal back (before a child runs)
void PresentResume();   // take it again and repaint
