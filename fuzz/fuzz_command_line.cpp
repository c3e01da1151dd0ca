// The command interpreter's line reader on arbitrary lines: it accepts or refuses, and what it
// accepts names a command and keeps no redirection operator in its parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/command/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  CommandLine parsed;
  std::string error;
  if (!ParseCommandLine(line, parsed, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const std::string* part : {&parsed.word, &parsed.tail}) {
    if (part->find_first_of("<>") != std::string::npos) std::abort();
  }
  if (parsed.input.find_first_of("<>") != std::string::npos) std::abort();
  if (parsed.output.find_first_of("<>") != std::string::npos) std::abort();
  if (parsed.append && parsed.output.empty()) std::abort();
  return 0;
}
