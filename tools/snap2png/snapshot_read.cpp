/*
 * Loads a saved text screen from JSON into a ScreenSnapshot. The file reader gathers the bytes and
 * hands them to the parser, which builds a JSON tree, checks mode, rows, text, attributes and
 * cursor in that order, and fills the cells once both grids have the right shape. The first check
 * that fails ends the work with false and its reason in error.
 */
#include "tools/snap2png/snapshot_read.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dos/utf8.h"

namespace {

using Json = nlohmann::json;

// Snapshots nest three deep; anything far deeper is no snapshot.
constexpr int MaxDepth = 64;

// The pointer leads into the JSON tree, so it holds only while that tree lives unchanged.
const Json* Member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The range test comes before the cast because converting a double that does not fit an int is
// undefined. 25.0 passes as 25; 25.5 is cut to 25, differs from d and fails, with out already
// overwritten.
bool Whole(const Json* v, int& out) {
  if (!v || !v->is_number()) return false;
  double d = v->get<double>();
  if (d < -1e6 || d > 1e6) return false;
  out = static_cast<int>(d);
  return out == d;
}

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  return -1;
}

// The loop has no step of its own and counts on DecodeUtf8 to move i past each character.
bool Characters(const std::string& utf8, std::u32string& out) {
  out.clear();
  char32_t ch = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!DecodeUtf8(utf8, i, ch)) return false;
    out += ch;
  }
  return true;
}

// Length counts code points, not bytes: a box-drawing character takes three bytes in UTF-8 but
// fills one column. Success guarantees SnapRows rows of exactly that length, so the caller can
// index them without checks.
bool ReadRows(const Json& doc, const char* key, std::size_t length, std::string& error,
              std::vector<std::u32string>& rows) {
  const Json* v = Member(doc, key);
  if (!v || !v->is_array() || v->size() != SnapRows) {
    error = std::string("\"") + key + "\" must be an array of " + std::to_string(SnapRows) + " rows";
    return false;
  }
  rows.assign(SnapRows, {});
  for (std::size_t r = 0; r < v->size(); ++r) {
    const Json& row = (*v)[r];
    if (!row.is_string() || !Characters(row.get_ref<const std::string&>(), rows[r]) ||
        rows[r].size() != length) {
      error = std::string("\"") + key + "\" row " + std::to_string(r + 1) + " must hold " +
              std::to_string(length) + " characters";
      return false;
    }
  }
  return true;
}

bool Parse(const std::string& text, Json& doc, std::string& error) {
  bool tooDeep = false;
  auto depth = [&](int level, Json::parse_event_t, Json&) {
    if (level >= MaxDepth) tooDeep = true;
    // Returning false here would drop the value from the tree, so depth is only noted and judged
    // after the parse.
    return true;
  };
  try {
    doc = Json::parse(text, depth);
  } catch (const Json::exception& e) {  // a parse error, or a number out of range
    error = e.what();
    return false;
  }
  if (tooDeep) error = "nested too deeply";
  return !tooDeep;
}

}  // namespace

bool ParseSnapshotJson(const std::string& json, ScreenSnapshot& out, std::string& error) {
  Json doc;
  if (!Parse(json, doc, error)) return false;
  if (!doc.is_object()) {
    error = "not a JSON object";
    return false;
  }
  // Failures above leave the caller's snapshot untouched; later ones leave it partly filled.
  out = ScreenSnapshot{};
  if (!Whole(Member(doc, "mode"), out.mode)) {
    error = "\"mode\" missing or not a whole number";
    return false;
  }
  if (!Whole(Member(doc, "rows"), out.rows) || out.rows < 1 || out.rows > SnapRows) {
    error = "\"rows\" missing or not between 1 and " + std::to_string(SnapRows);
    return false;
  }
  std::vector<std::u32string> text, attr;
  if (!ReadRows(doc, "text", SnapColumns, error, text) ||
      !ReadRows(doc, "attr", SnapColumns * 2, error, attr))
    return false;
  for (std::size_t r = 0; r < SnapRows; ++r) {
    const std::u32string& chars = text[r];
    const std::u32string& hex = attr[r];
    for (std::size_t c = 0; c < SnapColumns; ++c) {
      // Two digits make one cell's attribute, high half first: column 2 reads characters 4 and 5,
      // and "1F" gives 1 * 16 + 15 = 31.
      int hi = HexDigit(hex[c * 2]);
      int lo = HexDigit(hex[c * 2 + 1]);
      if (hi < 0 || lo < 0) {
        error = "\"attr\" row " + std::to_string(r + 1) + " holds a character that is not a hex digit";
        return false;
      }
      out.cells[r][c] = SnapCell{chars[c], static_cast<std::uint8_t>(hi * 16 + lo)};
    }
  }
  const Json* cursor = Member(doc, "cursor");
  // A non-null visible proves that cursor is an object, which the dereferences below rely on.
  const Json* visible = cursor && cursor->is_object() ? Member(*cursor, "visible") : nullptr;
  if (!visible || !Whole(Member(*cursor, "col"), out.cursorCol) ||
      !Whole(Member(*cursor, "row"), out.cursorRow) || !visible->is_boolean()) {
    error = "\"cursor\" must hold \"col\", \"row\" and \"visible\"";
    return false;
  }
  out.cursorVisible = visible->get<bool>();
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
  // fread returns 0 both at the end and on an error, so ferror must tell them apart before fclose
  // ends the stream.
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
