// The program's temporaries on the host: the names they are made under, the registry of those
// to remove when the program ends early, and the sweep of those that writers which died left.
// Host paths and errno results only; nothing here knows of drives.
#pragma once

#include <string>
#include <string_view>

// The host path of this process's temporary with the given tag in a host directory:
// DIR/.kx<PID>.<tag>.tmp, the name the sweep knows (a leading dot: no DOS name).
std::string TemporaryPath(const std::string& hostDir, std::string_view tag);
// Creates a new host file for reading and writing, never through a link, and notes it as a
// temporary, with the ending signals held: its descriptor, or -1 with errno set. The file is
// locked (flock) while it is noted, whether the caller keeps its descriptor or not.
int CreateTemporary(const std::string& hostPath, unsigned mode);
// The registry of temporaries and work files removed when the program ends early; a tool notes
// its own host files here too (at most 16 at a time); one that is there is locked while noted.
void RegisterTemporary(const std::string& hostPath);
void ForgetTemporary(const std::string& hostPath);
// Removes the temporaries of unfinished whole-file writes and the work files still there.
// Async-signal-safe: only unlink().
void RemoveTemporaries();
// For the tools: SIGTERM, SIGHUP and SIGINT remove the temporaries, then end the program by
// that signal. EndBySignal is that handler: the temporaries go, then RaiseSignalDefault.
void EndOnSignals();
void EndBySignal(int sig);
// Removes from a host directory the temporaries (".kx<PID>.<tag>.tmp", a tool's own suffix
// after it allowed) that no live writer holds: their lock can be taken, and the process the
// name gives does not run here (a zombie does not count; the name is only read this way, a
// writer in another PID namespace is known by its lock). Plain files of this user only, links
// never followed. Each directory is looked at once per process; every create does it for its
// directory. SweepTemporariesAgain looks again at one already looked at (a lock just taken).
void SweepTemporaries(const std::string& hostDir);
void SweepTemporariesAgain(const std::string& hostDir);
