#pragma once
// Locks between processes that share table files.
//
// Record and file locks are open-file-description locks (fcntl OFD) on a
// lock region far beyond any real file size: they never touch data bytes,
// they conflict between two opens of one file even inside one process, and
// closing one descriptor never drops the locks another holds.  Exclusive
// and shared use of a whole file is an flock() on the descriptor.
#include <cstdint>

namespace rt::dbf {

// First byte of the lock region; record n locks byte kLockBase + n, the
// append/header lock is byte kLockBase, a file lock covers the whole region.
constexpr std::int64_t kLockBase = 1000000000;
constexpr std::int64_t kLockSpan = 1000000000;

// Non-blocking write lock of [start, start+len); with waitMs > 0 it keeps
// trying for that long.  False when another holder keeps it.
[[nodiscard]] bool lockRange(int fd, std::int64_t start, std::int64_t len, int waitMs = 0);
void unlockRange(int fd, std::int64_t start, std::int64_t len);

// Whole-file use: false (errno EWOULDBLOCK) when another open conflicts.
[[nodiscard]] bool lockUse(int fd, bool exclusive);
// Turns an exclusive use into a shared one.
[[nodiscard]] bool shareUse(int fd);

}  // namespace rt::dbf
