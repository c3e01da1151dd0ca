// A screen snapshot as kxsetup writes it (KXSETUP_SNAPSHOTS): 50 rows of 80 cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int SnapColumns = 80;
constexpr int SnapRows = 50;

struct SnapCell {
  char32_t ch = U' ';
  std::uint8_t attr = 0x07;
};

struct ScreenSnapshot {
  int mode = 3;
  int rows = 25;  // rows of the current mode
  std::array<std::array<SnapCell, SnapColumns>, SnapRows> cells{};
  int cursorCol = 1;  // from 1, screen positions
  int cursorRow = 1;
  bool cursorVisible = false;
};

// Reads and checks a snapshot file; on failure returns false with the reason in error.
bool ReadSnapshotFile(const std::string& path, ScreenSnapshot& out, std::string& error);
bool ParseSnapshotJson(const std::string& json, ScreenSnapshot& out, std::string& error);
