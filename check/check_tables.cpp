/*
 * Checks two support files by form first and content second. CheckDriveTable splits the table into
 * lines, wants the right key at the start of each and then looks up every path that is filled in;
 * CheckProtocols wants the exact file size and then compares each record field by field with the
 * bytes ProtocolFileBytes builds. When the form is wrong one bad line is printed and the rest is
 * left out, since lines or records could not be told apart reliably.
 */
#include "check/check_tables.h"

#include <string>
#include <vector>

#include "check/check_lines.h"
#include "drivetable/drive_table.h"
#include "protocols/protocol_file.h"

namespace {
constexpr std::string_view DriveTableName = "SUPP\\KXDRIVE.TBL";
constexpr std::string_view ProtocolName = "SUPP\\ZUMK.PRO";
constexpr int TableLines = 2 + DrivePathSlots;

// A record's fields: texts are a length and that many characters (the bytes behind carry no
// meaning), the real and the switches their bytes.
struct Field {
  const char* name;
  int offset;
  int width;
  bool text;
};
// The fields join without a gap, from 0 + 14 = 14 to 155 + 8 = 163, so together they cover a
// record.
constexpr Field ProtocolFields[] = {
    {"name", 0, 14, true},         {"send command", 14, 61, true}, {"receive command", 75, 61, true},
    {"extra text", 136, 13, true}, {"factor", 149, 6, false},      {"switches", 155, 8, false},
};

std::string FieldBytes(const std::uint8_t* record, const Field& f) {
  const char* at = reinterpret_cast<const char*>(record + f.offset);
  if (!f.text) return std::string(at, static_cast<std::size_t>(f.width));
  std::size_t len = static_cast<std::uint8_t>(at[0]);
  // The width counts the length byte, so the name field of 14 holds at most 13 characters. A
  // larger length would take in bytes of the next field.
  if (len > static_cast<std::size_t>(f.width - 1)) return "(a length over the field)";
  return std::string(at, len + 1);
}

// A closing LF adds no empty line, and a last line without one is kept but clears crlf. Empty
// input gives no lines with crlf still true, so the caller must check the count too.
std::vector<std::string> SplitLines(const std::string& bytes, bool& crlf) {
  std::vector<std::string> lines;
  crlf = true;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      crlf = false;
      lines.push_back(bytes.substr(start));
      break;
    }
    std::string line = bytes.substr(start, end - start);
    if (line.empty() || line.back() != '\r') {
      crlf = false;
    } else {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

char Digit(int n) { return static_cast<char>('0' + n); }

// Three digits with leading zeros: 7 gives 007= and 120 gives 120=.
std::string SlotKey(int n) { return std::string{Digit(n / 100), Digit(n / 10 % 10), Digit(n % 10), '='}; }
}  // namespace

void CheckDriveTable() {
  std::string bytes;
  std::string point = "drive table " + std::string(DriveTableName);
  if (ReadDosFile(BoardPath(DriveTableName), bytes) != 0) {
    CheckLine(CheckState::Missing, point);
    return;
  }
  bool crlf = true;
  std::vector<std::string> lines = SplitLines(bytes, crlf);
  std::vector<std::string> keys = {"UL=", "DL="};
  for (int n = 1; n <= DrivePathSlots; ++n) keys.push_back(SlotKey(n));
  // keys has TableLines entries as well, so the equal count keeps keys[i] in range below.
  bool formed = crlf && static_cast<int>(lines.size()) == TableLines;
  for (std::size_t i = 0; formed && i < lines.size(); ++i)
    formed = lines[i].compare(0, keys[i].size(), keys[i]) == 0;
  if (!formed) {
    CheckLine(CheckState::Bad, point + ": not the 122 lines UL=, DL=, 001= ... 120= ended by CR LF (" +
                                   std::to_string(lines.size()) + " lines)");
    return;
  }
  CheckLine(CheckState::Ok, point + ": 122 lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string value = lines[i].substr(keys[i].size());
    if (value.empty()) continue;
    if (DirectoryThere(value)) {
      CheckLine(CheckState::Ok, "table path " + lines[i]);
    } else {
      CheckLine(CheckState::Missing, "table path " + lines[i] + ": no such directory on the mounted drives");
    }
  }
}

void CheckProtocols() {
  std::string bytes;
  std::string point = "protocols " + std::string(ProtocolName);
  if (ReadDosFile(BoardPath(ProtocolName), bytes) != 0) {
    CheckLine(CheckState::Missing, point);
    return;
  }
  constexpr std::size_t Whole = static_cast<std::size_t>(ProtocolRecordSize) * ProtocolCount;
  if (bytes.size() != Whole) {
    CheckLine(CheckState::Bad,
              point + ": " + std::to_string(bytes.size()) + " bytes, not five records of 163");
    return;
  }
  CheckLine(CheckState::Ok, point + ": five records of 163 bytes");
  auto expected = ProtocolFileBytes();
  for (int r = 0; r < ProtocolCount; ++r) {
    const auto* have = reinterpret_cast<const std::uint8_t*>(bytes.data()) + r * ProtocolRecordSize;
    const std::uint8_t* want = expected.data() + r * ProtocolRecordSize;
    // The name comes from the package's record, so a damaged file cannot garble the label;
    // substr(1) drops the length byte.
    std::string record =
        "protocol " + std::to_string(r + 1) + " (" + FieldBytes(want, ProtocolFields[0]).substr(1) + ")";
    std::string wrong;
    for (const Field& f : ProtocolFields) {
      if (FieldBytes(have, f) != FieldBytes(want, f))
        wrong += std::string(wrong.empty() ? "" : ", ") + f.name;
    }
    if (wrong.empty()) {
      CheckLine(CheckState::Ok, record);
    } else {
      CheckLine(CheckState::Bad, record + ": not the package's " + wrong);
    }
  }
}
