// Makes the demo board program: the script, padding up to the owner slot, the slot, and the
// two-byte locator at the very end. sh stops at the script's "exit" and never reads the rest.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr unsigned SlotBase = 32767;
constexpr unsigned Locator = 1;  // the slot at 32768
constexpr std::size_t NameWidth = 20;

void PutName(std::string& out, const std::string& name, bool doubled) {
  out += static_cast<char>(name.size());
  for (std::size_t i = 0; i < NameWidth; ++i) {
    unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
    if (doubled && i < name.size()) c = static_cast<unsigned char>(c * 2);
    out += static_cast<char>(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_board_exe SCRIPT OUT OWNER PREVIOUS\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string owner = argv[3], previous = argv[4];
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "make_board_exe: cannot read %s\n", argv[1]);
    return 1;
  }
  if (bytes.size() >= SlotBase + Locator || owner.size() > NameWidth || previous.size() > NameWidth) {
    std::fprintf(stderr, "make_board_exe: script too long or name longer than 20\n");
    return 1;
  }
  bytes.resize(SlotBase + Locator, '\n');
  bytes += "00000";
  PutName(bytes, owner, false);
  bytes += '\n';  // the byte the stamp leaves alone
  // The previous owner is kept with every byte doubled, as the stamp writes it.
  PutName(bytes, previous, true);
  bytes += '\n';
  bytes += static_cast<char>(Locator & 0xFF);
  bytes += static_cast<char>(Locator >> 8);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_board_exe: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
