#include "tools/snap2png/snapshot_read.h"

#include <cstdio>

#include "tools/snap2png/json.h"

namespace {

bool Whole(const JsonValue* v, int& out) {
  if (!v || v->kind != JsonKind::Number || v->number < -1e6 || v->number > 1e6) return false;
  out = static_cast<int>(v->number);
  return out == v->number;
}

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  return -1;
}

bool ReadRows(const JsonValue& doc, const char* key, std::size_t length, std::string& error,
              const std::vector<JsonValue>*& rows) {
  const JsonValue* v = JsonMember(doc, key);
  if (!v || v->kind != JsonKind::Array || v->items.size() != SnapRows) {
    error = std::string("\"") + key + "\" must be an array of " + std::to_string(SnapRows) + " rows";
    return false;
  }
  for (std::size_t r = 0; r < v->items.size(); ++r) {
    const JsonValue& row = v->items[r];
    if (row.kind != JsonKind::String || row.string.size() != length) {
      error = std::string("\"") + key + "\" row " + std::to_string(r + 1) + " must hold " +
              std::to_string(length) + " characters";
      return false;
    }
  }
  rows = &v->items;
  return true;
}

}  // namespace

bool ParseSnapshotJson(const std::string& json, ScreenSnapshot& out, std::string& error) {
  JsonValue doc;
  if (!ParseJson(json, doc, error)) return false;
  if (doc.kind != JsonKind::Object) {
    error = "not a JSON object";
    return false;
  }
  out = ScreenSnapshot{};
  if (!Whole(JsonMember(doc, "mode"), out.mode)) {
    error = "\"mode\" missing or not a whole number";
    return false;
  }
  if (!Whole(JsonMember(doc, "rows"), out.rows) || out.rows < 1 || out.rows > SnapRows) {
    error = "\"rows\" missing or not between 1 and " + std::to_string(SnapRows);
    return false;
  }
  const std::vector<JsonValue>* text = nullptr;
  const std::vector<JsonValue>* attr = nullptr;
  if (!ReadRows(doc, "text", SnapColumns, error, text) ||
      !ReadRows(doc, "attr", SnapColumns * 2, error, attr))
    return false;
  for (std::size_t r = 0; r < SnapRows; ++r) {
    const std::u32string& chars = (*text)[r].string;
    const std::u32string& hex = (*attr)[r].string;
    for (std::size_t c = 0; c < SnapColumns; ++c) {
      int hi = HexDigit(hex[c * 2]);
      int lo = HexDigit(hex[c * 2 + 1]);
      if (hi < 0 || lo < 0) {
        error = "\"attr\" row " + std::to_string(r + 1) + " holds a character that is not a hex digit";
        return false;
      }
      out.cells[r][c] = SnapCell{chars[c], static_cast<std::uint8_t>(hi * 16 + lo)};
    }
  }
  const JsonValue* cursor = JsonMember(doc, "cursor");
  const JsonValue* visible = cursor ? JsonMember(*cursor, "visible") : nullptr;
  if (!cursor || !Whole(JsonMember(*cursor, "col"), out.cursorCol) ||
      !Whole(JsonMember(*cursor, "row"), out.cursorRow) || !visible || visible->kind != JsonKind::Bool) {
    error = "\"cursor\" must hold \"col\", \"row\" and \"visible\"";
    return false;
  }
  out.cursorVisible = visible->boolean;
  return true;
}

bool ReadSnapshotFile(const std::string& path, ScreenSnapshot& out, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::string json;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) json.append(buf, n);
  bool readOk = !std::ferror(f);
  std::fclose(f);
  if (!readOk) {
    error = "cannot read " + path;
    return false;
  }
  if (!ParseSnapshotJson(json, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}
