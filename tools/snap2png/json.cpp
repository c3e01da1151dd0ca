/*
 * Parses JSON text by recursive descent into a tree of JsonValue. ParseJson sets up one Reader,
 * and the Take functions share it: they start at pos, move it past what they consume and return
 * false on failure. TakeValue chooses the parser by the first character, and arrays and objects
 * call back into it for their contents. String values stay UTF-32, while keys become UTF-8 so that
 * JsonMember can compare them directly.
 */
#include "tools/snap2png/json.h"

#include <cstdlib>

namespace {

// The parsing state. pos never passes text.size(), which matters because substr throws beyond the
// end. text is only a view, so the caller's buffer must live through the parse.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  std::string error;
  int depth = 0;
};

// Bounds the recursion, and with it the stack that hostile or broken nesting could use. Scalars
// count as a level too: 64 nested arrays pass when the innermost is empty, but a number inside
// that one would be level 65 and fails.
constexpr int MaxDepth = 64;

// Keeps the first reason only, so an outer step may call it again without hiding the more precise
// inner message. The byte given is where pos stands, which can be just after the offending
// character.
bool Fail(Reader& r, const char* what) {
  if (r.error.empty()) r.error = std::string(what) + " at byte " + std::to_string(r.pos);
  return false;
}

void SkipBlanks(Reader& r) {
  while (r.pos < r.text.size()) {
    char c = r.text[r.pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++r.pos;
  }
}

// Near the end of the text substr returns fewer characters, so a cut word simply fails to match.
// What follows the word is left to the caller: "truex" passes here and is refused at the x.
bool TakeWord(Reader& r, std::string_view word) {
  if (r.text.substr(r.pos, word.size()) != word) return Fail(r, "unknown word");
  r.pos += word.size();
  return true;
}

// One UTF-8 sequence starting at r.pos.
bool TakeUtf8(Reader& r, char32_t& ch) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(r.text[i]); };
  unsigned char b = byte(r.pos);
  // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
  // sequence.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || r.pos + static_cast<std::size_t>(extra) >= r.text.size()) return Fail(r, "bad UTF-8");
  // The lead byte's payload bits come first, then six bits per continuation byte. For C3 A9 that
  // is 3, then 3 * 64 + 29h = E9h.
  ch = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = byte(r.pos + static_cast<std::size_t>(i));
    if ((c & 0xC0) != 0x80) return Fail(r, "bad UTF-8");
    ch = (ch << 6) | (c & 0x3F);
  }
  r.pos += static_cast<std::size_t>(extra) + 1;
  return true;
}

// The length check up front lets the loop index four characters without testing each. On failure
// pos may already be past some of the digits.
bool TakeHex4(Reader& r, char32_t& v) {
  if (r.pos + 4 > r.text.size()) return Fail(r, "short \\u escape");
  v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = r.text[r.pos++];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return Fail(r, "bad \\u escape");
    v = v * 16 + static_cast<char32_t>(d);
  }
  return true;
}

bool TakeEscape(Reader& r, std::u32string& out) {
  if (r.pos >= r.text.size()) return Fail(r, "unterminated string");
  char c = r.text[r.pos++];
  switch (c) {
    case '"': out += U'"'; return true;
    case '\\': out += U'\\'; return true;
    case '/': out += U'/'; return true;
    case 'b': out += U'\b'; return true;
    case 'f': out += U'\f'; return true;
    case 'n': out += U'\n'; return true;
    case 'r': out += U'\r'; return true;
    case 't': out += U'\t'; return true;
    case 'u': break;
    default: return Fail(r, "bad escape");
  }
  char32_t v = 0;
  if (!TakeHex4(r, v)) return false;
  // A high surrogate must be followed by its low half.
  if (v >= 0xD800 && v < 0xDC00) {
    char32_t low = 0;
    if (r.text.substr(r.pos, 2) != "\\u") return Fail(r, "lone surrogate");
    r.pos += 2;
    // The second half must lie in DC00 to DFFF. When TakeHex4 itself failed, its message stands,
    // because Fail keeps the first one.
    if (!TakeHex4(r, low) || low < 0xDC00 || low >= 0xE000) return Fail(r, "lone surrogate");
    // Each half carries ten bits above 10000h: D83D DE00 gives 10000h + (3Dh << 10) + 200h =
    // 1F600h.
    v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
  } else if (v >= 0xDC00 && v < 0xE000) {
    return Fail(r, "lone surrogate");
  }
  out += v;
  return true;
}

// Expects pos on the opening quote and appends to out without clearing it, so callers pass an
// empty string.
bool TakeString(Reader& r, std::u32string& out) {
  ++r.pos;  // the opening quote
  for (;;) {
    if (r.pos >= r.text.size()) return Fail(r, "unterminated string");
    char c = r.text[r.pos];
    if (c == '"') {
      ++r.pos;
      return true;
    }
    // Without the cast, a platform with signed char would see UTF-8 bytes from 80h up as negative
    // and refuse them as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return Fail(r, "control character in string");
    if (c == '\\') {
      ++r.pos;
      if (!TakeEscape(r, out)) return false;
      continue;
    }
    char32_t ch = 0;
    if (!TakeUtf8(r, ch)) return false;
    out += ch;
  }
}

// The reverse of TakeUtf8, with the length chosen by the size of the code point: E9h becomes C3
// A9.
std::string ToUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t ch : s) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch < 0x800) {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
      out += static_cast<char>(0xE0 | (ch >> 12));
      out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (ch >> 18));
      out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

bool TakeNumber(Reader& r, double& out) {
  std::size_t start = r.pos;
  while (r.pos < r.text.size()) {
    char c = r.text[r.pos];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
    ++r.pos;
  }
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy. Having
  // scanned only number characters also keeps out the "inf", "nan" and hexadecimal forms that
  // strtod would take.
  std::string digits(r.text.substr(start, r.pos - start));
  char* end = nullptr;
  out = std::strtod(digits.c_str(), &end);
  // strtod must use up the whole run: for "1-2" it stops before the minus, and the number is
  // refused.
  if (digits.empty() || end != digits.c_str() + digits.size()) return Fail(r, "bad number");
  return true;
}

bool TakeValue(Reader& r, JsonValue& out);

bool TakeArray(Reader& r, JsonValue& out) {
  out.kind = JsonKind::Array;
  ++r.pos;
  SkipBlanks(r);
  if (r.pos < r.text.size() && r.text[r.pos] == ']') {
    ++r.pos;
    return true;
  }
  for (;;) {
    // The element is added first and parsed in place, which avoids copying a finished subtree.
    // After a comma a value must follow, so "[1,]" fails.
    out.items.emplace_back();
    if (!TakeValue(r, out.items.back())) return false;
    SkipBlanks(r);
    if (r.pos >= r.text.size()) return Fail(r, "unterminated array");
    char c = r.text[r.pos++];
    if (c == ']') return true;
    if (c != ',') return Fail(r, "expected , or ]");
  }
}

bool TakeObject(Reader& r, JsonValue& out) {
  out.kind = JsonKind::Object;
  ++r.pos;
  SkipBlanks(r);
  if (r.pos < r.text.size() && r.text[r.pos] == '}') {
    ++r.pos;
    return true;
  }
  for (;;) {
    SkipBlanks(r);
    if (r.pos >= r.text.size() || r.text[r.pos] != '"') return Fail(r, "expected a key");
    std::u32string key;
    if (!TakeString(r, key)) return false;
    SkipBlanks(r);
    if (r.pos >= r.text.size() || r.text[r.pos] != ':') return Fail(r, "expected :");
    ++r.pos;
    // Duplicate keys are all kept, in text order; JsonMember then finds the first.
    out.members.push_back(JsonField{ToUtf8(key), JsonValue{}});
    if (!TakeValue(r, out.members.back().value)) return false;
    SkipBlanks(r);
    if (r.pos >= r.text.size()) return Fail(r, "unterminated object");
    char c = r.text[r.pos++];
    if (c == '}') return true;
    if (c != ',') return Fail(r, "expected , or }");
  }
}

bool TakeValue(Reader& r, JsonValue& out) {
  SkipBlanks(r);
  if (r.pos >= r.text.size()) return Fail(r, "unexpected end");
  // A failure here leaves depth raised, which is harmless because any failure ends the whole
  // parse.
  if (++r.depth > MaxDepth) return Fail(r, "nested too deeply");
  bool ok = false;
  char c = r.text[r.pos];
  if (c == '{') {
    ok = TakeObject(r, out);
  } else if (c == '[') {
    ok = TakeArray(r, out);
  } else if (c == '"') {
    out.kind = JsonKind::String;
    ok = TakeString(r, out.string);
  } else if (c == 't' || c == 'f') {
    out.kind = JsonKind::Bool;
    out.boolean = c == 't';
    ok = TakeWord(r, out.boolean ? "true" : "false");
  } else if (c == 'n') {
    out.kind = JsonKind::Null;
    ok = TakeWord(r, "null");
  } else {
    // Anything not recognised above lands here, so a stray character is reported as a bad number.
    out.kind = JsonKind::Number;
    ok = TakeNumber(r, out.number);
  }
  --r.depth;
  return ok;
}

}  // namespace

bool ParseJson(std::string_view text, JsonValue& out, std::string& error) {
  Reader r{text};
  out = JsonValue{};
  bool ok = TakeValue(r, out);
  SkipBlanks(r);
  // Tested only after success, with trailing blanks already skipped. On failure out may hold the
  // part of the tree built so far.
  if (ok && r.pos != r.text.size()) ok = Fail(r, "text after the value");
  error = r.error;
  return ok;
}

// A value that is not an object has no members and gives nullptr. The pointer leads into object
// and is good only while that stays alive and unchanged.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key) {
  for (const JsonField& field : object.members)
    if (field.key == key) return &field.value;
  return nullptr;
}
