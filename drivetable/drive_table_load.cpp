/*
 * Reads the stored table back at the run's first build. The parser is strict: it expects exactly
 * the 122 keys in the order WriteDriveTable puts them, and one wrong line rejects the whole text.
 * StartFromStoredTable ignores whether reading or parsing worked, because either failure leaves
 * DriveTable's paths as they were.
 */
#include "drivetable/drive_table_load.h"

#include "common/globals.h"
#include "platform/dos/dos_files.h"

namespace {
// A table is 122 short lines; anything much larger is some other file.
constexpr std::uint32_t MaxTableBytes = 16384;
constexpr int TableLines = 2 + DrivePathSlots;

bool Printable(std::string_view value) {
  for (char c : value) {
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative or
    // above 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The key of line n (from 1): UL=, DL=, then 001= to 120=.
Text<4> KeyOfLine(int n) {
  if (n == 1) return "UL=";
  if (n == 2) return "DL=";
  int slot = n - 2;
  Text<4> key;
  key.Append(static_cast<char>('0' + slot / 100));
  key.Append(static_cast<char>('0' + slot / 10 % 10));
  key.Append(static_cast<char>('0' + slot % 10));
  key.Append('=');
  return key;
}

bool ReadTableFile(std::string& text) {
  DosFile f;
  if (DosOpen(f, Concat({HomeDir, "SUPP\\KXDRIVE.TBL"}).View(), DosAccess::Read) != 0) return false;
  std::uint32_t size = 0;
  // The size is checked before the buffer grows to it, and a read that comes up short counts as a
  // failure.
  bool ok = DosFileSize(f, size) == 0 && size <= MaxTableBytes;
  if (ok) {
    text.resize(size);
    std::size_t done = 0;
    ok = DosRead(f, text.data(), size, done) == 0 && done == size;
  }
  DosClose(f);
  return ok;
}
}  // namespace

bool ParseDriveTable(std::string_view text, DriveTableRecord& table) {
  // An editor of DOS days may have added its end-of-file mark, one of ours LF alone.
  if (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  // Filled aside and copied only at the end, so that every early return leaves the caller's table
  // unchanged.
  DriveTableRecord read;
  std::size_t stored = 0;
  int n = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line feed; then the rest of the text is the line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Also keeps the slot index in range: at most 120 lines can follow the two defaults.
    if (++n > TableLines) return false;
    Text<4> key = KeyOfLine(n);
    if (!line.starts_with(key.View())) return false;
    std::string_view value = line.substr(key.Length());
    if (!Printable(value)) return false;
    if (n == 1) {
      // Checked here because assigning to a Text would cut a long value silently.
      if (value.size() > read.UploadPath.Capacity()) return false;
      read.UploadPath = value;
    } else if (n == 2) {
      if (value.size() > read.DownloadPath.Capacity()) return false;
      read.DownloadPath = value;
    } else if (!value.empty()) {
      if (value.size() > read.Paths[0].Capacity()) return false;
      read.Paths[stored++] = value;  // slots stay filled from 1 without gaps
    }
  }
  if (n != TableLines) return false;
  // Copying the whole record would otherwise reset the flag and let a later build load the file
  // again.
  read.Started = table.Started;
  table = read;
  return true;
}

void StartFromStoredTable() {
  if (DriveTable.Started) return;
  // Set before the attempt, so a missing or rejected file is not tried again in this run.
  DriveTable.Started = true;
  std::string text;
  if (ReadTableFile(text)) ParseDriveTable(text, DriveTable);
}
