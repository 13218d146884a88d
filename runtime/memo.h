#pragma once
// Memo files beside DBF tables.
//
// DBT (written and read): 512-byte blocks; block 0 is the header whose
// first four bytes (little-endian) give the next free block; a memo starts
// on a block boundary and ends with 0x1A 0x1A.
// FPT (read only): header with the next free block and the block size
// (big-endian); each memo is a block with a type and a length (big-endian)
// in front of its bytes.
//
// A memo is read whole into memory, so what a file claims is checked before
// anything is allocated: a memo longer than the reader allows (at most
// kMaxMemoBytes), or one that runs past the end of its file, is refused as
// a damaged memo is (the read answers the fault; the table driver refuses
// the record with it).  A DBT memo without its end marker is searched for
// it no further than that.  Nothing longer than a read takes is written:
// the table driver refuses a record whose memos would pass the limit
// together, the memo file a single memo that does.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf_header.h"

namespace rt::dbf {

// The most the memos of one record hold together, a single memo included:
// 1 MiB.  The suite's memos are notes of a few kilobytes.  An export holds a
// record with its escaped copy (twice its size when every byte needs an
// escape) in a batch of about 8 MB, and on PostgreSQL up to four batches
// are in flight while the next is staged, each also in the client
// library's send buffer: with records of up to 1 MiB of memos the export
// of any file stays under 80 MB, where 2 MiB already came close to 100 MB.
inline constexpr std::uint64_t kMaxMemoBytes = std::uint64_t{1} << 20;

// "1 MB", or the bytes when not whole megabytes.
std::string memoSizeText(std::uint64_t bytes);

class MemoFile {
public:
    MemoFile() = default;
    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    // Each answers "" on success, else the fault in words.
    std::string open(const std::string& path, MemoKind kind, bool readOnly, bool dbase4);
    // `createNew`: the file is made here and now (O_EXCL), never an
    // existing one taken over.
    std::string create(const std::string& path, bool createNew = false);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    MemoKind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int blockSize() const { return blockSize_; }

    // Reads the memo at `block` (0 = no memo: empty text); a memo longer
    // than `limit` bytes is refused before it is read.
    std::string read(std::uint32_t block, std::string& out, std::uint64_t limit = kMaxMemoBytes) const;
    // Stores `text`, in place when it fits the blocks of `oldBlock`, else in
    // new blocks at the end; `newBlock` receives where it went (0 for an
    // empty text).  `shared` takes the memo file's allocation lock.  A text
    // longer than kMaxMemoBytes is refused: no read would take it back.
    std::string write(std::uint32_t oldBlock, std::string_view text, bool shared, std::uint32_t& newBlock);
    // Empties the memo file (ZAP).
    std::string zap();

    // Memos written one after another by this process alone (an exclusive
    // table filled by appends): new memos are kept in memory and written in
    // large pieces, the header when they are.  Only for DBT files.
    void bufferWrites(bool on);
    // Writes what is kept; "" or the fault in words.  close() does it too.
    std::string flushPending();

private:
    std::string readDbt(std::uint32_t block, std::string& out, std::uint64_t limit) const;
    std::string readFpt(std::uint32_t block, std::string& out, std::uint64_t limit) const;
    // The fault of a memo longer than the limit.
    std::string tooLong(std::uint32_t block, std::uint64_t limit, const std::string& detail) const;
    std::string writeBuffered(std::string_view text, std::uint64_t need, std::uint32_t& newBlock);
    std::uint64_t size() const;

    int fd_ = -1;
    // Buffered writing: blocks from pendingFirst_ on, not written yet; the
    // next free block is next_ (0 = not read from the file yet).
    bool buffered_ = false;
    std::string pending_;
    std::uint64_t pendingFirst_ = 0;
    std::uint64_t next_ = 0;
    MemoKind kind_ = MemoKind::None;
    std::string path_;
    int blockSize_ = 512;
    bool readOnly_ = false;
    bool dbase4_ = false;
};

// Helpers shared with the table file: whole reads and writes at an offset
// (retrying short transfers); false on an I/O error or a short read.
bool preadAll(int fd, void* buf, std::size_t len, std::uint64_t offset);
[[nodiscard]] bool pwriteAll(int fd, const void* buf, std::size_t len, std::uint64_t offset);

}  // namespace rt::dbf
