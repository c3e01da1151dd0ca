// Moving file data between host descriptors, and setting room aside for a file about to grow:
// where the kernel can copy without a buffer in between, and where it gains nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Up to n bytes from one descriptor's position to another's, both positions moved on: got is
// what was read (less than n only at the end of `from`), put what was written. False with
// errno set when a host call failed: the write when got > put (ENOSPC for a write that took
// nothing), else the read. Between regular files where the kernel copies faster without a
// buffer in between (tmpfs) it does; elsewhere the data goes through a read/write buffer of
// 1 MiB.
bool HostCopyRun(int from, int to, std::size_t n, std::size_t& got, std::size_t& put);
// The rest of one descriptor's data into another, as HostCopyRun does: false with errno set.
bool HostCopyRest(int from, int to);
// Reads up to n bytes and drops them (a copy to a device that takes everything): false with
// errno set when a read failed.
bool HostReadAndDrop(int from, std::size_t n, std::size_t& got);
// Whether those copies go through the kernel alone: both regular files on one tmpfs.
bool HostCopyInKernel(int from, int to);
// Sets room aside beyond the end of a host file about to grow to size, unless its file system
// gains nothing by it (tmpfs); true when the host did.
bool HostReserve(int fd, std::uint64_t size);
