// kxsetup's drive table builder on a pseudo-terminal, as the benchmarks that time it start it.
#pragma once

#include <sys/types.h>

#include <string>

// Starts `kxsetup BX` on a new 80 x 50 pseudo-terminal (xterm-256color, UTF-8) with drive C on
// root, root current and KX! C:\BBS. Returns the child's pid (master: the terminal's side), or
// -1 when no terminal can be had.
pid_t StartBuilderOnPty(const std::string& root, int& master);

// The program those runs start: this build's bin/kxsetup unless set (another build's, timed by
// this build's harness).
void SetBuilderProgram(const std::string& path);
