// Length-counted text with a fixed capacity: the one place where texts are cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

template <std::size_t Cap>
struct Text {
  static_assert(Cap >= 1 && Cap <= 255, "a text holds at most 255 characters");

  std::uint8_t len = 0;
  std::array<char, Cap> chars{};

  Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT(google-explicit-constructor)
  Text(const char* s) { Assign(s); }       // NOLINT(google-explicit-constructor)
  template <std::size_t Other>
  Text(const Text<Other>& t) {  // NOLINT(google-explicit-constructor)
    Assign(t.View());
  }

  static constexpr std::size_t Capacity() { return Cap; }

  void Assign(std::string_view s) {
    std::size_t n = s.size() < Cap ? s.size() : Cap;
    for (std::size_t i = 0; i < n; ++i) chars[i] = s[i];
    len = static_cast<std::uint8_t>(n);
  }
  void Append(std::string_view s) {
    std::size_t room = Cap - len;
    std::size_t n = s.size() < room ? s.size() : room;
    for (std::size_t i = 0; i < n; ++i) chars[len + i] = s[i];
    len = static_cast<std::uint8_t>(len + n);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Drops characters from the end until n remain.
  void Truncate(std::size_t n) {
    if (n < len) len = static_cast<std::uint8_t>(n);
  }
  void Clear() { len = 0; }

  std::size_t Length() const { return len; }
  bool Empty() const { return len == 0; }
  std::string_view View() const { return {chars.data(), len}; }
  std::string Str() const { return std::string(View()); }
  // 0-based character access; the caller keeps within Length().
  unsigned char At(std::size_t i) const { return static_cast<unsigned char>(chars[i]); }
  unsigned char Last() const { return len ? At(len - 1u) : 0; }

  operator std::string_view() const { return View(); }  // NOLINT(google-explicit-constructor)
  bool operator==(std::string_view s) const { return View() == s; }
};

template <std::size_t A, std::size_t B>
bool operator==(const Text<A>& a, const Text<B>& b) {
  return a.View() == b.View();
}

// A text of the run-time's widest kind, for values that are later cut where stored.
using Text255 = Text<255>;

// Joins pieces into a text of the widest kind, cutting at 255 characters.
inline Text255 Concat(std::initializer_list<std::string_view> parts) {
  Text255 t;
  for (std::string_view p : parts) t.Append(p);
  return t;
}
