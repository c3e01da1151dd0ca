// A small JSON reader: enough for snapshot files, strict about what it accepts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  double number = 0;
  std::u32string string;
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, keys as UTF-8
};

// Parses the whole text; on failure returns false and puts the reason in error.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error);
// The member called key of an object, or nullptr.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key);
