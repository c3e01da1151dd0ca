// The unattended key script: items separated by blanks, strings, key names, [typed ahead].
#include <cctype>
#include <utility>

#include "platform/runtime/key_script.h"

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/cp437.h"
#include "platform/dos/utf8.h"

namespace {

struct NamedKey {
  const char* name;
  KeyWord key;
};

constexpr NamedKey Names[] = {
    {"enter", CharKey(13, 0x1C)},      {"esc", CharKey(27, 0x01)},        {"space", CharKey(32, 0x39)},
    {"tab", CharKey(9, 0x0F)},         {"backspace", CharKey(8, 0x0E)},   {"up", ExtendedKey(Scan::Up)},
    {"down", ExtendedKey(Scan::Down)}, {"left", ExtendedKey(Scan::Left)}, {"right", ExtendedKey(Scan::Right)},
    {"home", ExtendedKey(Scan::Home)}, {"end", ExtendedKey(Scan::End)},   {"pgup", ExtendedKey(Scan::PgUp)},
    {"pgdn", ExtendedKey(Scan::PgDn)}, {"ins", ExtendedKey(Scan::Ins)},   {"del", ExtendedKey(Scan::Del)},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Typed characters carry a scan code of 0, except the space (0x39) and code 13, which becomes the
// same word as the name enter. A code of 0 or less means the character has no key, and key is left
// as it was.
bool CharToKey(char32_t ch, KeyWord& key) {
  int code = UnicodeToCp437(ch);
  if (ch == 0x20) code = 0x20;
  if (code <= 0) return false;
  key = CharKey(static_cast<std::uint8_t>(code), code == 32 ? 0x39 : 0);
  if (code == 13) key = CharKey(13, 0x1C);
  return true;
}

// The order decides: ctrl-c sets a flag and adds no key, then the fixed names are tried, and what
// is left must be a function key. The shift- prefix comes off after the table search, so it works
// with F1 to F10 and shift-up is refused.
bool NamedToKey(std::string_view word, ScriptItem& item) {
  if (EqualNoCase(word, "ctrl-c")) {
    item.ctrlBreak = true;
    return true;
  }
  for (const NamedKey& n : Names) {
    if (EqualNoCase(word, n.name)) {
      item.keys.push_back(n.key);
      return true;
    }
  }
  std::uint8_t first = Scan::F1;
  if (word.size() > 6 && EqualNoCase(word.substr(0, 6), "shift-")) {
    word.remove_prefix(6);
    first = 0x54;  // Shift-F1
  }
  if (word.size() >= 2 && (word[0] == 'f' || word[0] == 'F')) {
    int n = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
      n = n * 10 + (word[i] - '0');
      // Stopping above 10 refuses F11 and also keeps a long row of digits from overflowing n.
      if (n > 10) return false;
    }
    if (n >= 1 && n <= 10) {
      // Function keys have consecutive codes, so shift-f3 gives 0x54 + 3 - 1 = 0x56.
      item.keys.push_back(ExtendedKey(static_cast<std::uint8_t>(first + n - 1)));
      return true;
    }
  }
  return false;
}

constexpr int VideoColumnsMax = 80;
constexpr int VideoRowsMax = 50;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A word runs up to a blank, a bracket or a quote.
bool EndsWord(char c) { return IsBlank(c) || c == '[' || c == ']' || c == '"'; }

// A number from 1 to max as the next word of the script.
bool ReadPosition(std::string_view s, std::size_t& i, int& value, int max) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t start = i;
  value = 0;
  // Three digits at most are taken, which bounds the value at 999. With 0012 the loop stops at 1
  // and the leftover 2 fails the end-of-word test, so the number is refused.
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 3) {
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start || value < 1 || value > max) return false;
  return i == s.size() || EndsWord(s[i]);
}

// The script read so far: its items, and the typed-ahead group while a '[' is open.
struct ScriptParse {
  // Both references are the caller's own objects, so items read before an error remain in its list
  // when parsing fails.
  std::vector<ScriptItem>& items;
  std::string& error;
  bool inAhead = false;
  ScriptItem ahead;
};

bool Refuse(ScriptParse& p, std::string message) {
  p.error = std::move(message);
  return false;
}

// An item of its own, or its keys into the open typed-ahead group.
void Add(ScriptParse& p, ScriptItem item) {
  // Merging keeps the order of the keys but reduces any Ctrl-C in the group to one flag, so its
  // place among them is lost.
  if (p.inAhead) {
    for (KeyWord k : item.keys) p.ahead.keys.push_back(k);
    if (item.ctrlBreak) p.ahead.ctrlBreak = true;
  } else {
    p.items.push_back(std::move(item));
  }
}

bool AddChar(ScriptParse& p, char32_t ch) {
  ScriptItem item;
  KeyWord k = 0;
  if (!CharToKey(ch, k)) return Refuse(p, "a character of the key script has no code page 437 code");
  item.keys.push_back(k);
  Add(p, std::move(item));
  return true;
}

// A string from its opening quote at i to its closing one: a key for each character.
bool ReadString(ScriptParse& p, std::string_view s, std::size_t& i) {
  ++i;
  while (i < s.size()) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    if (s[i] == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\'))
        return Refuse(p, "only \\\" and \\\\ may follow a backslash in a key script string");
      // Skipping the backslash leaves i on the escaped character, which is decoded at once and so
      // cannot be taken for the closing quote.
      ++i;
    }
    char32_t ch = 0;
    if (!DecodeUtf8(s, i, ch)) return Refuse(p, "the key script is not valid UTF-8");
    // Outside brackets "ab" becomes two items, so a script hands over b at a later wait than a.
    if (!AddChar(p, ch)) return false;
  }
  return Refuse(p, "unterminated string in the key script");
}

// A word from i: a click with its column and row, one character, or a key's name.
bool ReadWord(ScriptParse& p, std::string_view s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && !EndsWord(s[i])) ++i;
  std::string_view word = s.substr(start, i - start);
  ScriptItem item;
  if (EqualNoCase(word, "click")) {
    // Add carries over keys and the break flag but no position, so a click would be lost in a
    // group.
    if (p.inAhead) return Refuse(p, "a Click cannot be typed ahead in the key script");
    if (!ReadPosition(s, i, item.col, VideoColumnsMax) || !ReadPosition(s, i, item.row, VideoRowsMax))
      return Refuse(p, "Click needs a column (1-80) and a row (1-50) in the key script");
    item.click = true;
    p.items.push_back(std::move(item));
    return true;
  }
  // A lone character wins over the names: f types the letter, while f1 has a byte left after the
  // first character and goes on to NamedToKey.
  std::size_t j = 0;
  char32_t ch = 0;
  if (DecodeUtf8(word, j, ch) && j == word.size()) return AddChar(p, ch);
  if (!NamedToKey(word, item)) return Refuse(p, "unknown key name in the key script: " + std::string(word));
  Add(p, std::move(item));
  return true;
}

}  // namespace

// For [a b] enter "hi" the result is four items: one typed-ahead item with two keys, then enter, h
// and i.
bool ParseKeyScript(std::string_view s, std::vector<ScriptItem>& items, std::string& error) {
  items.clear();
  ScriptParse p{items, error};
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '[') {
      if (p.inAhead) return Refuse(p, "nested '[' in the key script");
      p.inAhead = true;
      p.ahead = ScriptItem{};
      p.ahead.ahead = true;
      ++i;
    } else if (c == ']') {
      if (!p.inAhead) return Refuse(p, "']' without '[' in the key script");
      p.inAhead = false;
      // The group joins the list at its closing bracket, which keeps script order; an empty []
      // adds an item without keys.
      items.push_back(p.ahead);
      ++i;
    } else if (c == '"') {
      if (!ReadString(p, s, i)) return false;
    } else if (!ReadWord(p, s, i)) {
      return false;
    }
  }
  if (p.inAhead) return Refuse(p, "'[' without ']' in the key script");
  return true;
}
