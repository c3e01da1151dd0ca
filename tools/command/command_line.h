// The command interpreter's reading of one command line: the command word, its tail and the
// redirections of standard input and output. Pure: no files are touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
  std::string word;     // the command word as typed (program name or internal command)
  std::string tail;     // what follows the word, redirections removed, blanks trimmed
  std::string input;    // "< FILE": the file; empty when standard input stays
  std::string output;   // "> FILE" or ">> FILE": the file; empty when standard output stays
  bool append = false;  // the output was ">>"
};

// Splits a line into its parts. Redirections may stand anywhere, with or without blanks around
// the operator; the last of a kind wins. False with a message for a redirection without a file
// name or a pipe, which this interpreter does not offer.
bool ParseCommandLine(std::string_view line, CommandLine& out, std::string& error);

// Blank-separated words of a tail, as the internal commands read their parameters.
bool IsCommandBlank(char c);

// The line a "/C" switch runs: the rest of the switch's own argument ("/CCOPY A B" is
// "/C COPY A B", as DOS reads it), then each later argument, joined by blanks.
std::string SwitchLine(const std::vector<std::string>& args, std::size_t at);
