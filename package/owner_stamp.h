// Writes OwnerName into the owner slot of HomeDir's KX.EXE, moving the name it held into the
// previous-owner field; the file keeps its length, date and time.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

// False when the slot's tag is not there: the problem has been shown and KX.EXE is unchanged.
bool StampOwnerName();

// A copy with a ... z made A ... Z.
Text255 UpperCaseText(std::string_view text);

// The owner slot of a board program's bytes, as the stamp keeps it, for reading back.
enum class OwnerSlotState { Held, NoSlot, NoTag, BadLength };
struct OwnerSlotFields {
  std::uint32_t offset = 0;  // where the slot is (from the file's last two bytes)
  Text<255> owner;           // the owner's name, as many bytes as its length says
  Text<255> previous;        // the previous owner's, as held (its bytes doubled)
};
// NoSlot: the file is too short for the slot it names; NoTag: no "00000" there; BadLength: a
// name length over 20.
OwnerSlotState ReadOwnerSlot(std::string_view exe, OwnerSlotFields& fields);
