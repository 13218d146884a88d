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
// anything is allocated: a memo that runs past the end of its file (a DBT
// memo whose end marker is not found before the file ends, an FPT or dBase
// IV length larger than what follows it) is a damaged memo file.  One
// whose file really holds it, but longer than a memo may be, is refused
// for its size: the read tells its length.  Nothing longer than a read
// takes is written: the table driver refuses a record whose memos would
// pass what a record's memos may hold together, the memo file a single
// memo longer than a memo may be.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf_header.h"

namespace rt::dbf {

// The most one memo holds: 16,777,215 bytes, what a MySQL/MariaDB memo
// column (MEDIUMTEXT) holds.  PostgreSQL's text holds more; the same
// ceiling there keeps a table movable between both servers and the DBF
// files.
inline constexpr std::uint64_t kMaxMemoBytes = 16'777'215;
// The most the memos of one record hold together: four memos at the
// ceiling.  It bounds what one record can make a reader hold, whatever its
// memo pointers say (many memo fields pointing at the same large memo).
inline constexpr std::uint64_t kMaxRecordMemoBytes = std::uint64_t{64} << 20;

// "1 MB", or the bytes when not whole megabytes.
std::string memoSizeText(std::uint64_t bytes);

// What a memo read found.
struct MemoRead {
    enum class Status {
        Ok,
        TooLong,  // the file holds the memo whole, but it is longer than the read takes
        Damaged,  // the memo file is not sound there (see `fault`)
    };
    Status status = Status::Ok;
    std::uint64_t length = 0;  // the memo's length (Ok, TooLong)
    std::string fault;         // what is wrong, in words (TooLong, Damaged)
    bool ok() const { return status == Status::Ok; }
};

class MemoFile {
public:
    MemoFile() = default;
    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    // Each answers "" on success, else the fault in words.  `refused` tells
    // an open refused for what stands under the name (a pipe, a folder, a
    // dangling link, another user's link), not for the file's content.
    std::string open(const std::string& path, MemoKind kind, bool readOnly, bool dbase4, bool* refused = nullptr);
    // `createNew`: the file is made here and now (O_EXCL), never an
    // existing one taken over.
    std::string create(const std::string& path, bool createNew = false);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    MemoKind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int blockSize() const { return blockSize_; }

    // Reads the memo at `block` (0 = no memo: empty text); a memo longer
    // than `limit` bytes is refused (TooLong) before it is read.
    MemoRead read(std::uint32_t block, std::string& out, std::uint64_t limit = kMaxMemoBytes) const;
    // The length of the memo at `block`, found as read() finds it, without
    // reading it into memory.
    MemoRead measure(std::uint32_t block) const;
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
    // Where the memo at `block` (not 0) starts (`at`, in the file or, for a
    // memo still in memory, in pending_) and its length, checked against
    // the file.  `head`, when given, receives the memo when it lay whole in
    // the first piece read (a short DBT memo is then read once).
    MemoRead locate(std::uint32_t block, std::uint64_t& at, bool& inPending, std::string* head) const;
    MemoRead damaged(std::string fault) const;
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
