// The owner name stamp on program images built from the input, so that even a few bytes
// reach the slot:
//   byte 0-1  the locator (the slot lies at its value + 32767)
//   byte 2    bit 0: put the tag "00000" at the slot; bit 1: cut the image short, at the
//             input's length, wherever the slot is; bits 2-7: length of the owner's name
//   byte 3    how far the image runs on past the slot's end, minus 8 (so the slot may
//             also touch or cross the locator)
//   then      the owner's name, the slot's 48 bytes, and what fills the rest of the image
// Whatever the image, the file keeps its length and only the two name fields may change; a
// stamp that succeeds leaves the owner's name and the previous owner's in them, and one that
// is refused leaves the file as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/globals.h"
#include "fuzz/scratch_dir.h"
#include "package/owner_stamp.h"
#include "platform/runtime/platform_start.h"

namespace {

constexpr std::size_t SlotBase = 32767;
constexpr std::size_t SlotWidth = 48;
constexpr std::size_t NameWidth = 20;

std::string Root;

void SetUp() { Root = MakeFuzzScratchDir("kxfuzzstamp"); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The length byte and the 20 characters of a name field, filled out with spaces.
std::string NameField(const std::string& name) {
  std::string field(1, static_cast<char>(name.size()));
  field += name;
  field.resize(1 + NameWidth, ' ');
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  const std::size_t locator = at(0) | static_cast<std::size_t>(at(1)) << 8;
  const std::size_t slot = SlotBase + locator;
  const std::uint8_t flags = at(2);
  const bool tag = (flags & 1) != 0;
  const bool cut = (flags & 2) != 0;
  std::size_t nameLength = flags >> 2;
  if (nameLength > NameWidth) nameLength = NameWidth;
  const std::size_t fillFrom = 4 + nameLength + SlotWidth;
  // Past the slot's end: at least -8 so the slot may run into the locator or past the end.
  const std::ptrdiff_t runOn = static_cast<std::ptrdiff_t>(at(3)) - 8;

  std::string owner;
  for (std::size_t i = 0; i < nameLength; ++i) owner += static_cast<char>(at(4 + i));

  std::size_t imageSize =
      cut ? size + 2 : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(slot + SlotWidth) + runOn) + 2;
  // Filler: the input's tail over and over, or a fixed byte when the input has none. Whole
  // copies, not a loop over bytes: the target's own loops would cost more than the stamp.
  std::string image;
  if (size > fillFrom) {
    image.assign(reinterpret_cast<const char*>(data) + fillFrom, size - fillFrom);
    while (image.size() < imageSize) image += image;
    image.resize(imageSize);
  } else {
    image.assign(imageSize, static_cast<char>(0xE5));
  }
  for (std::size_t i = 0; i < SlotWidth && slot + i + 2 < imageSize; ++i) {
    char c = static_cast<char>(at(4 + nameLength + i));
    if (tag && i < 5) c = '0';
    image[slot + i] = c;
  }
  image[imageSize - 2] = static_cast<char>(locator & 0xFF);
  image[imageSize - 1] = static_cast<char>(locator >> 8);

  const bool slotFits = slot + SlotWidth + 2 <= imageSize;
  const bool tagFound = slotFits && image.compare(slot, 5, "00000") == 0;
  const std::size_t stored = tagFound ? static_cast<std::uint8_t>(image[slot + 5]) : 0;
  // A stored length that runs past the end of the file is a read error, which ends the program
  // by design; that run is not the stamp's to survive.
  if (tagFound && slot + 6 + stored > imageSize) return 0;

  PlatformStartUnattended("", "C=" + Root);
  HomeDir = "c:";  // the stamp makes it upper case and adds the backslash
  OwnerName.Assign(owner);
  {
    std::ofstream out(Root + "/KX.EXE", std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  const bool stamped = StampOwnerName();
  const std::string after = Slurp(Root + "/KX.EXE");

  if (stamped != tagFound) std::abort();
  if (after.size() != image.size()) std::abort();
  if (!stamped) {
    if (after != image) std::abort();
    return 0;
  }
  std::string previous;
  for (std::size_t i = 0; i < stored && i < NameWidth; ++i) {
    previous += static_cast<char>(static_cast<std::uint8_t>(image[slot + 6 + i]) * 2);
  }
  if (after.compare(slot, 5, "00000") != 0) std::abort();
  if (after.compare(slot + 5, 1 + NameWidth, NameField(owner)) != 0) std::abort();
  if (after.compare(slot + 27, 1 + NameWidth, NameField(previous)) != 0) std::abort();
  // Nothing but the two name fields has changed: before the slot, byte 26, after the slot.
  if (after.compare(0, slot, image, 0, slot) != 0) std::abort();
  if (after[slot + 26] != image[slot + 26]) std::abort();
  if (after.compare(slot + SlotWidth, std::string::npos, image, slot + SlotWidth) != 0) std::abort();
  return 0;
}
