// The NTX file itself: creating it by bulk build, opening and closing,
// the header's change stamp, the page cache, page allocation and the
// write-back of changed pages under the index lock.  The B-tree operations
// are in ntx_tree.cpp.
#include "runtime/ntx_file.h"
#include "runtime/ntx_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/memo.h"
#include "runtime/regular_file.h"

namespace rt::ntx {

using dbf::preadAll;
using dbf::pwriteAll;

namespace {

// Index locks live far beyond any real index size, like the table's.
constexpr off_t kIndexLockAt = 1000000000;

// A whole-file flock taken without waiting, retried only when a signal interrupts it; an exclusive
// open fails while any other holder has the file, and a shared open fails while one holds it
// exclusively.
bool useLock(int fd, bool exclusive) {
    int rc;
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

// Capacity of a subtree `height` levels above the leaves.
std::uint64_t capacity(int height, std::uint64_t maxItems) {
    std::uint64_t cap = maxItems;
    for (int h = 0; h < height; ++h) {
        cap = maxItems + (maxItems + 1) * cap;
        if (cap > (std::uint64_t{1} << 40)) break;
    }
    return cap;
}

// Writes the pages of a bulk build straight to the file, children first.
class Builder {
public:
    Builder(int fd, const Header& h, const std::vector<Entry>& e) : fd_(fd), h_(h), e_(e) {}

    // Spreads n entries over ceil((n+1)/(childCap+1)) children, at least two, with one entry
    // between each pair of neighbours as the separator. Example: n = 10, childCap = 3 gives 3
    // children holding 8 entries as 3, 3 and 2, plus 2 separators. The last child goes in `last`,
    // not in an item. A write failure clears `ok` but the build goes on.
    std::uint32_t build(std::size_t lo, std::size_t hi, int height, bool& ok) {
        Page p;
        const std::size_t n = hi - lo;
        if (height == 0) {
            for (std::size_t i = lo; i < hi; ++i) p.items.push_back(Item{0, e_[i].recno, e_[i].key});
        } else {
            const std::uint64_t childCap = capacity(height - 1, h_.maxItems);
            std::size_t children = static_cast<std::size_t>((n + 1 + childCap) / (childCap + 1));
            children = std::max<std::size_t>(children, 2);
            const std::size_t inChildren = n - (children - 1);
            const std::size_t base = inChildren / children, extra = inChildren % children;
            std::size_t at = lo;
            for (std::size_t c = 0; c < children; ++c) {
                const std::size_t take = base + (c < extra ? 1 : 0);
                const std::uint32_t child = build(at, at + take, height - 1, ok);
                at += take;
                if (c + 1 < children) {
                    p.items.push_back(Item{child, e_[at].recno, e_[at].key});
                    ++at;
                } else {
                    p.last = child;
                }
            }
        }
        const std::uint32_t off = next_;
        next_ += kPageSize;
        const std::string bytes = buildPage(p, h_);
        if (!pwriteAll(fd_, bytes.data(), bytes.size(), off)) ok = false;
        return off;
    }

    std::uint32_t end() const { return next_; }

private:
    int fd_;
    const Header& h_;
    const std::vector<Entry>& e_;
    std::uint32_t next_ = kPageSize;
};

}  // namespace

// An open-file-description lock belongs to this open file rather than the process, so two opens
// within one process also exclude each other; F_OFD_SETLK does not wait.
bool detail::ofdLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kIndexLockAt;
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

NtxFile::~NtxFile() { close(); }

// Always false, so callers can return it directly.
bool NtxFile::faultOut(int genCode, std::string text, int osCode) {
    fault_ = Fault{genCode, std::move(text), osCode};
    return false;
}

// Cached and dirty pages are dropped so nothing read from the damaged file is written back.
bool NtxFile::corrupt(const std::string& text) {
    cache_.clear();
    dirty_.clear();
    return faultOut(gencode::Corruption, "corrupt index " + path_ + ": " + text);
}

// Pages and header go to a temporary file private to this process, are synced, and the file is
// renamed over `path`, so the name always shows a complete index. An empty entry list builds a
// single empty leaf as the root.
bool NtxFile::create(const std::string& path, Header header, const std::vector<Entry>& sorted, Fault& fault) {
    // A new file of this process's own, never one (or a link) left under
    // the name.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    auto ioFault = [&](const std::string& what) {
        const int e = errno;
        fault = Fault{gencode::Create, what + " " + path + ": " + std::strerror(e), e};
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    if (fd < 0) return ioFault("cannot create index");
    int height = 0;
    while (capacity(height, header.maxItems) < sorted.size()) ++height;
    Builder b(fd, header, sorted);
    bool ok = true;
    header.root = b.build(0, sorted.size(), height, ok);
    header.freePage = 0;
    header.version = 1;
    const std::string head = buildHeader(header);
    if (!ok || !pwriteAll(fd, head.data(), head.size(), 0)) return ioFault("cannot write index");
    if (::fdatasync(fd) != 0) return ioFault("cannot write index");
    ::close(fd);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        fault = Fault{gencode::Create, "cannot create index " + path + ": " + std::strerror(e), e};
        return false;
    }
    return true;
}

// The file lock is shared for a shared open and exclusive otherwise. The first header read goes
// through Access with shared_ forced on, since Access refreshes only for shared files; a fault
// there is copied out and the file closed.
bool NtxFile::open(const std::string& path, bool shared, bool readOnly, Fault& fault) {
    close();
    path_ = path;
    shared_ = shared;
    readOnly_ = readOnly;
    RegularFile opened = openRegularFile(path, readOnly ? O_RDONLY : O_RDWR);
    if (!opened.ok()) {
        fault = Fault{gencode::Open, "cannot open index " + path + ": " + opened.reason, opened.error};
        return false;
    }
    fd_ = opened.fd.release();
    if (!useLock(fd_, !shared)) {
        close();
        fault = Fault{gencode::Open, "index " + path + " is in use by another process", EWOULDBLOCK};
        return false;
    }
    stamp_ = Stamp{};
    const bool wasShared = shared_;
    shared_ = true;  // read the header the way a shared user does
    bool ok;
    {
        Access a(*this, false);
        ok = a.ok();
    }
    shared_ = wasShared;
    if (!ok) {
        fault = fault_;
        close();
        return false;
    }
    return true;
}

void NtxFile::close() {
    if (fd_ >= 0) {
        // Each key change writes its pages back and reports a failure
        // there; pages still dirty here have no one left to tell.
        if (!dirty_.empty()) (void)writeBack();
        ::close(fd_);
    }
    fd_ = -1;
    cache_.clear();
    dirty_.clear();
}

// The stamp is size, modification time in nanoseconds and the first 24 header bytes; a file
// shorter than that keeps zeros and refresh then reports it cut short.
bool NtxFile::readStamp(Stamp& s) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return faultOut(gencode::Read, "cannot read index " + path_, errno);
    s.size = st.st_size;
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.head.assign(24, '\0');
    if (st.st_size >= 24 && !preadAll(fd_, s.head.data(), 24, 0)) return corrupt("header cannot be read");
    return true;
}

// Re-reads the header only when the stamp differs from the last one seen. The file end is rounded
// down to whole pages, so a trailing partial page is outside the file. Any change drops the cache.
bool NtxFile::refresh() {
    Stamp now;
    if (!readStamp(now)) return false;
    if (now == stamp_ && !cache_.empty()) return true;
    if (now == stamp_ && stamp_.size > 0) return true;
    std::string page(kPageSize, '\0');
    if (now.size < static_cast<std::int64_t>(kPageSize) || !preadAll(fd_, page.data(), kPageSize, 0))
        return corrupt("header page is cut short");
    Header h;
    if (auto err = parseHeader(page, h); !err.empty()) return corrupt(err);
    if (h.root >= static_cast<std::uint64_t>(now.size)) return corrupt("root page lies past the end of the file");
    hdr_ = std::move(h);
    fileEnd_ = static_cast<std::uint64_t>(now.size) / kPageSize * kPageSize;
    cache_.clear();
    dirty_.clear();
    stamp_ = now;
    return true;
}

// Offset 0 is the header and never a tree page; an offset must be page-aligned and inside the
// file.
Page* NtxFile::load(std::uint32_t offset) {
    if (auto it = cache_.find(offset); it != cache_.end()) return &it->second;
    if (offset < kPageSize || offset % kPageSize != 0 || offset >= fileEnd_) {
        corrupt("page offset " + std::to_string(offset) + " lies outside the file");
        return nullptr;
    }
    std::string bytes(kPageSize, '\0');
    if (!preadAll(fd_, bytes.data(), kPageSize, offset)) {
        corrupt("page " + std::to_string(offset) + " is cut short");
        return nullptr;
    }
    Page p;
    if (auto err = parsePage(bytes, hdr_, fileEnd_, p); !err.empty()) {
        corrupt("page " + std::to_string(offset) + ": " + err);
        return nullptr;
    }
    return &cache_.emplace(offset, std::move(p)).first->second;
}

// Reuses the head of the free list, whose `last` field links to the next free page; a link outside
// the file ends the list. Otherwise the file grows by one page. The new page starts empty and is
// handed to touch().
std::uint32_t NtxFile::alloc() {
    std::uint32_t off;
    if (hdr_.freePage != 0 && hdr_.freePage < fileEnd_) {
        off = hdr_.freePage;
        Page* p = load(off);
        hdr_.freePage = (p && p->last < fileEnd_) ? p->last : 0;
    } else {
        off = static_cast<std::uint32_t>(fileEnd_);
        fileEnd_ += kPageSize;
    }
    cache_[off] = Page{};
    touch(off);
    return off;
}

// The freed page becomes the new head of the free list, linking to the old head through `last`.
void NtxFile::release(std::uint32_t offset) {
    cache_[offset] = Page{{}, hdr_.freePage};
    touch(offset);
    hdr_.freePage = offset;
}

// Dirty pages are written in offset order, then the header with its version raised. On a page
// failure the cache and stamp are dropped so the next Access re-reads from disk. Reading back the
// stamp afterwards keeps this process from mistaking its own write for another's.
bool NtxFile::writeBack() {
    if (dirty_.empty()) return true;
    std::vector<std::uint32_t> pages(dirty_.begin(), dirty_.end());
    std::sort(pages.begin(), pages.end());
    for (std::uint32_t off : pages) {
        const std::string bytes = buildPage(cache_[off], hdr_);
        if (!pwriteAll(fd_, bytes.data(), bytes.size(), off)) {
            const int e = errno;
            cache_.clear();
            dirty_.clear();
            stamp_ = Stamp{};
            return faultOut(gencode::Write, "cannot write index " + path_ + ": " + std::strerror(e), e);
        }
    }
    dirty_.clear();
    ++hdr_.version;
    const std::string head = buildHeader(hdr_);
    if (!pwriteAll(fd_, head.data(), head.size(), 0)) {
        const int e = errno;
        stamp_ = Stamp{};
        return faultOut(gencode::Write, "cannot write index " + path_ + ": " + std::strerror(e), e);
    }
    Stamp now;
    if (readStamp(now)) stamp_ = now;
    return true;
}

}  // namespace rt::ntx
