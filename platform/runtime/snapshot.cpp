/*
 * Writes the text screen as numbered JSON files, and as final.json at exit, into one directory.
 * SnapshotsStart sets Dir and resets the state of the run; while Dir is empty the key, pause and
 * final calls do nothing. A key wait takes a snapshot unconditionally, a pause only when the
 * screen differs from the copy kept after the last numbered one. SnapshotJson builds the text and
 * WriteFile puts it in place.
 */
#include "platform/runtime/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/dos/video.h"
#include "platform/host/temporaries.h"

namespace {

std::string Dir;
int Seq = 0;
// False until a run's first numbered snapshot, so that a copy left from an earlier run is not
// compared.
bool HaveLast = false;
std::uint8_t LastCells[ColourAreaBytes];
int LastCursor = -1;
bool LastShown = false;
std::uint8_t LastMode = 0;

void Remember() {
  std::memcpy(LastCells, VideoActiveMemory(), static_cast<std::size_t>(VideoActiveBytes()));
  // Row and column in one number: with 80 columns, row 2 and column 5 give 165.
  LastCursor = CursorRow() * VideoColumns + CursorColumn();
  LastShown = CursorShown();
  LastMode = BiosVideoMode();
  HaveLast = true;
}

bool ChangedSinceLast() {
  if (!HaveLast) return true;
  return std::memcmp(LastCells, VideoActiveMemory(), static_cast<std::size_t>(VideoActiveBytes())) != 0 ||
         LastCursor != CursorRow() * VideoColumns + CursorColumn() || LastShown != CursorShown() ||
         LastMode != BiosVideoMode();
}

bool Warned = false;

std::string TemporaryName(std::string_view tag) { return TemporaryPath(Dir, tag); }

void WriteFile(const std::string& name, const std::string& json) {
  std::string path = Dir + "/" + name;
  std::string tmp = TemporaryName("snapshot");
  int err = 0;
  // Noted before it exists, so that a signal at any point of the write takes it away.
  RegisterTemporary(tmp);
  // The x makes the open fail when the name already exists, so an existing file is not
  // overwritten.
  FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (f == nullptr) {
    err = errno;
  } else {
    // A short write may leave errno alone; cleared first, a zero afterwards is reported as EIO.
    errno = 0;
    bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    if (!ok) err = errno != 0 ? errno : EIO;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    // Renamed only after a complete write and close, so a half-written file does not appear under
    // the final name.
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) unlink(tmp.c_str());
  }
  ForgetTemporary(tmp);
  if (err != 0 && !Warned) {
    Warned = true;
    std::fprintf(stderr, "kxsetup: cannot write the snapshot %s (%s)\n", path.c_str(), std::strerror(err));
  }
}

void Take(std::string_view reason) {
  ++Seq;
  char name[32];
  // Seq 7 gives 0007.json; from 10000 on the name simply gets longer.
  std::snprintf(name, sizeof name, "%04d.json", Seq);
  WriteFile(name, SnapshotJson(Seq, reason));
  Remember();
}

}  // namespace

void SnapshotsStart(std::string_view dir) {
  Dir = std::string(dir);
  Seq = 0;
  HaveLast = false;
  Warned = false;
}

bool SnapshotsWritable(const std::string& dir, std::string& why) {
  // TemporaryName builds its path from Dir, so Dir is borrowed for the probe and then emptied,
  // which leaves snapshots off until SnapshotsStart.
  Dir = dir;
  std::string probe = TemporaryName("probe");
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  Dir.clear();
  if (fd < 0) {
    why = std::string("cannot be written (") + std::strerror(errno) + ")";
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool SnapshotsOn() { return !Dir.empty(); }

void SnapshotKeyWait() {
  if (SnapshotsOn()) Take("key");
}

void SnapshotPause() {
  if (SnapshotsOn() && ChangedSinceLast()) Take("pause");
}

void SnapshotFinal() {
  if (!SnapshotsOn()) return;
  // The final snapshot takes the next number too: after 0003.json, final.json carries seq 4.
  ++Seq;
  WriteFile("final.json", SnapshotJson(Seq, "exit"));
}

std::string SnapshotJson(int seq, std::string_view reason) {
  const std::uint8_t* mem = VideoActiveMemory();
  // A cell is two bytes, character then attribute, so 4000 bytes at 80 columns are 25 rows.
  int rows = VideoActiveBytes() / (VideoColumns * 2);
  std::string out;
  out.reserve(40000);
  char head[128];
  std::snprintf(head, sizeof head, "{\"seq\": %d, \"reason\": \"%.*s\", \"mode\": %d, \"rows\": %d,\n", seq,
                static_cast<int>(reason.size()), reason.data(), BiosVideoMode(), VideoRows());
  out += head;
  out += " \"text\": [\n";
  for (int r = 0; r < rows; ++r) {
    out += "  \"";
    for (int c = 0; c < VideoColumns; ++c) {
      char32_t g = Cp437ToUnicode(mem[(r * VideoColumns + c) * 2]);
      if (g == U'"' || g == U'\\') out += '\\';
      AppendUtf8(out, g);
    }
    out += r + 1 < rows ? "\",\n" : "\"\n";
  }
  out += " ],\n \"attr\": [\n";
  static const char Hex[] = "0123456789ABCDEF";
  for (int r = 0; r < rows; ++r) {
    out += "  \"";
    for (int c = 0; c < VideoColumns; ++c) {
      std::uint8_t a = mem[(r * VideoColumns + c) * 2 + 1];
      // High half first: attribute 0x1F is written as 1F, two digits per cell.
      out += Hex[a >> 4];
      out += Hex[a & 15];
    }
    out += r + 1 < rows ? "\",\n" : "\"\n";
  }
  char tail[128];
  std::snprintf(tail, sizeof tail, " ],\n \"cursor\": {\"col\": %d, \"row\": %d, \"visible\": %s}}\n",
                CursorColumn() + 1, CursorRow() + 1, CursorShown() ? "true" : "false");
  out += tail;
  return out;
}
