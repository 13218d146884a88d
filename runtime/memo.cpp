#include "runtime/memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/dbf_lock.h"
#include "runtime/file_write.h"
#include "runtime/regular_file.h"

namespace rt::dbf {

namespace {

constexpr std::uint32_t kDbtBlock = 512;
constexpr std::size_t kHeaderLen = 512;
// Buffered writes keep about this much in memory before writing it.
constexpr std::size_t kPendingBytes = std::size_t{1} << 20;

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void putLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool preadAll(int fd, void* buf, std::size_t len, std::uint64_t offset) {
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t n = ::pread(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, const void* buf, std::size_t len, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

MemoFile::~MemoFile() { close(); }

void MemoFile::close() {
    flushPending();
    buffered_ = false;
    next_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void MemoFile::bufferWrites(bool on) {
    if (!on) flushPending();
    buffered_ = on && kind_ == MemoKind::Dbt && !dbase4_ && !readOnly_;
    next_ = 0;
}

std::string MemoFile::flushPending() {
    if (pending_.empty() || fd_ < 0) return "";
    std::string err;
    if (!pwriteAll(fd_, pending_.data(), pending_.size(), pendingFirst_ * kDbtBlock)) {
        err = sysError("memo file " + path_ + " cannot be written");
    } else {
#if defined(SYNC_FILE_RANGE_WRITE)
        // A memo file being filled by appends has the disk start on each
        // piece as it is written, as the table's records do, so syncing the
        // file at the end finds little left to write.
        ::sync_file_range(fd_, static_cast<off_t>(pendingFirst_ * kDbtBlock), static_cast<off_t>(pending_.size()),
                          SYNC_FILE_RANGE_WRITE);
#endif
        unsigned char h[4];
        putLe32(h, static_cast<std::uint32_t>(next_));
        if (!pwriteAll(fd_, h, 4, 0)) err = sysError("memo file " + path_ + " header cannot be written");
    }
    pending_.clear();
    return err;
}

std::uint64_t MemoFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string MemoFile::open(const std::string& path, MemoKind kind, bool readOnly, bool dbase4, bool* refused) {
    close();
    if (refused) *refused = false;
    path_ = path;
    kind_ = kind;
    readOnly_ = readOnly || kind == MemoKind::Fpt || dbase4;
    dbase4_ = dbase4;
    RegularFile opened = openRegularFile(path, readOnly ? O_RDONLY : O_RDWR);
    if (!opened.ok()) {
        if (refused) *refused = opened.refused();
        return "memo file " + path + " cannot be opened: " + opened.reason;
    }
    fd_ = opened.fd.release();
    unsigned char h[32] = {};
    if (size() < sizeof h || !preadAll(fd_, h, sizeof h, 0)) {
        close();
        return "memo file " + path + " is too short for its header";
    }
    if (kind == MemoKind::Fpt) {
        blockSize_ = (h[6] << 8) | h[7];
        if (blockSize_ == 0) {
            close();
            return "memo file " + path + " has block size 0";
        }
    } else {
        blockSize_ = kDbtBlock;
        if (dbase4) {
            int bs = h[20] | (h[21] << 8);
            if (bs > 0) blockSize_ = bs;
        }
    }
    return "";
}

std::string MemoFile::create(const std::string& path, bool createNew) {
    close();
    path_ = path;
    kind_ = MemoKind::Dbt;
    blockSize_ = kDbtBlock;
    readOnly_ = false;
    dbase4_ = false;
    // Never through a link left under the name in a shared folder.
    fd_ = createNew ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)
                    : openOwnFile(path, OwnFileAccess::ReadWrite, 0666, OwnFile::Shared, true).release();
    if (fd_ < 0) return sysError("memo file " + path + " cannot be created");
    std::vector<unsigned char> h(kHeaderLen, 0);
    putLe32(h.data(), 1);
    h[16] = 0x03;
    if (!pwriteAll(fd_, h.data(), h.size(), 0)) return sysError("memo file " + path + " cannot be written");
    return "";
}

std::string memoSizeText(std::uint64_t bytes) {
    if (bytes > 0 && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

MemoRead MemoFile::damaged(std::string fault) const {
    MemoRead r;
    r.status = MemoRead::Status::Damaged;
    r.fault = std::move(fault);
    return r;
}

MemoRead MemoFile::locate(std::uint32_t block, std::uint64_t& at, bool& inPending, std::string* head) const {
    MemoRead r;
    inPending = false;
    const std::string where = " of memo file " + path_;
    if (kind_ == MemoKind::Dbt && !pending_.empty() && block >= pendingFirst_) {
        // Written by this process and still in memory.
        at = (block - pendingFirst_) * kDbtBlock;
        if (at >= pending_.size()) return damaged("memo block " + std::to_string(block) + " lies past the end" + where);
        const std::size_t end = pending_.find('\x1A', static_cast<std::size_t>(at));
        r.length = (end == std::string::npos ? pending_.size() : end) - at;
        inPending = true;
        return r;
    }
    const std::uint64_t fsize = size();
    at = std::uint64_t{block} * static_cast<std::uint64_t>(blockSize_);
    if (kind_ == MemoKind::Fpt) {
        unsigned char h[8];
        if (at + 8 > fsize || !preadAll(fd_, h, 8, at))
            return damaged("memo block " + std::to_string(block) + " lies past the end" + where);
        r.length = be32(h + 4);
        at += 8;
        if (at + r.length > fsize)
            return damaged("memo at block " + std::to_string(block) + " claims " + std::to_string(r.length) +
                           " bytes and runs past the end" + where);
        return r;
    }
    if (at >= fsize) return damaged("memo block " + std::to_string(block) + " lies past the end" + where);
    if (dbase4_) {
        unsigned char h[8];
        if (!preadAll(fd_, h, 8, at)) return damaged("memo block " + std::to_string(block) + " is cut short in " + path_);
        if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
            const std::uint32_t len = le32(h + 4);
            if (len < 8 || at + len > fsize)
                return damaged("memo at block " + std::to_string(block) + " claims " + std::to_string(len) +
                               " bytes and runs past the end" + where);
            r.length = len - 8;
            at += 8;
            return r;
        }
    }
    // The end marker, searched for no further than the file's end: nothing
    // is kept of the bytes passed over.  Memo text never holds 0x1A (writes
    // refuse it), so the first one is the end marker; files of other
    // writers that end a memo with a single 0x1A read the same.
    char first[16384];
    std::vector<char> piece;
    std::uint64_t pos = at;
    while (pos < fsize) {
        if (pos > at) {
            // A hole reads as zeros, never as the marker: it is passed over
            // (a sparse file claiming a huge memo costs no reading).
            const off_t data = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;
            if (data > static_cast<off_t>(pos)) pos = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), fsize);
            if (pos >= fsize) break;
            if (piece.empty()) piece.resize(std::size_t{256} << 10);
        }
        char* buf = piece.empty() ? first : piece.data();
        const std::size_t cap = piece.empty() ? sizeof first : piece.size();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cap, fsize - pos));
        if (!preadAll(fd_, buf, n, pos)) return damaged("memo file " + path_ + " cannot be read");
        if (const void* mark = std::memchr(buf, 0x1A, n)) {
            const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(mark) - buf);
            r.length = pos - at + i;
            if (pos == at && head) head->assign(buf, i);
            return r;
        }
        pos += n;
    }
    return damaged("memo at block " + std::to_string(block) + " has no end marker before the end" + where + " (" +
                   std::to_string(fsize - at) + " bytes searched)");
}

MemoRead MemoFile::measure(std::uint32_t block) const {
    if (block == 0) return {};
    if (fd_ < 0) return damaged("memo file is not open");
    std::uint64_t at = 0;
    bool inPending = false;
    return locate(block, at, inPending, nullptr);
}

MemoRead MemoFile::read(std::uint32_t block, std::string& out, std::uint64_t limit) const {
    out.clear();
    if (block == 0) return {};
    if (fd_ < 0) return damaged("memo file is not open");
    std::uint64_t at = 0;
    bool inPending = false;
    std::string head;
    MemoRead r = locate(block, at, inPending, &head);
    if (!r.ok()) return r;
    if (r.length > limit) {
        r.status = MemoRead::Status::TooLong;
        r.fault = "memo at block " + std::to_string(block) + " of memo file " + path_ + " holds " +
                  std::to_string(r.length) + " bytes, more than the " + memoSizeText(limit) + " a read takes";
        return r;
    }
    if (inPending) {
        out.assign(pending_, static_cast<std::size_t>(at), static_cast<std::size_t>(r.length));
    } else if (head.size() == r.length && r.length > 0) {
        out = std::move(head);
    } else {
        // Its length is known now: read once into a text of that size.
        out.resize(static_cast<std::size_t>(r.length));
        if (r.length > 0 && !preadAll(fd_, out.data(), out.size(), at)) {
            out.clear();
            return damaged("memo file " + path_ + " cannot be read");
        }
    }
    return r;
}

std::string MemoFile::write(std::uint32_t oldBlock, std::string_view text, bool shared, std::uint32_t& newBlock) {
    newBlock = oldBlock;
    if (fd_ < 0) return "memo file is not open";
    if (readOnly_) return "memo file " + path_ + " is read-only here (only DBT memos are written)";
    if (text.find('\x1A') != std::string_view::npos)
        return "memo text holds the byte 0x1A, which ends a memo in a DBT file";
    // Longer than any read takes: it could never be read back.
    if (text.size() > kMaxMemoBytes)
        return "a memo of " + std::to_string(text.size()) + " bytes is longer than the " + memoSizeText(kMaxMemoBytes) +
               " a memo may hold";
    if (text.empty()) {
        newBlock = 0;
        return "";
    }
    const std::uint64_t need = (text.size() + 2 + kDbtBlock - 1) / kDbtBlock;
    // A long memo goes to the file at once, not through memory again.
    if (buffered_ && !shared && oldBlock == 0 && text.size() < kPendingBytes)
        return writeBuffered(text, need, newBlock);
    if (buffered_) {
        // Rewriting a memo in place reads and writes the file itself.
        if (auto err = flushPending(); !err.empty()) return err;
        next_ = 0;
    }
    // The text and its end marker, written where they go.
    auto put = [&](std::uint64_t at) {
        return pwriteAll(fd_, text.data(), text.size(), at) && pwriteAll(fd_, "\x1A\x1A", 2, at + text.size());
    };
    if (oldBlock != 0) {
        if (const MemoRead old = measure(oldBlock); old.ok()) {
            const std::uint64_t had = (old.length + 2 + kDbtBlock - 1) / kDbtBlock;
            if (need <= had) {
                if (!put(std::uint64_t{oldBlock} * kDbtBlock))
                    return sysError("memo file " + path_ + " cannot be written");
                return "";
            }
        }
    }
    // New blocks at the end.  Several processes may append memos at once:
    // the header's next-free block is read and moved on under a lock.
    if (shared && !lockRange(fd_, kLockBase, 1, 5000)) return "memo file " + path_ + " stays locked by another process";
    std::string err;
    unsigned char h[4];
    if (!preadAll(fd_, h, 4, 0)) {
        err = "memo file " + path_ + " has no header";
    } else {
        std::uint64_t next = le32(h);
        // Never trust a next-free block inside the data already there: a
        // stale header must not make a new memo overwrite an old one.
        const std::uint64_t end = (size() + kDbtBlock - 1) / kDbtBlock;
        if (next < end) next = end;
        if (next < 1) next = 1;
        if (next + need > 0xFFFFFFFFull) {
            err = "memo file " + path_ + " is full";
        } else if (!put(next * kDbtBlock)) {
            err = sysError("memo file " + path_ + " cannot be written");
        } else {
            // Pad the last block so the next-free block always lies at the
            // end of the file.
            const std::uint64_t endAt = (next + need) * kDbtBlock;
            if (::ftruncate(fd_, static_cast<off_t>(endAt)) != 0) {
                err = sysError("memo file " + path_ + " cannot be extended");
            }
            putLe32(h, static_cast<std::uint32_t>(next + need));
            if (!pwriteAll(fd_, h, 4, 0)) err = sysError("memo file " + path_ + " header cannot be written");
            newBlock = static_cast<std::uint32_t>(next);
        }
    }
    if (shared) unlockRange(fd_, kLockBase, 1);
    return err;
}

std::string MemoFile::writeBuffered(std::string_view text, std::uint64_t need, std::uint32_t& newBlock) {
    if (next_ == 0) {
        unsigned char h[4];
        if (!preadAll(fd_, h, 4, 0)) return "memo file " + path_ + " has no header";
        // As for an unbuffered write: never inside the data already there.
        next_ = std::max<std::uint64_t>({le32(h), (size() + kDbtBlock - 1) / kDbtBlock, 1});
    }
    if (next_ + need > 0xFFFFFFFFull) return "memo file " + path_ + " is full";
    if (pending_.empty()) pendingFirst_ = next_;
    pending_.append(text.data(), text.size());
    pending_ += "\x1A\x1A";
    // Padded to the block, as the file is after an unbuffered write.
    pending_.resize(static_cast<std::size_t>((next_ + need - pendingFirst_) * kDbtBlock), '\0');
    newBlock = static_cast<std::uint32_t>(next_);
    next_ += need;
    if (pending_.size() >= kPendingBytes) return flushPending();
    return "";
}

std::string MemoFile::zap() {
    pending_.clear();
    next_ = 0;
    if (fd_ < 0) return "";
    if (readOnly_) return "memo file " + path_ + " is read-only here";
    if (::ftruncate(fd_, static_cast<off_t>(kHeaderLen)) != 0)
        return sysError("memo file " + path_ + " cannot be emptied");
    unsigned char h[4];
    putLe32(h, 1);
    if (!pwriteAll(fd_, h, 4, 0)) return sysError("memo file " + path_ + " cannot be written");
    return "";
}

}  // namespace rt::dbf
