// DOS's error numbers, file attributes and path limit: what every DOS call of the drive layer
// shares. The calls themselves are in dos_drives.h, dos_dirs.h, dos_paths.h, dos_files.h,
// dos_find.h, dos_time.h and dos_locks.h; every one returns 0 or a DOS error.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int DosErrFileNotFound = 2;
constexpr int DosErrPathNotFound = 3;
constexpr int DosErrTooManyOpen = 4;
constexpr int DosErrAccessDenied = 5;
constexpr int DosErrInvalidHandle = 6;
constexpr int DosErrNoMemory = 8;
constexpr int DosErrBadFormat = 11;
constexpr int DosErrInvalidData = 13;
constexpr int DosErrInvalidDrive = 15;
constexpr int DosErrCurrentDir = 16;  // removing a drive's current directory
constexpr int DosErrNotSameDevice = 17;
constexpr int DosErrNoMoreFiles = 18;
constexpr int DosErrLockViolation = 33;  // another program holds the lock
// The run-time's disk write error, which a short write gives: also what a sync or a close
// gives when only then the host finds the disk (or the user's quota) full.
constexpr int DosErrDiskFull = 101;

constexpr std::uint8_t DosAttrReadOnly = 0x01;
constexpr std::uint8_t DosAttrHidden = 0x02;
constexpr std::uint8_t DosAttrSystem = 0x04;
constexpr std::uint8_t DosAttrVolume = 0x08;
constexpr std::uint8_t DosAttrDirectory = 0x10;
constexpr std::uint8_t DosAttrArchive = 0x20;
constexpr std::uint8_t DosAttrAny = 0x3F;

constexpr std::size_t DosMaxPath = 64;  // characters after "X:"
