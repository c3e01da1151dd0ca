/*
 * Keeps screen copies on the heap as a stack, a handle being the pointer to its buffer. SaveScreen
 * pushes one; RestoreScreen copies it back and then drops it through ReleaseScreen, so a handle
 * serves one restore.
 */
#include "screen/save_stack.h"

#include <cstring>

#include "common/globals.h"
#include "platform/dos/video.h"
#include "platform/runtime/fatal_error.h"

namespace {
signed char Depth = 0;
SavedScreen Slots[MaxSavedScreens + 1] = {};  // slot 0 unused

std::uint8_t* Base() { return VideoSegment(ScreenBaseSegment) + ScreenBaseOffset; }

bool Held(SavedScreen handle) {
  for (int i = 1; i <= Depth; ++i) {
    if (Slots[i] == handle) return true;
  }
  return false;
}
}  // namespace

void SaveScreen(SavedScreen& handle) {
  // A seventh save would overwrite a buffer still held by someone else.
  if (Depth >= MaxSavedScreens) InternalError("a seventh screen save while six are held");
  ++Depth;
  handle = new std::uint8_t[SavedScreenBytes];
  Slots[Depth] = handle;
  std::memcpy(handle, Base(), SavedScreenBytes);
}

void RestoreScreen(SavedScreen& handle) {
  // Checked before the copy, since ReleaseScreen's own check would come too late.
  if (handle == nullptr || !Held(handle)) InternalError("restore of a saved screen that is not held");
  std::memcpy(Base(), handle, SavedScreenBytes);
  VideoRowsWritten(ScreenBaseOffset / (VideoColumns * 2),
                   (ScreenBaseOffset + SavedScreenBytes - 1) / (VideoColumns * 2));
  VideoTouched();
  ReleaseScreen(handle);
}

// Later saves go with it: releasing the second of four frees the fourth and third, then the
// second, and leaves a depth of 1.
void ReleaseScreen(SavedScreen& handle) {
  if (handle == nullptr || !Held(handle)) InternalError("release of a saved screen that is not held");
  while (Slots[Depth] != handle) {
    delete[] Slots[Depth];
    Slots[Depth] = nullptr;
    --Depth;
  }
  if (Depth > 0) --Depth;
  Slots[Depth + 1] = nullptr;
  delete[] handle;
  handle = nullptr;
}

int SaveDepth() { return Depth; }
