/*
 * Finds the next entry whose path holds a text, reading the work file in runs: first from the
 * entry after the current one to the end, then from entry 1 up to the current one.
 */
#include "drivetable/path_search.h"

#include "drivetable/scan_list.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Entries first..last, in runs; 0 when none matches.
std::int32_t FindIn(std::int32_t first, std::int32_t last, std::string_view needle) {
  static ScanEntry run[ScanListRunMax];
  for (std::int32_t at = first; at <= last; at += ScanListRunMax) {
    std::int32_t n = last - at + 1 < ScanListRunMax ? last - at + 1 : ScanListRunMax;
    ScanListReadRun(at, n, run);
    for (std::int32_t i = 0; i < n; ++i) {
      if (PathContains(run[i].Path.View(), needle)) return at + i;
    }
  }
  return 0;
}

}  // namespace

bool PathContains(std::string_view path, std::string_view needle) {
  if (needle.empty() || needle.size() > path.size()) return false;
  char first = Upper(needle[0]);
  // A path of 8 characters and a needle of 3 give the starts 0 to 5.
  for (std::size_t start = 0; start + needle.size() <= path.size(); ++start) {
    if (Upper(path[start]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && Upper(path[start + k]) == Upper(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::int32_t FindEntryAfter(std::int32_t current, std::int32_t count, std::string_view needle) {
  if (needle.empty() || count < 1) return 0;
  // A position outside the list becomes the last entry, so the first pass is skipped and the
  // second covers the whole list from entry 1.
  if (current < 1 || current > count) current = count;
  if (current < count) {
    std::int32_t found = FindIn(current + 1, count, needle);
    if (found != 0) return found;
  }
  return FindIn(1, current, needle);
}
