// Reading a command line the way the DOS interpreter does: redirections are taken out wherever
// they stand, the first remaining word is the command, the rest its tail.
#include "tools/command/command_line.h"

namespace {

bool EndsName(char c) { return IsCommandBlank(c) || c == '<' || c == '>' || c == '|'; }

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsCommandBlank(s[a])) ++a;
  while (b > a && IsCommandBlank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

bool IsCommandBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ParseCommandLine(std::string_view line, CommandLine& out, std::string& error) {
  out = CommandLine{};
  error.clear();
  std::string rest;  // the line without its redirections
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '|') {
      error = "Pipes are not supported";
      return false;
    }
    if (c != '<' && c != '>') {
      rest += c;
      ++i;
      continue;
    }
    bool isInput = c == '<';
    bool append = false;
    ++i;
    if (!isInput && i < line.size() && line[i] == '>') {
      append = true;
      ++i;
    }
    while (i < line.size() && IsCommandBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !EndsName(line[i])) ++i;
    if (i == start) {
      error = "Syntax error";
      return false;
    }
    std::string name(line.substr(start, i - start));
    if (isInput) {
      out.input = name;
    } else {
      out.output = name;
      out.append = append;
    }
    rest += ' ';  // "A>X B" leaves two words, as it should
  }

  std::size_t p = 0;
  while (p < rest.size() && IsCommandBlank(rest[p])) ++p;
  std::size_t start = p;
  while (p < rest.size() && !IsCommandBlank(rest[p])) ++p;
  out.word = rest.substr(start, p - start);
  out.tail = Trim(std::string_view(rest).substr(p));
  return true;
}

std::string SwitchLine(const std::vector<std::string>& args, std::size_t at) {
  std::string text = args[at].substr(2);
  for (std::size_t j = at + 1; j < args.size(); ++j) {
    if (!text.empty()) text += ' ';
    text += args[j];
  }
  return text;
}
