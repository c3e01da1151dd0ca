// The terminal's input: bytes read from the terminal, made keys and mouse reports by the
// decoder, and delivered into the keyboard buffer and the mouse queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/key_decode.h"
#include "platform/terminal/terminal_view.h"

struct TerminalInputReader {
  int fd = -1;  // the terminal, read directly: curses would poll before every byte
  KeyDecoder decoder;
  std::uint64_t lastByteMs = 0;
  std::vector<TerminalInput> decoded;  // not yet delivered
  bool mouse = false;                  // reports asked for
  std::string mouseOn, mouseOff;       // the sequences that ask for them and stop them
};

// Sets up the descriptor read from and the decoder, with this terminal's own key strings.
void TerminalInputOpen(TerminalInputReader& reader, int fd, bool utf8);
void TerminalInputClose(TerminalInputReader& reader);
// Takes the bytes waiting, in one read, through the decoder. Only for a terminal that has
// bytes to read (or has hung up): the read would wait otherwise.
void TerminalInputTakeBytes(TerminalInputReader& reader);
// Delivers what was decoded; mouse reports at the screen positions the view shows there.
// True if something was delivered.
bool TerminalInputDeliver(TerminalInputReader& reader, const TerminalView& view);
// Milliseconds until a sequence in progress counts as ended (a lone Esc, one cut short);
// -1 when none is in progress.
int TerminalInputQuietInMs(const TerminalInputReader& reader);
// Ends a sequence whose time is up and delivers what it made.
bool TerminalInputFinishQuiet(TerminalInputReader& reader, const TerminalView& view);
// Finds how this terminal is asked for mouse reports; false when it reports no mouse.
bool TerminalInputFindMouse(TerminalInputReader& reader);
