/*
 * Runs one open DBF table as a work area: opening and creating it, reading records through a small
 * page cache, writing the current record back, appending, deleting and recalling, ZAP and PACK,
 * and record and file locks taken as byte ranges. The current record lives in rec_; putValue,
 * putFieldBytes, putRec, deleteRec and recall only change that copy and set hot_. goCold writes it
 * to the file, or into the in-memory tail, before every move, lock, flush or close. Appends either
 * go straight to the file under a one-byte header lock, or, for exclusive buffered use without
 * orders, pile up in tail_ until flushTail writes them and then the count. Faults go through fail,
 * by way of corrupt, notSupported and ioFail, which all return its result so callers can return
 * them directly.
 */
#include "runtime/dbf_area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "runtime/datefuncs.h"
#include "runtime/dbf.h"
#include "runtime/dbf_field.h"
#include "runtime/dbf_lock.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/regular_file.h"

namespace rt::dbf {

namespace {

// Records read in one block when reads are paged (exclusive use or a sequential pass); readRecord
// serves later reads inside the block from page_.
constexpr std::int64_t kPageRecords = 64;
// Bytes of appended records kept in memory before they are written.
constexpr std::size_t kTailBytes = std::size_t{1} << 20;
// Bytes one read takes ahead when a table is read in one pass.
constexpr std::int64_t kSequentialBytes = 1 << 20;
// How long append and rawLock wait, through lockRange's last argument, for the single header byte
// at kLockBase that serialises appends between processes.
constexpr int kAppendWaitMs = 5000;

// A failing fstat reads as size 0, so openFiles then hands parsePrefix an empty head and reports
// the header as faulty rather than reading garbage.
std::uint64_t fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Whether anything stands under the name: a pipe, a folder or a link
// (even one to nothing) is there, and refused with its kind by the open.
bool present(const std::string& p) {
    // lstat does not follow links, so a link to nothing still counts as present here, and
    // openFiles then tries that path rather than the other letter case.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

// Only releases the files and locks; goCold, flushTail and the header count are written by close()
// and flush(), not here.
DbfArea::~DbfArea() { closeFiles(); }

// ---- errors ---------------------------------------------------------------------
bool DbfArea::corrupt(std::string fault, std::string_view operation) {
    // Sub-code 1012 with gencode::Corruption; the operation defaults when not given (openFiles
    // calls it with the fault alone).
    return fail(gencode::Corruption, 1012, operation, "corrupt table " + fileName_ + ": " + fault);
}

// A sound file of a kind this reader does not take (a field type, another
// program's version of the header): not to be told as damage.
bool DbfArea::notSupported(std::string fault) {
    // Always reported under DBOPEN, since only openFiles calls it, when the prefix or the header
    // was marked unsupported by the parser.
    return fail(gencode::Unsupported, 1013, "DBOPEN", "table " + fileName_ + " is not supported: " + fault);
}

bool DbfArea::ioFail(std::string_view operation, const std::string& what) {
    // errno is saved first: building the message strings may allocate and change it before
    // strerror reads it.
    const int err = errno;
    return fail(gencode::Write, 1011, operation, what + " " + fileName_ + ": " + std::strerror(err), err);
}

bool DbfArea::canWrite(std::string_view operation) {
    // The checks run in this order, so a closed table reports NoTable before ReadOnly, and a
    // read-only table never reaches the cut-record test.
    if (fd_ < 0) return fail(gencode::NoTable, 1010, operation, "table is not open");
    if (readOnly_) return fail(gencode::ReadOnly, 1025, operation, "table " + fileName_ + " is open read-only");
    // Writing behind a cut record would bury it inside the file; ZAP
    // empties the table and so repairs it.
    if (hdr_.cutRecord != 0 && operation != "ZAP")
        return corrupt("record " + std::to_string(hdr_.cutRecord) + " is cut short; the table cannot be written",
                       operation);
    return true;
}

bool DbfArea::holdsLock(std::int64_t recno) const {
    // True when nobody else can write (exclusive use), when the whole file is locked, or when the
    // record is in locks_; e.g. shared with locks_ {3, 7}: record 7 passes, record 5 fails.
    return !shared_ || fileLocked_ || std::find(locks_.begin(), locks_.end(), recno) != locks_.end();
}

// ---- files ------------------------------------------------------------------------
std::string DbfArea::memoPath(const std::string& ext) const {
    // The extension is cut only when its dot comes after the last slash, so "data.v1/m610" keeps
    // its whole name and only gets ext appended.
    std::string base = fileName_;
    auto slash = base.find_last_of('/');
    auto dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    // Keep the letter case of the table's extension (M610.DBF -> M610.DBT).
    const bool upperExt = fileName_.size() >= 4 && std::isupper(static_cast<unsigned char>(fileName_.back()));
    std::string e = ext;
    if (upperExt)
        for (auto& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base + e;
}

bool DbfArea::open(const OpenInfo& info) {
    // newArea resets the per-open state before the flags below are set; a failed openFiles leaves
    // the area closed.
    newArea();
    // Unlike create, which defaults to exclusive use, an open without an explicit choice is
    // shared.
    shared_ = info.shared.value_or(true);
    readOnly_ = info.readOnly;
    // A one-pass read-ahead is allowed only read-only, since paged records of a writable shared
    // table could go stale.
    sequential_ = info.sequential && readOnly_;
    fileName_ = dbfFileName(info.name);
    if (!openFiles(info, false)) return false;
    // Buffered appends need exclusive, writable use: no other process may count or read the
    // records still held in memory.
    bufferAppends_ = info.bufferAppends && !shared_ && !readOnly_;
    if (bufferAppends_) memo_.bufferWrites(true);
    return true;
}

bool DbfArea::openFiles(const OpenInfo& info, bool creating) {
    // Never waits on a pipe left under the table's name: only a regular
    // file is opened.
    RegularFile opened = openRegularFile(fileName_, readOnly_ ? O_RDONLY : O_RDWR);
    if (!opened.ok()) {
        fail(gencode::Open, opened.refused() ? kRefusedFileSubCode : 1001, "DBOPEN",
             "cannot open table " + fileName_ + ": " + opened.reason, opened.error, true, true);
        return false;
    }
    // From here fd_ owns the descriptor, so every later failure must go through closeFiles to
    // release it and its locks.
    fd_ = opened.fd.release();
    // lockUse takes the whole-use lock, exclusive when !shared_; a shared open fails only against
    // an exclusive holder, hence the two messages.
    if (!lockUse(fd_, !shared_)) {
        closeFiles();
        fail(gencode::Open, 1001, "DBOPEN",
             "table " + fileName_ +
                 (shared_ ? " is in exclusive use by another process" : " is in use by another process"),
             EWOULDBLOCK, true, true);
        return false;
    }
    // The header is read in two steps: first at most kPrefixLen bytes to learn headerLen, then the
    // whole header, at least the prefix, capped by the file size.
    const std::uint64_t size = fileSize(fd_);
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPrefixLen)), '\0');
    // A failed read empties head, so parsePrefix reports the fault instead of parsing zeros.
    if (!head.empty() && !preadAll(fd_, head.data(), head.size(), 0)) head.clear();
    Header prefix;
    std::string err = parsePrefix(head, prefix);
    if (err.empty()) {
        const std::uint64_t want = std::max<std::uint64_t>(kPrefixLen, prefix.headerLen);
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, want)));
        if (!preadAll(fd_, head.data(), head.size(), 0)) err = "header cannot be read";
    }
    // The size is taken again after the header was read: another process
    // appends the record before it counts it in the header, so a size read
    // after the count always has room for the records counted.
    if (err.empty()) err = parseHeader(head, fileSize(fd_), info.allowDuplicateFields, hdr_);
    // Cleared so showPhantom builds the blank record again for this table's fields.
    blank_.clear();
    if (!err.empty()) {
        // Taken before closeFiles; either parse step may have found a sound but unsupported file,
        // which is reported as such and not as damage.
        const bool unsupported = prefix.unsupported || hdr_.unsupported;
        closeFiles();
        return unsupported ? notSupported(err) : corrupt(err);
    }
    fields_.clear();
    // fields_ mirrors the parsed descriptors for the generic work-area code, in the header's field
    // order.
    for (const auto& f : hdr_.fields) fields_.push_back(FieldInfo{f.name, f.type, f.len, f.dec});
    if (hdr_.memo != MemoKind::None && !creating) {
        const bool fpt = hdr_.memo == MemoKind::Fpt;
        std::string path = memoPath(fpt ? ".fpt" : ".dbt");
        // When the memo file is not under the derived name, the last three characters are flipped
        // in case, e.g. "M610.fpt" is tried as "M610.FPT".
        if (!present(path)) {
            std::string other = path;
            for (std::size_t i = other.size() - 3; i < other.size(); ++i)
                other[i] =
                    static_cast<char>(std::isupper(static_cast<unsigned char>(other[i])) ? std::tolower(other[i])
                                                                                         : std::toupper(other[i]));
            if (present(other)) path = other;
        }
        if (!present(path)) {
            closeFiles();
            fail(gencode::Open, 1002, "DBOPEN", "memo file " + path + " of table " + fileName_ + " is missing");
            return false;
        }
        bool refused = false;
        if (auto merr = memo_.open(path, hdr_.memo, readOnly_, hdr_.version == 0x8B, &refused); !merr.empty()) {
            closeFiles();
            fail(gencode::Open, refused ? kRefusedFileSubCode : 1002, "DBOPEN", merr);
            return false;
        }
    }
    // rec_ starts as all blanks of the record length; goTop then reads the first record or shows
    // the phantom one.
    rec_.assign(hdr_.recLen, ' ');
    return goTop();
}

void DbfArea::closeFiles() {
    // Orders and the memo file close before the table descriptor, and the lock list is dropped
    // without unlockRange because closing the descriptor already released those locks.
    closeOrders();
    memo_.close();
    if (fd_ >= 0) ::close(fd_);  // also drops this open's flock and record locks
    fd_ = -1;
    locks_.clear();
    fileLocked_ = false;
    // The page cache belongs to this descriptor; leaving it filled could serve another table's
    // records after a reopen.
    page_.clear();
    pageCount_ = 0;
}

bool DbfArea::close() {
    bool ok = true;
    if (fd_ >= 0) {
        // Each step runs even when an earlier one failed: the call is written before "&& ok" so
        // short-circuiting never skips it, and ok keeps the first failure.
        ok = goCold();
        ok = flushTail() && ok;
        if (dirty_ && !readOnly_) ok = writeCount() && ok;
        unlock(0);
    }
    // Filter and relations are cleared whether or not the table was open, so close also resets a
    // never-opened area.
    clearFilter();
    clearRel();
    closeFiles();
    return ok;
}

bool DbfArea::create(const OpenInfo& info) {
    // layoutFields turns the fields_ the caller set into laid-out fields with offsets and the
    // record length, or gives the reason it cannot.
    std::vector<Field> laid;
    std::uint16_t recLen = 0;
    fileName_ = dbfFileName(info.name);
    if (auto err = layoutFields(fields_, laid, recLen); !err.empty())
        return fail(gencode::Create, 1004, "DBCREATE", "cannot create " + fileName_ + ": " + err);
    // Open without truncating first: a table another process has open must
    // not be destroyed under it.  Never through a link left under the name
    // in a shared folder.
    int fd = info.createNew
                 ? ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)
                 : openOwnFile(fileName_, OwnFileAccess::ReadWrite, 0666, OwnFile::Shared).release();
    if (fd < 0) {
        const int e = errno;
        return fail(gencode::Create, 1004, "DBCREATE", "cannot create " + fileName_ + ": " + std::strerror(e), e);
    }
    // The exclusive use lock comes before ftruncate, so a table another process holds is refused
    // untouched.
    if (!lockUse(fd, true)) {
        ::close(fd);
        return fail(gencode::Create, 1004, "DBCREATE",
                    "cannot create " + fileName_ + ": it is in use by another process", EWOULDBLOCK, true, true);
    }
    Header h;
    h.fields = laid;
    h.recLen = recLen;
    const bool memo = std::any_of(laid.begin(), laid.end(), [](const Field& f) { return f.type == 'M'; });
    // The version byte depends only on whether any field is a memo.
    h.version = memo ? 0x83 : 0x03;
    YMD today = ymdFromDate(DATE());
    h.year = today.year;
    h.month = today.month;
    h.day = today.day;
    // The header is the prefix, one descriptor per field and one terminating byte; e.g. three
    // fields give kPrefixLen + 3 * kDescriptorLen + 1.
    h.headerLen = static_cast<std::uint16_t>(kPrefixLen + kDescriptorLen * laid.size() + 1);
    std::string image = buildHeader(h);
    // A new table is just its header and the end-of-file marker, with no records.
    image += static_cast<char>(kEofMarker);
    if (::ftruncate(fd, 0) != 0 || !pwriteAll(fd, image.data(), image.size(), 0)) {
        const int e = errno;
        ::close(fd);
        return fail(gencode::Create, 1004, "DBCREATE", "cannot write " + fileName_ + ": " + std::strerror(e), e);
    }
    if (memo) {
        MemoFile m;
        // Only a memo file of the dbt kind is made, with the table's extension case taken by
        // memoPath.
        if (auto err = m.create(memoPath(".dbt"), info.createNew); !err.empty()) {
            ::close(fd);
            return fail(gencode::Create, 1004, "DBCREATE", err);
        }
    }
    ::close(fd);
    // The create descriptor is closed and the table opened anew, so the usual header parse and
    // goTop set up the area; create's default is exclusive use.
    newArea();
    shared_ = info.shared.value_or(false);
    readOnly_ = info.readOnly;
    return openFiles(info, false);
}

// ---- appends kept in memory ---------------------------------------------------------
bool DbfArea::flushTail() {
    // Pending memo writes go first, so the records about to be written never point to memo blocks
    // not yet written out.
    std::string memoFault = memo_.flushPending();
    if (tail_.empty()) return memoFault.empty() || fail(gencode::Write, 1011, "DBWRITE", memoFault);
    const std::uint32_t count = hdr_.recCount;
    // hdr_.recCount already counts the tail records, so the end-of-file marker goes right after
    // the last of them.
    const std::uint64_t at = recordOffset(tailFirst_);
    const bool ok = pwriteAll(fd_, tail_.data(), tail_.size(), at) && writeEofMarker(count);
    if (ok) startWriteBack(at);
    // The tail is dropped even when the write failed; the failure is then reported and the header
    // count is not rewritten.
    tail_.clear();
    tailFirst_ = 0;
    if (!ok) return ioFail("DBAPPEND", "cannot append to");
    if (!memoFault.empty()) return fail(gencode::Write, 1011, "DBWRITE", memoFault);
    // The count is written only after the records, so a reader never counts records that are not
    // yet in the file.
    return writeCount();
}

// A table being filled by appends has the disk start on what came before
// each block as the next one is written, so the flush at the end (its
// fdatasync) finds little left to write.  Whole pages only, past the
// header's (the header is written again at each block).
void DbfArea::startWriteBack(std::uint64_t upTo) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // Fixed 4096-byte pages; the first start is the page after the one the header ends in, e.g.
    // headerLen 1000 starts at 4096 and headerLen 4096 at 8192.
    constexpr std::uint64_t kPage = 4096;
    if (writtenBackTo_ == 0) writtenBackTo_ = (std::uint64_t{hdr_.headerLen} / kPage + 1) * kPage;
    // Only whole pages up to upTo are started, e.g. upTo 10000 starts up to 8192, and nothing is
    // started twice because writtenBackTo_ moves forward.
    const std::uint64_t end = upTo / kPage * kPage;
    if (end <= writtenBackTo_) return;
    ::sync_file_range(fd_, static_cast<off_t>(writtenBackTo_), static_cast<off_t>(end - writtenBackTo_),
                      SYNC_FILE_RANGE_WRITE);
    writtenBackTo_ = end;
#else
    (void)upTo;
#endif
}

// ---- header ------------------------------------------------------------------------
bool DbfArea::writeCount() {
    // Each count write also stamps today's date from DATE() into the header copy.
    YMD today = ymdFromDate(DATE());
    hdr_.year = today.year;
    hdr_.month = today.month;
    hdr_.day = today.day;
    std::string prefix = buildPrefix(hdr_);
    // Byte 0 of the prefix is never rewritten; bytes 1 to 7 are, including the four-byte count at
    // offset 4 that refreshCount reads.
    if (!pwriteAll(fd_, prefix.data() + 1, 7, 1)) return ioFail("DBWRITE", "cannot update the header of");
    // dirty_ marks a header count not yet written; only this write and append's own header write
    // clear it.
    dirty_ = false;
    return true;
}

bool DbfArea::writeEofMarker(std::uint32_t count) {
    const char eofByte = static_cast<char>(kEofMarker);
    // The marker sits just past the last counted record, e.g. headerLen 97, recLen 20 and count 3
    // put it at offset 157.
    if (!pwriteAll(fd_, &eofByte, 1, hdr_.headerLen + std::uint64_t{count} * hdr_.recLen))
        return ioFail("DBAPPEND", "cannot write the end of");
    return true;
}

bool DbfArea::refreshCount(std::string* fault) {
    // Only a shared table can be changed by others, so exclusive and closed areas keep their
    // count.
    if (!shared_ || fd_ < 0) return true;
    // One pass from the first record: the count is read again only when the
    // reading reaches the end of what it knew.
    if (sequential_ && recno_ < static_cast<std::int64_t>(hdr_.recCount)) return true;
    std::string err;
    unsigned char b[4];
    if (!preadAll(fd_, b, 4, 4)) {
        err = "header cannot be read";
    } else {
        // The count is read as four little-endian bytes at offset 4 of the header.
        const std::uint32_t count = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                                    (std::uint32_t{b[3]} << 24);
        if (count != hdr_.recCount) {
            const std::uint64_t size = fileSize(fd_);
            // A new count is taken only when the file has room for it; e.g. size 1000, headerLen
            // 97 and recLen 20 hold 45 records, so a count of 46 is a fault. A smaller count is
            // taken as is.
            const std::uint64_t room = (size - std::min<std::uint64_t>(size, hdr_.headerLen)) / hdr_.recLen;
            if (count > room) err = "record count " + std::to_string(count) + " runs past the end of the file";
            else hdr_.recCount = count;
        }
    }
    if (err.empty()) return true;
    // With fault given, the caller raises it later itself (append does so after releasing its
    // header lock); without it the fault is raised here.
    if (fault) *fault = err;
    else corrupt(err, "DBREAD");
    return false;
}

std::int64_t DbfArea::recCount() {
    // A failed refresh raises its fault but the last known count is still returned.
    refreshCount();
    return hdr_.recCount;
}

// ---- reading and moving -----------------------------------------------------------------
void DbfArea::showPhantom() {
    // The phantom record is number recCount + 1 with every field blank; eof_ is set but bof_ is
    // left to the caller.
    recno_ = static_cast<std::int64_t>(hdr_.recCount) + 1;
    // blank_ is built once per record length and then copied, rather than blanking every field on
    // each move to the end.
    if (blank_.size() != hdr_.recLen) {
        blank_.assign(hdr_.recLen, ' ');
        for (const auto& f : hdr_.fields) blankField(f, blank_.data() + f.offset);
    }
    rec_ = blank_;
    eof_ = true;
    origRec_ = rec_;
    appended_ = false;
    cutNow_ = false;
}

bool DbfArea::readRecord(std::int64_t recno) {
    const std::size_t len = hdr_.recLen;
    // The cut record is the one the file's end cut short; its rec_ gets the bytes that remain and
    // blanks after them, and it is never paged.
    cutNow_ = hdr_.cutRecord != 0 && recno == static_cast<std::int64_t>(hdr_.cutRecord);
    if (cutNow_) {
        // What is left of it; its fields read as a fault (getValue).
        rec_.assign(len, ' ');
        if (hdr_.cutBytes > 0)
            preadAll(fd_, rec_.data(), std::min<std::size_t>(hdr_.cutBytes, len), recordOffset(recno));
        pageCount_ = 0;
        origRec_ = rec_;
        appended_ = false;
        return true;
    }
    // Blocks stop before the cut record, e.g. recCount 100 with record 100 cut gives complete 99,
    // so reading 90 takes at most 10 records.
    const std::int64_t complete = static_cast<std::int64_t>(hdr_.recCount) - (hdr_.cutRecord != 0 ? 1 : 0);
    // Paging is used only when the records cannot change under the reader: exclusive use, or a
    // read-only one-pass read.
    const bool paged = !shared_ || sequential_;
    if (paged && pageCount_ > 0 && recno >= pageFirst_ && recno < pageFirst_ + pageCount_) {
        rec_.assign(page_, static_cast<std::size_t>(recno - pageFirst_) * len, len);
        origRec_ = rec_;
        appended_ = false;
        return true;
    }
    std::int64_t count = 1;
    if (paged) {
        const std::int64_t ahead =
            sequential_ ? std::max<std::int64_t>(kPageRecords, kSequentialBytes / static_cast<std::int64_t>(len))
                        : kPageRecords;
        // At least one record is read, even when recno is past complete.
        count = std::max<std::int64_t>(1, std::min<std::int64_t>(ahead, complete - recno + 1));
    }
    page_.resize(static_cast<std::size_t>(count) * len);
    bool read = preadAll(fd_, page_.data(), page_.size(), recordOffset(recno));
    // A full block read fails when it runs past the file's end, so the single record is tried
    // before calling it damaged.
    if (!read && count > 1) {
        // A block that runs into a record cut short: this record alone.
        count = 1;
        page_.resize(len);
        read = preadAll(fd_, page_.data(), page_.size(), recordOffset(recno));
    }
    if (!read) {
        pageCount_ = 0;
        // A record that cannot be read leaves the area on the phantom record before the fault is
        // raised.
        showPhantom();
        return corrupt("record " + std::to_string(recno) + " is cut short", "DBREAD");
    }
    pageFirst_ = recno;
    pageCount_ = count;
    rec_.assign(page_, 0, len);
    origRec_ = rec_;
    appended_ = false;
    // Unpaged reads use page_ only as the read buffer; pageCount_ 0 makes the next read go to the
    // file again, which a shared table needs.
    if (!paged) pageCount_ = 0;
    return true;
}

bool DbfArea::goTo(std::int64_t recno) {
    if (fd_ < 0) return fail(gencode::NoTable, 1010, "DBGOTO", "table is not open");
    // The current record and the tail are written before moving, and their failure is still
    // returned after the move.
    bool ok = goCold();
    ok = flushTail() && ok;
    found_ = false;
    if (!refreshCount()) return false;
    // Any recno outside 1..recCount, 0 and negatives included, lands on the phantom record with
    // bof_ and eof_ both set.
    if (recno >= 1 && recno <= static_cast<std::int64_t>(hdr_.recCount)) {
        recno_ = recno;
        bof_ = eof_ = false;
        return readRecord(recno) && ok;
    }
    showPhantom();
    bof_ = true;
    return ok;
}

bool DbfArea::goTop() {
    // Ordered tables move by their order; unordered ones go to record 1 and then forward past
    // records the filter hides.
    if (ordered()) return orderedTop();
    if (!goTo(1)) return false;
    if (!skipFilter(1)) return false;
    // When no record passes, the table is both at its start and at its end.
    if (eof_) bof_ = true;
    return true;
}

bool DbfArea::goBottom() {
    if (ordered()) return orderedBottom();
    // The count is refreshed first so the last record includes those other processes appended.
    if (!goCold() || !refreshCount()) return false;
    if (!goTo(static_cast<std::int64_t>(hdr_.recCount))) return false;
    return skipFilter(-1);
}

bool DbfArea::skipRaw(std::int64_t n) {
    if (fd_ < 0) return fail(gencode::NoTable, 1010, "DBSKIP", "table is not open");
    // A skip of 0 writes the record and reads it again, so it shows what other processes wrote; on
    // the phantom record nothing is read.
    if (n == 0) {
        if (!goCold()) return false;
        if (!eof_) return readRecord(recno_);
        return true;
    }
    if (ordered()) return orderedSkip(n);
    if (n > 0) {
        // Going forward from the phantom record stays there; only bof_ is cleared.
        if (eof_) {
            bof_ = false;
            return true;
        }
        const bool ok = goTo(recno_ + n);
        bof_ = false;
        return ok;
    }
    // Backward: from the phantom record the last one is one step back.
    if (!goCold() || !refreshCount()) return false;
    // From the phantom record (recno_ = recCount + 1) a step of -1 gives the last record.
    std::int64_t target = recno_ + n;
    // Going back past record 1 stops on record 1 with bof_ set; on an empty table goTo(1) gives
    // the phantom record, so eof_ is set as well.
    if (target < 1) {
        const bool ok = goTo(1);
        bof_ = true;
        if (hdr_.recCount == 0) eof_ = true;
        return ok;
    }
    return goTo(target);
}

void DbfArea::getValueInto(int field, Value& out) {
    // A character field read whole: its bytes as they stand (decodeField).
    if (fd_ >= 0 && field >= 1 && field <= static_cast<int>(hdr_.fields.size()) && !(cutNow_ && !eof_)) {
        const Field& f = hdr_.fields[static_cast<std::size_t>(field - 1)];
        if (f.type == 'C') {
            out.assignText(std::string_view(rec_.data() + f.offset, static_cast<std::size_t>(f.len)));
            return;
        }
    }
    out = getValue(field);
}

Value DbfArea::getValue(int field) {
    // A closed table or a field number outside 1..field count gives an empty Value and raises
    // nothing.
    if (fd_ < 0 || field < 1 || field > static_cast<int>(hdr_.fields.size())) return {};
    const Field& f = hdr_.fields[static_cast<std::size_t>(field - 1)];
    // Each field read of a cut record raises the fault and then gives the field's blank value, so
    // callers still get a value of the right type.
    if (cutNow_ && !eof_) {
        corrupt("record " + std::to_string(recno_) + " is cut short: the file ends after " +
                    std::to_string(hdr_.cutBytes) + " of its " + std::to_string(hdr_.recLen) + " bytes (field " +
                    f.name + ")",
                "DBREAD");
        std::string b(static_cast<std::size_t>(f.len), ' ');
        blankField(f, b.data());
        Value blank;
        if (f.type == 'M') return Value::memo({});
        decodeField(f, b, blank);
        return blank;
    }
    std::string_view raw(rec_.data() + f.offset, static_cast<std::size_t>(f.len));
    if (f.type == 'M') {
        std::uint32_t block = 0;
        // A memo pointer that does not decode is reported as damage and gives an empty memo.
        if (std::string err = decodeMemoPointer(f, raw, block); !err.empty()) {
            corrupt("record " + std::to_string(recno_) + ": " + err, "DBREAD");
            return Value::memo({});
        }
        // What the record's other memos read so far left of what a
        // record's memos may hold together.
        std::vector<MemoSeen>& seen = memosSeen();
        // E.g. with two other memos already read at 300 and 200 bytes, this memo may take at most
        // kMaxRecordMemoBytes - 500, and never more than kMaxMemoBytes.
        std::uint64_t others = 0;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (i != static_cast<std::size_t>(field - 1) && seen[i].known) others += seen[i].size;
        const std::uint64_t left = others < kMaxRecordMemoBytes ? kMaxRecordMemoBytes - others : 0;
        std::string text;
        const MemoRead r = memo_.read(block, text, std::min(kMaxMemoBytes, left));
        // A good read records the block and size for the next field's sum; a failed one forgets
        // this field, so it counts for nothing.
        seen[static_cast<std::size_t>(field - 1)] = r.ok() ? MemoSeen{block, text.size(), true} : MemoSeen{};
        if (r.status == MemoRead::Status::Damaged) {
            corrupt("record " + std::to_string(recno_) + ": memo field " + f.name + ": " + r.fault, "DBREAD");
            return Value::memo({});
        }
        if (r.status == MemoRead::Status::TooLong) {
            // A sound file whose memo is longer than a read takes: refused
            // for its size, not as damage.
            const std::string at = "table " + fileName_ + ": record " + std::to_string(recno_) + ": memo field " +
                                   f.name + " holds " + std::to_string(r.length) + " bytes";
            fail(gencode::DataWidth, 1021, "DBREAD",
                 r.length > kMaxMemoBytes
                     ? at + ", more than the " + memoSizeText(kMaxMemoBytes) + " a memo may hold"
                     : at + " (" + std::to_string(r.length + others) + " with the record's other memos), more than the " +
                           memoSizeText(kMaxRecordMemoBytes) + " the memos of a record may hold together");
            return Value::memo({});
        }
        return Value::memo(std::move(text));
    }
    Value out;
    bool notDamage = false;
    if (auto err = decodeField(f, raw, out, &notDamage); !err.empty()) {
        // A sound value no read carries is refused as such, not as damage.
        if (notDamage)
            fail(gencode::DataWidth, 1021, "DBREAD",
                 "table " + fileName_ + ": record " + std::to_string(recno_) + ": " + err);
        else corrupt("record " + std::to_string(recno_) + ": " + err, "DBREAD");
        Value blank;
        std::string b(static_cast<std::size_t>(f.len), ' ');
        blankField(f, b.data());
        decodeField(f, b, blank);
        return blank;
    }
    return out;
}

// A record the file's end cut short has no image to give.
std::string DbfArea::getRec() { return cutNow_ && !eof_ ? std::string() : rec_; }

// Only byte 0 of the record image holds the deleted mark '*'; an empty rec_ (before any open)
// reads as not deleted.
bool DbfArea::deleted() { return !rec_.empty() && rec_[0] == '*'; }

// ---- writing --------------------------------------------------------------------------
bool DbfArea::putValue(int field, const Value& value) {
    // Checks run in this order: writable table, field number, current record, then lock, so a bad
    // field number is reported even on the phantom record.
    if (!canWrite("DBPUTVALUE")) return false;
    if (field < 1 || field > static_cast<int>(hdr_.fields.size()))
        return fail(gencode::Arg, 1009, "DBPUTVALUE", "no field number " + std::to_string(field));
    const Field& f = hdr_.fields[static_cast<std::size_t>(field - 1)];
    if (eof_) return fail(gencode::Write, 1021, "DBPUTVALUE", "no current record to write field " + f.name + " into");
    if (!holdsLock(recno_))
        return fail(gencode::Lock, 1022, "DBPUTVALUE", "record " + std::to_string(recno_) + " is not locked");
    char* dst = rec_.data() + f.offset;
    if (f.type == 'M') {
        if (!value.isString())
            return fail(gencode::DataType, 1020, "DBPUTVALUE",
                        "field " + f.name + " takes text, not type " + value.typeLetter());
        // What a read refuses is never written: a memo longer than a memo
        // may be, or one that takes the record's memos past what they may
        // hold together.
        const std::uint64_t size = value.str().size();
        // Both limits a read enforces are checked before anything is written, so no memo is
        // written that a later read would refuse.
        if (size > kMaxMemoBytes)
            return fail(gencode::DataWidth, 1021, "DBPUTVALUE",
                        "field " + f.name + ": a memo of " + std::to_string(size) + " bytes is more than the " +
                            memoSizeText(kMaxMemoBytes) + " a memo may hold");
        if (const std::uint64_t others = otherMemoBytes(field); size + others > kMaxRecordMemoBytes)
            return fail(gencode::DataWidth, 1021, "DBPUTVALUE",
                        "field " + f.name + ": a memo of " + std::to_string(size) + " bytes (" +
                            std::to_string(size + others) + " with the record's other memos) is more than the " +
                            memoSizeText(kMaxRecordMemoBytes) + " the memos of a record may hold together");
        std::uint32_t old = 0, now = 0;
        // A pointer that does not decode is passed to memo_.write as 0, as if the field held no
        // memo.
        if (!decodeMemoPointer(f, std::string_view(dst, static_cast<std::size_t>(f.len)), old).empty()) old = 0;
        if (auto err = memo_.write(old, value.str(), shared_, now); !err.empty()) {
            // A failed memo write forgets the field's seen size, so the next check measures the
            // memo again.
            memosSeen()[static_cast<std::size_t>(field - 1)] = MemoSeen{};
            return fail(gencode::Write, 1011, "DBPUTVALUE", "field " + f.name + ": " + err);
        }
        encodeMemoPointer(f, now, dst);
        // The new block and size go into the per-record list, so the next otherMemoBytes for this
        // record need not measure this memo.
        memosSeen()[static_cast<std::size_t>(field - 1)] = MemoSeen{now, size, true};
    } else {
        switch (encodeField(f, value, dst)) {
            case PutResult::Ok: break;
            case PutResult::WrongType:
                return fail(
                    gencode::DataType, 1020, "DBPUTVALUE",
                    "field " + f.name + " of type " + f.type + " cannot take a value of type " + value.typeLetter());
            case PutResult::TooWide: {
                std::string shown = value.isNumber() ? std::to_string(value.num()) : std::string();
                return fail(gencode::DataWidth, 1021, "DBPUTVALUE",
                            "value " + shown + " does not fit field " + f.name + " (" + std::to_string(f.len) + "," +
                                std::to_string(f.dec) + ")");
            }
        }
    }
    // Only the copy in rec_ changed; goCold writes it to the file and updates the index keys.
    hot_ = true;
    return true;
}

std::vector<DbfArea::MemoSeen>& DbfArea::memosSeen() {
    // The list is reset when the record or the number of fields changed, so sizes never carry over
    // from another record.
    if (memoRecno_ != recno_ || memoSeen_.size() != hdr_.fields.size()) {
        memoSeen_.assign(hdr_.fields.size(), MemoSeen{});
        memoRecno_ = recno_;
    }
    return memoSeen_;
}

std::uint64_t DbfArea::otherMemoBytes(int field) {
    std::vector<MemoSeen>& seen = memosSeen();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < hdr_.fields.size(); ++i) {
        const Field& f = hdr_.fields[i];
        // Only the other memo fields count; a pointer that does not decode or points to block 0
        // holds nothing.
        if (f.type != 'M' || i == static_cast<std::size_t>(field - 1)) continue;
        std::uint32_t block = 0;
        if (!decodeMemoPointer(f, std::string_view(rec_.data() + f.offset, static_cast<std::size_t>(f.len)), block)
                 .empty() ||
            block == 0)
            continue;
        // A memo is measured again only when unknown or when its pointer moved to another block
        // since it was seen.
        if (!seen[i].known || seen[i].block != block) {
            // Measured, not read.  A memo that cannot be read counts for
            // nothing here: reading the record refuses it anyway.
            const MemoRead r = memo_.measure(block);
            seen[i] = r.ok() && r.length <= kMaxMemoBytes ? MemoSeen{block, r.length, true} : MemoSeen{};
        }
        total += seen[i].size;
    }
    return total;
}

bool DbfArea::putFieldBytes(int field, std::string_view bytes) {
    // A bad field number, a memo field or a length other than the field's gives false without
    // raising a fault; later checks do raise one.
    if (field < 1 || field > static_cast<int>(hdr_.fields.size())) return false;
    const Field& f = hdr_.fields[static_cast<std::size_t>(field - 1)];
    if (f.type == 'M' || bytes.size() != static_cast<std::size_t>(f.len)) return false;
    if (!canWrite("DBPUTVALUE")) return false;
    if (eof_) return fail(gencode::Write, 1021, "DBPUTVALUE", "no current record to write field " + f.name + " into");
    if (!holdsLock(recno_))
        return fail(gencode::Lock, 1022, "DBPUTVALUE", "record " + std::to_string(recno_) + " is not locked");
    // The raw bytes go in as given, with no encoding or type check.
    std::memcpy(rec_.data() + f.offset, bytes.data(), bytes.size());
    hot_ = true;
    return true;
}

// The whole record image, deleted mark included, as getRec gives it.  Memo
// fields keep the blocks they point to: a memo is written through putValue.
bool DbfArea::putRec(std::string_view image) {
    if (!canWrite("DBPUTREC")) return false;
    if (eof_) return fail(gencode::Write, 1021, "DBPUTREC", "no current record to write");
    if (image.size() != rec_.size())
        return fail(
            gencode::DataWidth, 1021, "DBPUTREC",
            "a record of " + std::to_string(image.size()) + " bytes for records of " + std::to_string(rec_.size()));
    if (!holdsLock(recno_))
        return fail(gencode::Lock, 1022, "DBPUTREC", "record " + std::to_string(recno_) + " is not locked");
    // Memo pointers must be byte for byte unchanged, so an image cannot point a record at memo
    // blocks it does not own.
    for (const Field& f : hdr_.fields)
        if (f.type == 'M' &&
            std::memcmp(image.data() + f.offset, rec_.data() + f.offset, static_cast<std::size_t>(f.len)) != 0)
            return fail(gencode::Write, 1021, "DBPUTREC", "memo field " + f.name + " is written through its value");
    std::memcpy(rec_.data(), image.data(), image.size());
    hot_ = true;
    return true;
}

bool DbfArea::goHot() {
    // Marks the current record as changed without touching it, so the next goCold writes it back
    // and updates its keys.
    hot_ = true;
    return true;
}

bool DbfArea::goCold() {
    // hot_ is cleared before writing, so a failing write is not tried again by every later move.
    if (!hot_ || fd_ < 0) return true;
    hot_ = false;
    // A record still in the tail is changed there and reaches the file with the next flushTail.
    if (inTail(recno_)) {
        tail_.replace(static_cast<std::size_t>(recno_ - tailFirst_) * rec_.size(), rec_.size(), rec_);
        dirty_ = true;
        return updateKeys();
    }
    if (!pwriteAll(fd_, rec_.data(), rec_.size(), recordOffset(recno_)))
        return ioFail("DBWRITE", "cannot write a record of");
    // The page cache gets the new image too, so a later read from the cached block does not bring
    // back the old record.
    if (pageCount_ > 0 && recno_ >= pageFirst_ && recno_ < pageFirst_ + pageCount_)
        page_.replace(static_cast<std::size_t>(recno_ - pageFirst_) * rec_.size(), rec_.size(), rec_);
    dirty_ = true;
    // The indexes follow the record while its lock is still held.
    return updateKeys();
}

bool DbfArea::flush() {
    if (fd_ < 0) return true;
    bool ok = goCold();
    ok = flushTail() && ok;
    if (dirty_ && !readOnly_) ok = writeCount() && ok;
    // fdatasync runs before the orders flush, so the table is on disk before its indexes.
    if (!readOnly_) ::fdatasync(fd_);
    for (auto& o : orders_)
        if (!o->file.flush()) ok = orderFault(o->file.fault(), "DBCOMMIT") && ok;
    return ok;
}

bool DbfArea::append(bool unlockAll) {
    if (!canWrite("DBAPPEND") || !goCold()) return false;
    found_ = false;
    // Buffered appends are used only without open orders, since a buffered record never passes
    // through goCold's key update.
    if (bufferAppends_ && orders_.empty()) {
        // The tail is written once another record would take it past kTailBytes, e.g. 100-byte
        // records flush about every 10485 appends.
        if (tail_.size() + hdr_.recLen > kTailBytes && !flushTail()) return false;
        const std::int64_t recno = static_cast<std::int64_t>(hdr_.recCount) + 1;
        // Tail records are contiguous from tailFirst_, which is what inTail and flushTail's single
        // write rely on.
        if (tail_.empty()) tailFirst_ = recno;
        showPhantom();
        rec_[0] = ' ';
        // The count grows in memory only; flushTail writes it after the records.
        hdr_.recCount = static_cast<std::uint32_t>(recno);
        tail_ += rec_;
        dirty_ = true;
        recno_ = recno;
        bof_ = eof_ = false;
        pageCount_ = 0;
        appended_ = true;
        return true;
    }
    // A whole-file lock already covers the header byte, so it is only taken when the file is not
    // locked.
    const bool needHeaderLock = shared_ && !fileLocked_;
    if (needHeaderLock && !lockRange(fd_, kLockBase, 1, kAppendWaitMs)) {
        fail(gencode::AppendLock, 1024, "DBAPPEND", "table " + fileName_ + " stays locked for appending", 0, true,
             true);
        return false;
    }
    // Faults are raised only after the header lock is released: a raise
    // may unwind, and a header lock left behind would stop every other
    // process from appending.
    int genCode = 0;
    std::string fault;
    int osCode = 0;
    std::int64_t recno = 0;
    if (!refreshCount(&fault)) {
        genCode = gencode::Corruption;
        fault = "corrupt table " + fileName_ + ": " + fault;
    } else {
        recno = static_cast<std::int64_t>(hdr_.recCount) + 1;
        if (shared_ && !fileLocked_) {
            // With unlockAll every other record lock is released before the new record is locked.
            if (unlockAll) unlock(0);
            // The new record is locked before it exists, so another process cannot take it between
            // the append and the caller's writes.
            if (!lockRange(fd_, kLockBase + recno, 1)) {
                genCode = gencode::AppendLock;
                fault = "new record " + std::to_string(recno) + " is locked by another process";
            } else {
                locks_.push_back(recno);
            }
        }
    }
    if (genCode == 0) {
        showPhantom();
        rec_[0] = ' ';
        const char eofByte = static_cast<char>(kEofMarker);
        hdr_.recCount = static_cast<std::uint32_t>(recno);
        YMD today = ymdFromDate(DATE());
        hdr_.year = today.year;
        hdr_.month = today.month;
        hdr_.day = today.day;
        const std::string prefix = buildPrefix(hdr_);
        // Record, then end-of-file marker, then count: a reader that sees the new count finds the
        // record already in the file.
        if (!pwriteAll(fd_, rec_.data(), rec_.size(), recordOffset(recno)) ||
            !pwriteAll(fd_, &eofByte, 1, recordOffset(recno + 1)) || !pwriteAll(fd_, prefix.data() + 1, 7, 1)) {
            osCode = errno;
            genCode = gencode::Write;
            fault = "cannot append to " + fileName_ + ": " + std::strerror(osCode);
            // On a failed write the count goes back to what it was, so the in-memory count never
            // includes a record that was not written.
            hdr_.recCount = static_cast<std::uint32_t>(recno - 1);
        }
    }
    // The header lock is released before any fault is raised, as the comment above explains.
    if (needHeaderLock) unlockRange(fd_, kLockBase, 1);
    if (genCode != 0) {
        showPhantom();
        fail(genCode, 1024, "DBAPPEND", fault, osCode, genCode == gencode::AppendLock, true);
        return false;
    }
    // append writes the header count itself, so there is nothing left for writeCount.
    dirty_ = false;
    recno_ = recno;
    bof_ = eof_ = false;
    pageCount_ = 0;
    // The new record enters the indexes when its buffer is written.
    appended_ = true;
    // With orders open, the new record is marked hot so goCold adds its keys once its fields are
    // set.
    if (!orders_.empty()) hot_ = true;
    return true;
}

bool DbfArea::deleteRec() {
    if (!canWrite("DBDELETE")) return false;
    // On the phantom record there is nothing to delete and no fault.
    if (eof_) return true;
    if (!holdsLock(recno_))
        return fail(gencode::Lock, 1022, "DBDELETE", "record " + std::to_string(recno_) + " is not locked");
    // The record is marked hot only when the mark changes, so deleting a deleted record writes
    // nothing.
    if (rec_[0] != '*') {
        rec_[0] = '*';
        hot_ = true;
    }
    return true;
}

bool DbfArea::recall() {
    if (!canWrite("DBRECALL")) return false;
    // On the phantom record there is nothing to recall and no fault.
    if (eof_) return true;
    if (!holdsLock(recno_))
        return fail(gencode::Lock, 1022, "DBRECALL", "record " + std::to_string(recno_) + " is not locked");
    if (rec_[0] != ' ') {
        rec_[0] = ' ';
        hot_ = true;
    }
    return true;
}

bool DbfArea::zap() {
    if (!canWrite("ZAP")) return false;
    tail_.clear();
    if (shared_) return fail(gencode::Shared, 1023, "ZAP", "table " + fileName_ + " must be open exclusively");
    hot_ = false;
    // The file is cut back to its header, which drops every record and the old end-of-file marker.
    if (::ftruncate(fd_, static_cast<off_t>(hdr_.headerLen)) != 0) return ioFail("ZAP", "cannot empty");
    hdr_.recCount = 0;
    // The cut record is forgotten, so after ZAP canWrite lets the table be written again.
    hdr_.cutRecord = hdr_.cutBytes = 0;
    pageCount_ = 0;
    if (!writeEofMarker(0) || !writeCount()) return false;
    if (memo_.isOpen())
        if (auto err = memo_.zap(); !err.empty()) return fail(gencode::Write, 1011, "ZAP", err);
    // Sizes remembered for the old record's memos would be wrong once blocks are reused.
    memoSeen_.clear();  // the memo blocks are handed out afresh
    if (!orders_.empty() && !orderListRebuild()) return false;
    return goTop();
}

bool DbfArea::pack() {
    if (!canWrite("PACK")) return false;
    if (shared_) return fail(gencode::Shared, 1023, "PACK", "table " + fileName_ + " must be open exclusively");
    // The current record and the tail are written first, so the pass below reads every record from
    // the file.
    if (!goCold() || !flushTail()) return false;
    const std::size_t len = hdr_.recLen;
    std::string buf(len, ' ');
    std::uint32_t kept = 0;
    // Records are compacted in place, reading each one straight from the file; e.g. with 5 records
    // and 2 and 4 deleted, 3 moves to 2 and 5 to 3, and kept ends at 3.
    for (std::uint32_t r = 1; r <= hdr_.recCount; ++r) {
        if (!preadAll(fd_, buf.data(), len, recordOffset(r)))
            return corrupt("record " + std::to_string(r) + " is cut short", "PACK");
        if (buf[0] == '*') continue;
        ++kept;
        // Records before the first deleted one are never rewritten, since kept equals r until
        // then.
        if (kept != r && !pwriteAll(fd_, buf.data(), len, recordOffset(kept))) return ioFail("PACK", "cannot rewrite");
    }
    hdr_.recCount = kept;
    pageCount_ = 0;
    // The file ends just past the last kept record; writeEofMarker then puts the marker there.
    if (::ftruncate(fd_, static_cast<off_t>(recordOffset(kept + 1))) != 0) return ioFail("PACK", "cannot shorten");
    if (!writeEofMarker(kept) || !writeCount()) return false;
    if (!orders_.empty() && !orderListRebuild()) return false;
    return goTop();
}

// ---- locks ------------------------------------------------------------------------------
bool DbfArea::lock(LockMethod method, std::int64_t recno) {
    if (fd_ < 0) return false;
    // The pending record is written before any lock changes, while the lock it was written under
    // is still held.
    if (!goCold()) return false;
    if (!shared_) return true;  // exclusive use: nobody to arbitrate with
    if (method == LockMethod::File) {
        if (fileLocked_) return true;
        // The whole range from kLockBase over kLockSpan bytes is locked, and the current record is
        // read again since others may have changed it before.
        if (!lockRange(fd_, kLockBase, kLockSpan)) return false;
        fileLocked_ = true;
        if (!eof_) readRecord(recno_);
        return true;
    }
    // Record 0 means the current record; the phantom record (or any number below 1 after that)
    // cannot be locked.
    if (recno == 0) recno = recno_;
    if (recno < 1) return false;
    const bool held = std::find(locks_.begin(), locks_.end(), recno) != locks_.end();
    // Exclusive locking releases every other held record first and keeps the one asked for when it
    // is already held.
    if (method == LockMethod::Exclusive) {
        // Release every other record first; keep the one asked for when held.
        std::vector<std::int64_t> others;
        for (auto r : locks_)
            if (r != recno) others.push_back(r);
        for (auto r : others) unlock(r);
    }
    if (!held) {
        // Under a file lock the record is only listed in locks_, since the file lock's range
        // already covers its byte.
        if (!fileLocked_ && !lockRange(fd_, kLockBase + recno, 1)) return false;
        locks_.push_back(recno);
        // locks_ stays sorted after each new lock.
        std::sort(locks_.begin(), locks_.end());
    }
    // Another process may have changed the record before we got the lock.
    if (recno == recno_ && !eof_) readRecord(recno_);
    return true;
}

bool DbfArea::unlock(std::int64_t recno) {
    if (fd_ < 0) return true;
    bool ok = goCold();
    // recno 0 releases everything; under a file lock one unlockRange over the whole span frees the
    // record bytes too.
    if (recno == 0) {
        if (fileLocked_) {
            unlockRange(fd_, kLockBase, kLockSpan);  // covers the record locks too
        } else {
            for (auto r : locks_) unlockRange(fd_, kLockBase + r, 1);
        }
        locks_.clear();
        fileLocked_ = false;
        return ok;
    }
    auto it = std::find(locks_.begin(), locks_.end(), recno);
    if (it == locks_.end()) return ok;
    locks_.erase(it);
    // Under a file lock only the list entry goes, since no separate byte was locked for the
    // record.
    if (!fileLocked_) unlockRange(fd_, kLockBase + recno, 1);
    return ok;
}

bool DbfArea::rawLock(RawLock action, std::int64_t recno) {
    // Exclusive use and a closed table need no locks, so every action succeeds at once.
    if (fd_ < 0 || !shared_) return true;
    switch (action) {
        case RawLock::FileLock: return lock(LockMethod::File);
        case RawLock::FileUnlock: return unlock(0);
        case RawLock::RecLock: return lock(LockMethod::Multiple, recno);
        case RawLock::RecUnlock: return unlock(recno);
        case RawLock::HeaderLock:
        case RawLock::AppendLock:
            // Header and append locks share append()'s byte at kLockBase; appendLocked_ keeps one
            // hold, and a file lock already covers the byte.
            if (fileLocked_ || appendLocked_) return true;
            appendLocked_ = lockRange(fd_, kLockBase, 1, kAppendWaitMs);
            return appendLocked_;
        case RawLock::HeaderUnlock:
        case RawLock::AppendUnlock:
            // The byte is released only when this area took it through rawLock, never a file
            // lock's range.
            if (appendLocked_) unlockRange(fd_, kLockBase, 1);
            appendLocked_ = false;
            return true;
    }
    return false;
}

// ---- info ---------------------------------------------------------------------------------
Value DbfArea::info(int code, const Value& newValue) {
    switch (code) {
        case dbi::IsDbf: return Value(true);
        case dbi::CanPutRec: return Value(!readOnly_);
        case dbi::HeaderSize: return Value(static_cast<int>(hdr_.headerLen));
        case dbi::LastUpdate: return Value(dateFromYMD(hdr_.year, hdr_.month, hdr_.day));
        case dbi::RecSize: return Value(static_cast<int>(hdr_.recLen));
        case dbi::TableExt: return Value(std::string(".dbf"));
        case dbi::MemoExt: return Value(std::string(hdr_.memo == MemoKind::Fpt ? ".fpt" : ".dbt"));
        // 512 is given as the block size when no memo file is open; codes not listed here are
        // answered by WorkArea.
        case dbi::MemoBlockSize: return Value(memo_.isOpen() ? memo_.blockSize() : 512);
        default: return WorkArea::info(code, newValue);
    }
}

}  // namespace rt::dbf
