/*
 * Implements the declared locks. Record and file locks go through one helper that sets a
 * non-blocking open-file-description write lock or unlock and retries when a signal interrupts it.
 * lockRange polls that helper until its wait runs out, and whole-file use is a non-blocking flock.
 */
#include "runtime/dbf_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/clock.h"

namespace rt::dbf {

namespace {

// F_OFD_SETLK never waits, so false means a conflict or another error.
bool ofd(int fd, short type, std::int64_t start, std::int64_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by OFD locks
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

}  // namespace

bool lockRange(int fd, std::int64_t start, std::int64_t len, int waitMs) {
    if (ofd(fd, F_WRLCK, start, len)) return true;
    if (waitMs <= 0) return false;
    const std::int64_t until = rt::clock().monotonicMs() + waitMs;
    // Polls every 10 ms; the total wait may pass waitMs by up to one sleep.
    while (rt::clock().monotonicMs() < until) {
        rt::clock().sleepMs(10);
        if (ofd(fd, F_WRLCK, start, len)) return true;
    }
    return false;
}

void unlockRange(int fd, std::int64_t start, std::int64_t len) { ofd(fd, F_UNLCK, start, len); }

bool lockUse(int fd, bool exclusive) {
    int rc;
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

bool shareUse(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }

}  // namespace rt::dbf
