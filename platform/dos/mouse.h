// The mouse as the program sees it: a small queue of clicks and wheel turns at screen
// positions, filled by the terminal or by a key script's Click items. A key read that does
// not ask for the mouse drops what is queued, so screens without mouse handling stay as
// they are.
#pragma once

#include <cstdint>

enum class MouseAction : std::uint8_t { Click, DoubleClick, WheelUp, WheelDown };

struct MouseEvent {
  MouseAction action = MouseAction::Click;
  int col = 0, row = 0;  // screen column and row, from 1
};

// A second click on the same cell within this time (and with no key between) is a double click.
constexpr unsigned MouseDoubleClickMs = 500;

// A press of the first button or a wheel turn; clicks are told apart from double clicks here.
void MousePush(MouseAction action, int col, int row);
bool MousePending();
bool MouseTake(MouseEvent& event);
void MouseFlush();
// A key came between two clicks: the next click is a single one.
void MouseForgetClick();
