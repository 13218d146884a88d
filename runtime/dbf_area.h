#pragma once
// One open DBF table: the work-area object of the DBF driver.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dbf_header.h"
#include "runtime/memo.h"
#include "runtime/ntx_order.h"
#include "runtime/rdd.h"

namespace rt::dbf {

class DbfArea final : public WorkArea {
public:
    DbfArea() = default;
    ~DbfArea() override;

    bool goBottom() override;
    bool goTo(std::int64_t recno) override;
    bool goTop() override;
    bool skipRaw(std::int64_t n) override;

    bool append(bool unlockAll) override;
    bool deleteRec() override;
    bool deleted() override;
    bool flush() override;
    std::string getRec() override;
    Value getValue(int field) override;
    void getValueInto(int field, Value& out) override;
    bool putFieldBytes(int field, std::string_view bytes) override;
    bool putRec(std::string_view image) override;
    bool goCold() override;
    bool goHot() override;
    bool putValue(int field, const Value& value) override;
    bool recall() override;
    std::int64_t recCount() override;
    std::int64_t recNo() override { return recno_; }

    bool close() override;
    [[nodiscard]] bool create(const OpenInfo& info) override;
    Value info(int code, const Value& newValue = {}) override;
    [[nodiscard]] bool open(const OpenInfo& info) override;
    bool pack() override;
    bool zap() override;

    [[nodiscard]] bool rawLock(RawLock action, std::int64_t recno) override;
    [[nodiscard]] bool lock(LockMethod method, std::int64_t recno = 0) override;
    bool unlock(std::int64_t recno = 0) override;
    std::vector<std::int64_t> lockList() const override { return locks_; }
    bool fileLocked() const override { return fileLocked_; }

    // Orders: NTX index files (ntx_area_orders.cpp).
    bool seek(const Value& key, bool softSeek, bool findLast) override;
    bool orderListAdd(const std::string& bag, const std::string& tag = {}) override;
    bool orderListClear() override;
    bool orderListDelete(const std::string& bag) override;
    Value orderListFocus(const Value& order = {}) override;
    bool orderListRebuild() override;
    bool orderCreate(const OrderCreateInfo& order) override;
    bool orderDestroy(const Value& order) override;
    Value orderInfo(int code, const Value& order = {}, const Value& newValue = {}) override;

private:
    // ---- orders (ntx_area_orders.cpp) ----
    bool ordered() const { return order_ > 0 && order_ <= static_cast<int>(orders_.size()); }
    ntx::Order& controlling() { return *orders_[static_cast<std::size_t>(order_ - 1)]; }
    bool orderFault(const ntx::Fault& f, std::string_view operation);
    // The key of the current record buffer in `o`; false on a fault.
    bool keyOf(ntx::Order& o, std::string& key, bool& included);
    bool currentEntry(ntx::Entry& e);
    // Index maintenance for the record just written (old image origRec_).
    bool updateKeys();
    bool orderedTop();
    bool orderedBottom();
    bool orderedSkip(std::int64_t n);
    bool goToEntry(const std::optional<ntx::Entry>& e);
    int orderNumber(const Value& order);
    bool buildOrder(ntx::Order& o, const std::string& path, const std::string& keyText, const std::string& forText,
                    bool unique, const OrderCondition& cond);
    void closeOrders();

    [[nodiscard]] bool openFiles(const OpenInfo& info, bool creating);
    void closeFiles();
    bool corrupt(std::string fault, std::string_view operation = "DBOPEN");
    bool notSupported(std::string fault);
    bool ioFail(std::string_view operation, const std::string& what);
    bool readRecord(std::int64_t recno);
    void showPhantom();
    [[nodiscard]] bool writeCount();  // record count and last-update date into the header
    [[nodiscard]] bool writeEofMarker(std::uint32_t count);
    // Re-reads the record count a shared table's other users may have
    // moved on; a fault is raised, or handed back through `fault`.
    bool refreshCount(std::string* fault = nullptr);
    bool canWrite(std::string_view operation);
    std::uint64_t recordOffset(std::int64_t recno) const {
        return hdr_.headerLen + static_cast<std::uint64_t>(recno - 1) * hdr_.recLen;
    }
    bool holdsLock(std::int64_t recno) const;
    std::string memoPath(const std::string& ext) const;
    // What is known of the memos of the current record, by field.
    struct MemoSeen {
        std::uint32_t block = 0;  // where the size below was seen
        std::uint64_t size = 0;
        bool known = false;
    };
    std::vector<MemoSeen>& memosSeen();
    // What the current record's memos other than `field`'s hold together
    // (those not seen yet are read for it).
    std::uint64_t otherMemoBytes(int field);

    int fd_ = -1;
    Header hdr_;
    MemoFile memo_;
    std::string rec_;    // current record image
    std::string blank_;  // a blank record of the table's layout, made once
    std::int64_t recno_ = 0;
    bool hot_ = false;    // rec_ changed and not written
    bool dirty_ = false;  // something written since open: the date is due
    // Read-ahead page (exclusive or read-only use only: a shared table is
    // read afresh on every positioning so other processes' writes show).
    std::string page_;
    std::int64_t pageFirst_ = 0;
    std::int64_t pageCount_ = 0;
    // Opened for one pass from start to end (OpenInfo::sequential): reads
    // take a large block of records ahead, shared or not.
    bool sequential_ = false;
    // Appends kept in memory (OpenInfo::bufferAppends): the records from
    // tailFirst_ on, written by flushTail() in one block with the end mark
    // and the header.  Whatever reads or moves in the file flushes first.
    bool bufferAppends_ = false;
    std::string tail_;
    std::int64_t tailFirst_ = 0;
    bool flushTail();
    void startWriteBack(std::uint64_t upTo);
    std::uint64_t writtenBackTo_ = 0;  // the disk was set writing the file up to here
    bool inTail(std::int64_t recno) const {
        return !tail_.empty() && recno >= tailFirst_ &&
               recno < tailFirst_ + static_cast<std::int64_t>(tail_.size() / hdr_.recLen);
    }
    std::vector<std::int64_t> locks_;
    bool fileLocked_ = false;
    bool appendLocked_ = false;
    std::vector<std::unique_ptr<ntx::Order>> orders_;
    std::string origRec_;    // the current record as it was read: its old keys
    bool appended_ = false;  // current record appended and not indexed yet
    bool cutNow_ = false;    // the current record is the one the file's end cuts short
    // The lengths of the memos read or written on record memoRecno_, by
    // field: the memos of one record hold at most kMaxRecordMemoBytes
    // together, on reading and on writing.
    std::vector<MemoSeen> memoSeen_;
    std::int64_t memoRecno_ = 0;
};

}  // namespace rt::dbf
