// Files: create, open, read, write, copy, seek, close, and their date and time; whole-file
// writes and work files, which the program's early end does not leave behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

enum class DosAccess { Read, Write, ReadWrite };

struct DosFile {
  int fd = -1;
  bool device = false;        // NUL
  bool stampPending = false;  // a date and time to set when closed
  std::uint32_t stamp = 0;
  std::string hostPath;
  std::string replaces;      // whole-file write: the host file this one replaces at close
  bool reserved = false;     // room was set aside beyond the end (DosReserve)
  bool syncAtClose = false;  // a file written whole: on the disk before it takes its name
  bool readOnly = false;     // opened for reading only: nothing of it can be lost at close
  bool IsOpen() const { return fd >= 0 || device; }
};

int DosCreate(DosFile& f, std::string_view path);                  // 3Ch: create or truncate, read/write
int DosOpen(DosFile& f, std::string_view path, DosAccess access);  // 3Dh
// A create whose file is written whole: the bytes go to a temporary name in the same
// directory, and only a successful DosClose puts the file in place of the old one (synced to
// the disk first, its directory noted for DosCommitDirectories), so that a full disk, an
// ended program or a power cut never leaves a cut file where a good one was. Where the
// directory cannot be written but the file can, the file is truncated and written in place,
// as DOS does (never through a link, nor a file with other names). The errors of the create
// are those of DosCreate.
int DosCreateWhole(DosFile& f, std::string_view path);
// Closes a file of DosCreateWhole without waiting for the disk: it is synced, and put in place
// of the old one once on the disk, while the caller goes on with the next file, so that the
// syncs of a step's files overlap. 0, or the error of a close that failed before the sync; the
// sync's and the rename's come from DosFinishWrites, the first that failed. Anything else is
// closed as by DosClose.
int DosCloseLater(DosFile& f);
// Waits for every file DosCloseLater closed and puts each in place, in the order they were
// closed: 0 or the DOS error of the first that failed, as its DosClose would have given it
// (its temporary removed, the old file as it was). Every file of a step is then whole and
// under its name, or old or absent. Whatever looks at such a file by its name first waits too.
int DosFinishWrites();
// 68h: the file's data on the disk now (a file changed in place).
int DosCommitFile(DosFile& f);
// The files DosCloseLater closed (DosFinishWrites), then the directories whose entries
// whole-file writes changed since the last call, each synced to the disk once, all at the same
// time: the end of a step that reports its files done. 0 or the first DOS error.
int DosCommitDirectories();
// A work file of the program's own: created as by DosCreate, and removed when the program
// ends before it deleted the file itself.
int DosCreateWorkFile(DosFile& f, std::string_view path);
// Makes the file a path names a file of its own before it is changed in place: a symbolic link
// or a file with other names (hard links) is replaced by a copy of the whole, with its date and
// time. Nothing to do for a file with one name.
int DosSeparate(std::string_view path);
// Closes a file without keeping what was written to it when it was a whole-file write: the old
// file stays as it was.
void DosAbandon(DosFile& f);
// 3Fh / 40h: reads or writes up to n bytes; the count done comes back in done. A read at the
// end gives done = 0 and no error; a short write (disk full, file too large) gives no error
// either: the caller decides. A write of 0 bytes does nothing (DosTruncateHere cuts).
int DosRead(DosFile& f, void* buf, std::size_t n, std::size_t& done);
int DosWrite(DosFile& f, const void* buf, std::size_t n, std::size_t& done);
// Up to n bytes from one file's position to another's, as a DosRead followed by a DosWrite of
// what came would move them, both positions moved on: got is what was taken (less than n only
// at the end of `from`), put what was written (less than got: a short write, no error, as for
// DosWrite). Between regular files where the kernel copies faster without a buffer in between
// (tmpfs) it does; elsewhere the data goes through a read/write buffer of 1 MiB.
int DosCopy(DosFile& from, DosFile& to, std::size_t n, std::size_t& got, std::size_t& put);
int DosSeek(DosFile& f, std::uint32_t offset);    // 42h from the start
int DosSeekEnd(DosFile& f, std::uint32_t& size);  // 42h to the end; size = new position
int DosTell(DosFile& f, std::uint32_t& pos);
int DosFileSize(DosFile& f, std::uint32_t& size);
int DosTruncateHere(DosFile& f);  // write of 0 bytes: cut at the position
// Asks the host to set aside room for a file about to grow to the given size, so that long
// runs of appends need not find room block by block; what is left over goes at DosClose. The
// file's size does not change, and a host that cannot do it is not asked again; nor is one
// whose file system gains nothing by it (HostReserve).
void DosReserve(DosFile& f, std::uint64_t size);
// 3Eh; applies a pending date and time. A close the host fails has released the file all
// the same: for a file that was only read that is no error, for one that could be written it
// is a failed write (what the host had not stored may be lost).
int DosClose(DosFile& f);
int DosGetFileTime(DosFile& f, std::uint32_t& stamp);  // 5700h
// 5701h: kept and written when the file is closed; an impossible date or time gives 13.
int DosSetFileTime(DosFile& f, std::uint32_t stamp);
