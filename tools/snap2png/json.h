// A small JSON reader: enough for snapshot files, strict about what it accepts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonField;

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  double number = 0;
  std::u32string string;
  std::vector<JsonValue> items;    // Array
  std::vector<JsonField> members;  // Object
};

struct JsonField {
  std::string key;  // UTF-8
  JsonValue value;
};

// Parses the whole text; on failure returns false and puts the reason in error.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error);
// The member called key of an object, or nullptr.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key);
