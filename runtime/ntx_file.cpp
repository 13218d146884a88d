#include "runtime/ntx_file.h"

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

namespace rt::ntx {

using dbf::preadAll;
using dbf::pwriteAll;

namespace {

// Index locks live far beyond any real index size, like the table's.
constexpr off_t kIndexLockAt = 1000000000;
// A descent deeper than this can only be a page loop in a damaged file.
constexpr int kMaxDepth = 48;
// Pages kept in memory between operations; past it the cache starts over.
constexpr std::size_t kCacheLimit = 8192;

bool ofdLock(int fd, short type) {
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
            bool got = ofdLock(f_.fd_, type);
            while (!got && rt::clock().monotonicMs() < until) {
                rt::clock().sleepMs(5);
                got = ofdLock(f_.fd_, type);
            }
            if (!got) {
                ok_ = f_.faultOut(gencode::Lock, "index " + f_.path_ + " stays locked by another process");
                return;
            }
            locked_ = true;
            ok_ = f_.refresh();
        }
        if (ok_ && f_.cache_.size() > kCacheLimit) f_.cache_.clear();
    }
    ~Access() {
        if (locked_) ofdLock(f_.fd_, F_UNLCK);
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    bool ok() const { return ok_; }
    // Writes the changed pages and the header (under the lock still held).
    bool commit() { return f_.writeBack(); }

private:
    NtxFile& f_;
    bool write_;
    bool ok_ = true;
    bool locked_ = false;
};

NtxFile::~NtxFile() { close(); }

bool NtxFile::faultOut(int genCode, std::string text, int osCode) {
    fault_ = Fault{genCode, std::move(text), osCode};
    return false;
}

bool NtxFile::corrupt(const std::string& text) {
    cache_.clear();
    dirty_.clear();
    return faultOut(gencode::Corruption, "corrupt index " + path_ + ": " + text);
}

bool NtxFile::create(const std::string& path, Header header, const std::vector<Entry>& sorted, Fault& fault) {
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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

bool NtxFile::open(const std::string& path, bool shared, bool readOnly, Fault& fault) {
    close();
    path_ = path;
    shared_ = shared;
    readOnly_ = readOnly;
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        fault = Fault{gencode::Open, "cannot open index " + path + ": " + std::strerror(e), e};
        return false;
    }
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
        if (!dirty_.empty()) writeBack();
        ::close(fd_);
    }
    fd_ = -1;
    cache_.clear();
    dirty_.clear();
}

bool NtxFile::readStamp(Stamp& s) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return faultOut(gencode::Read, "cannot read index " + path_, errno);
    s.size = st.st_size;
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.head.assign(24, '\0');
    if (st.st_size >= 24 && !preadAll(fd_, s.head.data(), 24, 0)) return corrupt("header cannot be read");
    return true;
}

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

void NtxFile::release(std::uint32_t offset) {
    cache_[offset] = Page{{}, hdr_.freePage};
    touch(offset);
    hdr_.freePage = offset;
}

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

int NtxFile::compare(const Item& item, const Entry& e) const {
    const std::size_t n = std::min(item.key.size(), e.key.size());
    if (int c = std::memcmp(item.key.data(), e.key.data(), n); c != 0) return c < 0 ? -1 : 1;
    if (item.key.size() != e.key.size()) return item.key.size() < e.key.size() ? -1 : 1;
    if (item.recno != e.recno) return item.recno < e.recno ? -1 : 1;
    return 0;
}

// The last entry for which before(item) holds (before is true up to a
// point in key order, then false).
template <class Before>
bool NtxFile::lastBefore(Before before, std::optional<Entry>& out) {
    out.reset();
    std::uint32_t page = hdr_.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        Page* p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && before(p->items[i])) ++i;
        if (i > 0) out = Entry{p->items[i - 1].key, p->items[i - 1].recno};
        if (p->leaf()) return true;
        page = p->child(i);
    }
}

// The first entry for which notBefore(item) holds.
template <class NotBefore>
bool NtxFile::firstNotBefore(NotBefore notBefore, std::optional<Entry>& out) {
    out.reset();
    std::uint32_t page = hdr_.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        Page* p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && !notBefore(p->items[i])) ++i;
        if (i < p->items.size()) out = Entry{p->items[i].key, p->items[i].recno};
        if (p->leaf()) return true;
        page = p->child(i);
    }
}

bool NtxFile::first(std::optional<Entry>& out) {
    Access a(*this, false);
    return a.ok() && firstNotBefore([](const Item&) { return true; }, out);
}

bool NtxFile::last(std::optional<Entry>& out) {
    Access a(*this, false);
    return a.ok() && lastBefore([](const Item&) { return true; }, out);
}

bool NtxFile::next(const Entry& from_, std::optional<Entry>& out) {
    const Entry from = from_;  // `out` may hold the entry `from_` refers to
    Access a(*this, false);
    return a.ok() && firstNotBefore([&](const Item& it) { return compare(it, from) > 0; }, out);
}

bool NtxFile::prev(const Entry& from_, std::optional<Entry>& out) {
    const Entry from = from_;  // `out` may hold the entry `from_` refers to
    Access a(*this, false);
    return a.ok() && lastBefore([&](const Item& it) { return compare(it, from) < 0; }, out);
}

bool NtxFile::seek(std::string_view key, bool lastOne, std::optional<Entry>& out) {
    Access a(*this, false);
    if (!a.ok()) return false;
    auto cmp = [&](const Item& it) {
        const std::size_t n = std::min(key.size(), it.key.size());
        return std::memcmp(it.key.data(), key.data(), n);
    };
    if (lastOne) return lastBefore([&](const Item& it) { return cmp(it) <= 0; }, out);
    return firstNotBefore([&](const Item& it) { return cmp(it) >= 0; }, out);
}

bool NtxFile::insert(const Entry& e) {
    Access a(*this, true);
    if (!a.ok()) return false;
    if (hdr_.unique) {
        std::optional<Entry> same;
        if (!firstNotBefore([&](const Item& it) { return std::memcmp(it.key.data(), e.key.data(), it.key.size()) >= 0; },
                            same))
            return false;
        if (same && same->key == e.key) return true;
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    std::uint32_t page = hdr_.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        Page* p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && compare(p->items[i], e) < 0) ++i;
        if (i < p->items.size() && compare(p->items[i], e) == 0) return true;
        if (p->leaf()) {
            p->items.insert(p->items.begin() + static_cast<std::ptrdiff_t>(i), Item{0, e.recno, e.key});
            touch(page);
            break;
        }
        path.emplace_back(page, i);
        page = p->child(i);
    }
    // Split full pages upward.
    while (true) {
        Page* p = load(page);
        if (!p) return false;
        if (p->items.size() <= hdr_.maxItems) break;
        const std::size_t mid = p->items.size() / 2;
        Item up = p->items[mid];
        Page right;
        right.items.assign(p->items.begin() + static_cast<std::ptrdiff_t>(mid) + 1, p->items.end());
        right.last = p->last;
        p->last = up.child;
        p->items.resize(mid);
        touch(page);
        const std::uint32_t rightOff = alloc();
        cache_[rightOff] = std::move(right);
        up.child = page;
        if (path.empty()) {
            const std::uint32_t rootOff = alloc();
            Page& root = cache_[rootOff];
            root.items.push_back(std::move(up));
            root.last = rightOff;
            hdr_.root = rootOff;
            break;
        }
        auto [parentOff, idx] = path.back();
        path.pop_back();
        Page* parent = load(parentOff);
        if (!parent) return false;
        parent->items.insert(parent->items.begin() + static_cast<std::ptrdiff_t>(idx), std::move(up));
        parent->setChild(idx + 1, rightOff);
        touch(parentOff);
        page = parentOff;
    }
    return a.commit();
}

bool NtxFile::erase(const Entry& e) {
    Access a(*this, true);
    if (!a.ok()) return false;
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    std::uint32_t page = hdr_.root;
    Page* p = nullptr;
    std::size_t at = 0;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && compare(p->items[i], e) < 0) ++i;
        if (i < p->items.size() && compare(p->items[i], e) == 0) {
            at = i;
            break;
        }
        if (p->leaf()) return true;  // not in the index: nothing to remove
        path.emplace_back(page, i);
        page = p->child(i);
    }
    std::uint32_t leafOff = page;
    if (p->leaf()) {
        p->items.erase(p->items.begin() + static_cast<std::ptrdiff_t>(at));
        touch(page);
    } else {
        // Replace it by its predecessor, the last entry of the left subtree.
        const std::uint32_t holderOff = page;
        path.emplace_back(page, at);
        std::uint32_t down = p->items[at].child;
        Page* q = nullptr;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
            q = load(down);
            if (!q) return false;
            if (q->leaf()) break;
            path.emplace_back(down, q->items.size());
            down = q->last;
        }
        if (q->items.empty()) return corrupt("empty page " + std::to_string(down) + " below the root");
        Item pred = q->items.back();
        q->items.pop_back();
        touch(down);
        Page* holder = load(holderOff);
        if (!holder) return false;
        holder->items[at].key = pred.key;
        holder->items[at].recno = pred.recno;
        touch(holderOff);
        leafOff = down;
    }
    if (!rebalance(path, leafOff)) return false;
    return a.commit();
}

// Brings pages that fell below half a page back up by borrowing from a
// sibling or merging with it, from `cur` up along `path`; a root left
// without keys hands the root over to its only child.
bool NtxFile::rebalance(std::vector<std::pair<std::uint32_t, std::size_t>>& path, std::uint32_t cur) {
    const std::size_t half = hdr_.halfPage;
    while (!path.empty()) {
        Page* pg = load(cur);
        if (!pg) return false;
        if (pg->items.size() >= half) break;
        auto [parOff, idx] = path.back();
        path.pop_back();
        Page* par = load(parOff);
        if (!par) return false;
        const std::uint32_t leftOff = idx > 0 ? par->child(idx - 1) : 0;
        const std::uint32_t rightOff = idx < par->items.size() ? par->child(idx + 1) : 0;
        Page* left = leftOff ? load(leftOff) : nullptr;
        if (leftOff && !left) return false;
        Page* right = rightOff ? load(rightOff) : nullptr;
        if (rightOff && !right) return false;
        if (left && left->items.size() > half) {
            Item& sep = par->items[idx - 1];
            pg->items.insert(pg->items.begin(), Item{left->last, sep.recno, sep.key});
            sep.key = left->items.back().key;
            sep.recno = left->items.back().recno;
            left->last = left->items.back().child;
            left->items.pop_back();
            touch(leftOff), touch(cur), touch(parOff);
            break;
        }
        if (right && right->items.size() > half) {
            Item& sep = par->items[idx];
            pg->items.push_back(Item{pg->last, sep.recno, sep.key});
            pg->last = right->items.front().child;
            sep.key = right->items.front().key;
            sep.recno = right->items.front().recno;
            right->items.erase(right->items.begin());
            touch(rightOff), touch(cur), touch(parOff);
            break;
        }
        // Merge with a sibling: A + separator + B into A, B freed.
        std::uint32_t aOff = cur, bOff = rightOff;
        std::size_t s = idx;
        if (left) {
            aOff = leftOff;
            bOff = cur;
            s = idx - 1;
        }
        if (!bOff) break;  // a parent with one child only: nothing to merge with
        Page* A = load(aOff);
        Page* B = load(bOff);
        if (!A || !B) return false;
        if (A->items.size() + B->items.size() + 1 > hdr_.maxItems) break;
        A->items.push_back(Item{A->last, par->items[s].recno, par->items[s].key});
        A->items.insert(A->items.end(), B->items.begin(), B->items.end());
        A->last = B->last;
        par->items.erase(par->items.begin() + static_cast<std::ptrdiff_t>(s));
        par->setChild(s, aOff);
        touch(aOff), touch(parOff);
        release(bOff);
        cur = parOff;
    }
    Page* root = load(hdr_.root);
    if (!root) return false;
    if (root->items.empty() && !root->leaf()) {
        const std::uint32_t old = hdr_.root;
        hdr_.root = root->last;
        release(old);
    }
    return true;
}

bool NtxFile::count(std::int64_t& n) {
    Access a(*this, false);
    if (!a.ok()) return false;
    n = 0;
    std::vector<std::pair<std::uint32_t, int>> stack{{hdr_.root, 0}};
    std::uint64_t visited = 0;
    while (!stack.empty()) {
        auto [off, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxDepth || ++visited > fileEnd_ / kPageSize) return corrupt("a page is reached twice (a page loop)");
        Page* p = load(off);
        if (!p) return false;
        n += static_cast<std::int64_t>(p->items.size());
        if (!p->leaf())
            for (std::size_t i = 0; i <= p->items.size(); ++i) stack.emplace_back(p->child(i), depth + 1);
    }
    return true;
}

bool NtxFile::position(const Entry& e, std::int64_t& pos) {
    Access a(*this, false);
    if (!a.ok()) return false;
    pos = 1;
    std::vector<std::pair<std::uint32_t, int>> stack{{hdr_.root, 0}};
    std::uint64_t visited = 0;
    while (!stack.empty()) {
        auto [off, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxDepth || ++visited > fileEnd_ / kPageSize) return corrupt("a page is reached twice (a page loop)");
        Page* p = load(off);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && compare(p->items[i], e) < 0) ++i;
        pos += static_cast<std::int64_t>(i);
        // Every subtree left of the first entry not below `e` counts whole,
        // and the one just before it partly.
        if (!p->leaf())
            for (std::size_t c = 0; c <= i; ++c) stack.emplace_back(p->child(c), depth + 1);
    }
    return true;
}

bool NtxFile::flush() {
    if (fd_ < 0 || readOnly_) return true;
    if (!writeBack()) return false;
    ::fdatasync(fd_);
    return true;
}

std::string NtxFile::check() {
    Access a(*this, false);
    if (!a.ok()) return fault_.text;
    struct Frame {
        std::uint32_t off;
        int depth;
        std::optional<Entry> lo, hi;
    };
    std::vector<Frame> stack{{hdr_.root, 0, {}, {}}};
    std::unordered_set<std::uint32_t> seen;
    int leafDepth = -1;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        if (!seen.insert(f.off).second) return "page " + std::to_string(f.off) + " is reached twice";
        if (f.depth > kMaxDepth) return "the tree is too deep";
        Page* p = load(f.off);
        if (!p) return fault_.text;
        if (p->items.empty() && f.depth > 0) return "page " + std::to_string(f.off) + " below the root is empty";
        for (std::size_t i = 0; i < p->items.size(); ++i) {
            const Item& it = p->items[i];
            if (it.key.size() != hdr_.keySize) return "a key of the wrong size";
            if ((f.lo && compare(it, *f.lo) <= 0) || (f.hi && compare(it, *f.hi) >= 0) ||
                (i > 0 && compare(it, Entry{p->items[i - 1].key, p->items[i - 1].recno}) <= 0))
                return "keys out of order in page " + std::to_string(f.off);
        }
        if (p->leaf()) {
            if (leafDepth < 0) leafDepth = f.depth;
            if (leafDepth != f.depth) return "leaves at different depths";
            continue;
        }
        for (std::size_t i = 0; i <= p->items.size(); ++i) {
            Frame c{p->child(i), f.depth + 1, f.lo, f.hi};
            if (i > 0) c.lo = Entry{p->items[i - 1].key, p->items[i - 1].recno};
            if (i < p->items.size()) c.hi = Entry{p->items[i].key, p->items[i].recno};
            stack.push_back(std::move(c));
        }
    }
    return {};
}

}  // namespace rt::ntx
