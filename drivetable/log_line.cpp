/*
 * Steps down a line, then turns the window row into a screen row: window top 2 and row 5 give 6.
 */
#include "drivetable/log_line.h"

#include "platform/runtime/console.h"

std::uint8_t StartLogLine() {
  ConsoleWrite("\r\n");
  return static_cast<std::uint8_t>(ConsoleWindowTop() + ConsoleWhereY() - 1);
}
