// The unattended key script: items separated by blanks, strings, key names, [typed ahead].
#include <cctype>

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

bool CharToKey(char32_t ch, KeyWord& key) {
  int code = UnicodeToCp437(ch);
  if (ch == 0x20) code = 0x20;
  if (code <= 0) return false;
  key = CharKey(static_cast<std::uint8_t>(code), code == 32 ? 0x39 : 0);
  if (code == 13) key = CharKey(13, 0x1C);
  return true;
}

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
      if (n > 10) return false;
    }
    if (n >= 1 && n <= 10) {
      item.keys.push_back(ExtendedKey(static_cast<std::uint8_t>(first + n - 1)));
      return true;
    }
  }
  return false;
}

constexpr int VideoColumnsMax = 80;
constexpr int VideoRowsMax = 50;

// A number from 1 to max as the next word of the script.
bool ReadPosition(std::string_view s, std::size_t& i, int& value, int max) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  std::size_t start = i;
  value = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 3) {
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start || value < 1 || value > max) return false;
  return i == s.size() || s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '[' ||
         s[i] == ']' || s[i] == '"';
}

}  // namespace

bool ParseKeyScript(std::string_view s, std::vector<ScriptItem>& items, std::string& error) {
  items.clear();
  bool inAhead = false;
  ScriptItem ahead;
  ahead.ahead = true;
  auto add = [&](ScriptItem item) {
    if (inAhead) {
      for (KeyWord k : item.keys) ahead.keys.push_back(k);
      if (item.ctrlBreak) ahead.ctrlBreak = true;
    } else {
      items.push_back(std::move(item));
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '[') {
      if (inAhead) {
        error = "nested '[' in the key script";
        return false;
      }
      inAhead = true;
      ahead = ScriptItem{};
      ahead.ahead = true;
      ++i;
      continue;
    }
    if (c == ']') {
      if (!inAhead) {
        error = "']' without '[' in the key script";
        return false;
      }
      inAhead = false;
      items.push_back(ahead);
      ++i;
      continue;
    }
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          ++i;
          closed = true;
          break;
        }
        if (s[i] == '\\') {
          if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) {
            error = "only \\\" and \\\\ may follow a backslash in a key script string";
            return false;
          }
          ++i;
        }
        char32_t ch = 0;
        if (!DecodeUtf8(s, i, ch)) {
          error = "the key script is not valid UTF-8";
          return false;
        }
        ScriptItem item;
        KeyWord k = 0;
        if (!CharToKey(ch, k)) {
          error = "a character of the key script has no code page 437 code";
          return false;
        }
        item.keys.push_back(k);
        add(std::move(item));
      }
      if (!closed) {
        error = "unterminated string in the key script";
        return false;
      }
      continue;
    }
    // A word: up to a blank, a bracket or a quote.
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r' && s[i] != '[' &&
           s[i] != ']' && s[i] != '"')
      ++i;
    std::string_view word = s.substr(start, i - start);
    ScriptItem item;
    if (EqualNoCase(word, "click")) {
      if (inAhead) {
        error = "a Click cannot be typed ahead in the key script";
        return false;
      }
      if (!ReadPosition(s, i, item.col, VideoColumnsMax) || !ReadPosition(s, i, item.row, VideoRowsMax)) {
        error = "Click needs a column (1-80) and a row (1-50) in the key script";
        return false;
      }
      item.click = true;
      items.push_back(std::move(item));
      continue;
    }
    std::size_t j = 0;
    char32_t ch = 0;
    if (DecodeUtf8(word, j, ch) && j == word.size()) {
      KeyWord k = 0;
      if (!CharToKey(ch, k)) {
        error = "a character of the key script has no code page 437 code";
        return false;
      }
      item.keys.push_back(k);
    } else if (!NamedToKey(word, item)) {
      error = "unknown key name in the key script: " + std::string(word);
      return false;
    }
    add(std::move(item));
  }
  if (inAhead) {
    error = "'[' without ']' in the key script";
    return false;
  }
  return true;
}
