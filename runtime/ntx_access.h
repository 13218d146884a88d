#pragma once
// Internals shared by the NTX file's two halves (ntx_file.cpp: the file,
// its pages and locks; ntx_tree.cpp: the B-tree operations): the per-
// operation lock and cache refresh, and the limits both halves check.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>

#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/ntx_file.h"

namespace rt::ntx {

namespace detail {

// A descent deeper than this can only be a page loop in a damaged file.
inline constexpr int kMaxDepth = 48;
// Pages kept in memory between operations; past it the cache starts over.
inline constexpr std::size_t kCacheLimit = 8192;

// Takes (F_RDLCK/F_WRLCK) or drops (F_UNLCK) the index lock without waiting.
bool ofdLock(int fd, short type);

}  // namespace detail

// Holds the index lock for one operation and brings the cached pages up to
// date with the file.
class NtxFile::Access {
public:
    Access(NtxFile& f, bool write) : f_(f), write_(write) {
        if (f_.fd_ < 0) {
            ok_ = f_.faultOut(gencode::NoTable, "index " + f_.path_ + " is not open");
            return;
        }
        if (write_ && f_.readOnly_) {
            ok_ = f_.faultOut(gencode::ReadOnly, "index " + f_.path_ + " is open read-only");
            return;
        }
        if (f_.shared_) {
            const short type = write_ ? F_WRLCK : F_RDLCK;
            const std::int64_t until = rt::clock().monotonicMs() + kIndexLockWaitMs;
            bool got = detail::ofdLock(f_.fd_, type);
            while (!got && rt::clock().monotonicMs() < until) {
                rt::clock().sleepMs(5);
                got = detail::ofdLock(f_.fd_, type);
            }
            if (!got) {
                ok_ = f_.faultOut(gencode::Lock, "index " + f_.path_ + " stays locked by another process");
                return;
            }
            locked_ = true;
            ok_ = f_.refresh();
        }
        if (ok_ && f_.cache_.size() > detail::kCacheLimit) f_.cache_.clear();
    }
    ~Access() {
        if (locked_) detail::ofdLock(f_.fd_, F_UNLCK);
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    bool ok() const { return ok_; }
    // Writes the changed pages and the header (under the lock still held).
    [[nodiscard]] bool commit() { return f_.writeBack(); }

private:
    NtxFile& f_;
    bool write_;
    bool ok_ = true;
    bool locked_ = false;
};

}  // namespace rt::ntx
