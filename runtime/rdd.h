#pragma once
// The table-driver interface.
//
// Every open work area is one WorkArea object made by a driver (an Rdd)
// registered by name ("DBFNTX", "DBFCDX", "SQLDRV" ...).  The work-area
// manager (workarea.h) and the program call the operations below; a driver
// overrides the ones it implements and inherits the base behaviour for the
// rest.  The operations follow the run-time's method table in slot order
// (the slot number is given in each comment) so a driver written against
// that table maps one to one.
//
// Marks in the comments:
//   [must]  a driver has to provide it (the base raises "operation not
//           supported" or has nothing sensible to do);
//   [base]  the base behaviour is complete; drivers override to do better.
//
// Errors: expected failures are return values (a lock refused, an open that
// met a sharing conflict); faults are raised through rt::raise with the
// driver's name as subsystem, and the operation then answers its failure
// value when the handler returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rt {

class WorkArea;

// One field as the run-time sees it (the field list of DBCREATE).
struct FieldInfo {
    std::string name;  // upper-case
    char type = 'C';   // C N F D L M (and I B Y T read from foreign files)
    int len = 0;
    int dec = 0;
};

// Parses a field list given as an array of {name, type, width, decimals}
// rows.  Names are upper-cased and trimmed; type words keep their first
// letter.  Raises an argument error naming the row and answers nullopt when
// the list is malformed.
std::optional<std::vector<FieldInfo>> parseFieldList(const Value& list, std::string_view operation);
// The inverse: the field list as an array of {name, type, len, dec} rows.
Value fieldListValue(const std::vector<FieldInfo>& fields);

// What an open or create asks for.
struct OpenInfo {
    std::string name;            // file or table name as given
    std::string alias;           // empty = derived from the name
    std::optional<bool> shared;  // unset = the run-time's SET EXCLUSIVE decides
    bool readOnly = false;
    int connection = 0;    // SQL drivers: connection number, 0 = active one
    std::string driver;    // empty = the default driver
    int area = 0;          // area number; 0 = the current one
    std::string codePage;  // empty = run-time default
    // Let a file whose header names a field twice open anyway (the export's
    // structure check must see such a file to report it).  Fields are then
    // read by position; a name that is ambiguous finds its first field.
    bool allowDuplicateFields = false;
    // The table is read once from its first record to its last (a copy):
    // a shared read-only DBF table then reads ahead in large blocks too,
    // and sees other processes' changes only as the reading reaches them.
    bool sequential = false;
    // The table, opened exclusively, is being filled by appends: a DBF table
    // then keeps the new records (and memos) in memory and writes them in
    // large blocks, the header when it flushes them and at close.
    bool bufferAppends = false;
    // Create only: the table's files are made here and now, never an
    // existing file (or a link) taken over: a name something already
    // stands under fails the create (a temporary table in a folder others
    // can write).
    bool createNew = false;
};

// Numbered info codes of the info operation (slot 37).  Unknown codes
// answer nil.
namespace dbi {
constexpr int IsDbf = 1;
constexpr int CanPutRec = 2;
constexpr int HeaderSize = 3;
constexpr int LastUpdate = 4;
constexpr int RecSize = 7;
constexpr int LockList = 8;
constexpr int TableExt = 9;
constexpr int FullPath = 10;
constexpr int IsFileLocked = 20;
constexpr int ChildCount = 23;
constexpr int Bof = 26;
constexpr int Eof = 27;
constexpr int DbFilter = 28;
constexpr int Found = 29;
constexpr int FieldCount = 30;
constexpr int LockCount = 31;
constexpr int Alias = 33;
constexpr int Shared = 36;
constexpr int MemoExt = 37;
constexpr int MemoHandle = 38;
constexpr int MemoBlockSize = 39;
constexpr int ReadOnly = 129;
}  // namespace dbi

// Codes of the record info operation (slot 30).
namespace dbri {
constexpr int Deleted = 1;
constexpr int Locked = 2;
constexpr int RecSize = 3;
constexpr int RecNo = 4;
constexpr int Updated = 5;
}  // namespace dbri

// Codes of the order info operation (slot 68).
namespace dboi {
constexpr int Condition = 1;   // FOR text
constexpr int Expression = 2;  // key text
constexpr int Position = 3;    // key position of the current record
constexpr int RecNo = 4;
constexpr int Name = 5;    // tag name
constexpr int Number = 6;  // order number
constexpr int BagName = 7;
constexpr int BagExt = 8;
constexpr int OrderCount = 9;
constexpr int KeyCount = 10;
constexpr int IsDesc = 11;
constexpr int Unique = 12;
constexpr int ScopeTop = 13;
constexpr int ScopeBottom = 14;
constexpr int ScopeTopClear = 15;
constexpr int ScopeBottomClear = 16;
constexpr int KeyValue = 17;
}  // namespace dboi

// Lock requests of the lock operation (slot 84).
enum class LockMethod {
    Exclusive,  // release this area's record locks, then lock the record
    Multiple,   // add the record to the locks held
    File,       // lock the whole table
};

// Raw lock actions (slot 83).
enum class RawLock { FileLock, FileUnlock, RecLock, RecUnlock, HeaderLock, HeaderUnlock, AppendLock, AppendUnlock };

// A run-time filter: the block decides, the text is what DBFILTER() shows.
struct FilterInfo {
    BlockRef block;
    std::string text;
    bool active() const { return static_cast<bool>(block); }
};

// The condition of the next order creation (slot 65).
struct OrderCondition {
    std::string forText;
    BlockRef forBlock;
    BlockRef whileBlock;
    std::int64_t startRecord = 0;
    std::int64_t next = 0;
    bool all = true;
    bool rest = false;
    bool descending = false;
};

struct OrderCreateInfo {
    std::string bag;  // bag (index file or SQL index set) name
    std::string tag;
    std::string keyText;
    BlockRef keyBlock;
    bool unique = false;
};

// A relation into a child area (kept, not followed: no caller here sets
// relations to a moving child).
struct Relation {
    int childArea = 0;
    BlockRef key;
    std::string text;
};

// Arguments of LOCATE / dbEval.
struct ScopeWalk {
    BlockRef forBlock;
    BlockRef whileBlock;
    std::int64_t next = 0;    // 0 = no limit
    std::int64_t record = 0;  // 0 = none
    bool rest = false;
};

class WorkArea {
public:
    WorkArea() = default;
    virtual ~WorkArea() = default;
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    // ---- identity (set by the manager) ----------------------------------
    int areaNumber() const { return area_; }
    const std::string& alias() const { return alias_; }
    void setIdentity(int area, std::string alias);
    const std::string& driverName() const { return driver_; }
    void setDriverName(std::string name) { driver_ = std::move(name); }

    // ---- slots 0-2: status -----------------------------------------------
    virtual bool bof();    // [base] slot 0: at beginning of file
    virtual bool eof();    // [base] slot 1: at end of file (phantom record)
    virtual bool found();  // [base] slot 2: last seek/locate found its key

    // ---- slots 3-10: moves -----------------------------------------------
    virtual bool goBottom() = 0;                // [must] slot 3: last visible record
    virtual bool goTo(std::int64_t recno) = 0;  // [must] slot 4: physical record; out of range = phantom
    virtual bool goToId(const Value& id);       // [base] slot 5: numeric ids go to goTo
    virtual bool goTop() = 0;                   // [must] slot 6: first visible record
    // [must for ordered drivers] slot 7: seek a key in the controlling order.
    virtual bool seek(const Value& key, bool softSeek, bool findLast);
    // [base] slot 8: skip n visible records: skipRaw one at a time plus
    // skipFilter, stopping at BOF or EOF; clears found.
    virtual bool skip(std::int64_t n);
    // [base] slot 9: step over records the run-time filter or SET DELETED
    // hides, in the direction of n; going backward past the first visible
    // record ends on it with BOF set.
    virtual bool skipFilter(std::int64_t n);
    virtual bool skipRaw(std::int64_t n) = 0;  // [must] slot 10: physical skip in the current order

    // ---- slots 11-34: records and fields -----------------------------------
    virtual bool addField(const FieldInfo& field);  // [base] slot 11
    virtual bool append(bool unlockAll) = 0;        // [must] slot 12: append a blank record, make it current
    virtual bool createFields(const std::vector<FieldInfo>& fields);  // [base] slot 13: field list for create
    virtual bool deleteRec() = 0;                                     // [must] slot 14: mark current record deleted
    virtual bool deleted() = 0;                                       // [must] slot 15: current record's deleted mark
    virtual int fieldCount() const;                                   // [base] slot 16
    virtual Value fieldDisplay(int field);                            // [base] slot 17: value as shown (getValue)
    virtual Value fieldInfo(int field, int code) const;               // [base] slot 18: 1 name 2 type 3 len 4 dec
    virtual std::string fieldName(int field) const;                   // [base] slot 19
    virtual bool flush();                   // [base] slot 20: write pending changes, sync to disk
    virtual std::string getRec();           // [base] slot 21: raw record image ("" when none)
    virtual Value getValue(int field) = 0;  // [must] slot 22: field value, 1-based
    // getValue into a value the caller keeps from row to row, in the room
    // it has where the driver can (a copy reads millions of fields).
    virtual void getValueInto(int field, Value& out) { out = getValue(field); }
    virtual std::int64_t getVarLen(int field);                 // [base] slot 23: length of a variable field
    virtual bool goCold();                                     // [base] slot 24: write the record buffer if changed
    virtual bool goHot();                                      // [base] slot 25: mark the record buffer changed
    virtual bool putRec(std::string_view image);               // [base] slot 26: not supported
    virtual bool putValue(int field, const Value& value) = 0;  // [must] slot 27
    // The stored bytes of a field of the current record, exactly as wide as
    // the field (what putValue would store, worked out by the caller); false
    // where the driver keeps no such bytes (then use putValue).
    virtual bool putFieldBytes(int field, std::string_view bytes) {
        (void)field;
        (void)bytes;
        return false;
    }
    virtual bool recall() = 0;                            // [must] slot 28: clear deleted mark
    virtual std::int64_t recCount() = 0;                  // [must] slot 29: LASTREC()
    virtual Value recInfo(const Value& recId, int code);  // [base] slot 30: dbri codes
    virtual std::int64_t recNo() = 0;                     // [must] slot 31
    virtual Value recId();                                // [base] slot 32: the record number as a value
    virtual bool setFieldExtent(int count);               // [base] slot 33: reserve field slots
    // slot 34 (alias) is alias() above.

    // ---- slots 35-43: table life ------------------------------------------
    virtual bool close();  // [base] slot 35: write pending, release locks, close files
    [[nodiscard]] virtual bool create(const OpenInfo& info) = 0;  // [must] slot 36: create from createFields() and open
    virtual Value info(int code, const Value& newValue = {});     // [base] slot 37: dbi codes; unknown = nil
    virtual bool newArea();                                       // [base] slot 38: reset per-area state
    [[nodiscard]] virtual bool open(const OpenInfo& info) = 0;    // [must] slot 39
    // slot 40 (release) is the destructor; slot 41 (structSize) has no
    // meaning for C++ objects.
    virtual std::string sysName() const { return driver_; }  // [base] slot 42
    // [base] slot 43: DBEVAL: run `block` over the records the walk selects.
    virtual bool evalBlock(const BlockRef& block, const ScopeWalk& walk);

    // ---- slots 44-49: whole-table rewrites (exclusive use) ---------------
    virtual bool pack();  // [must for writable drivers] slot 44: remove deleted records
    // slots 45-48 (packRec, sort, trans, transRec): no caller; not supported.
    virtual bool zap();  // [must for writable drivers] slot 49: remove all records

    // ---- slots 50-59: relations (kept, never followed) ---------------------
    virtual bool childEnd(int child);           // [base] slot 50
    virtual bool childStart(int child);         // [base] slot 51
    virtual bool childSync(int child);          // [base] slot 52
    virtual bool syncChildren();                // [base] slot 53
    virtual bool clearRel();                    // [base] slot 54
    virtual bool forceRel();                    // [base] slot 55
    virtual int relArea(int n) const;           // [base] slot 56: child area of relation n (1-based), 0 none
    virtual bool relEval(const Relation& rel);  // [base] slot 57
    virtual std::string relText(int n) const;   // [base] slot 58
    virtual bool setRel(const Relation& rel);   // [base] slot 59

    // ---- slots 60-68: orders -------------------------------------------------
    virtual bool orderListAdd(const std::string& bag, const std::string& tag = {});  // [must for ordered] slot 60
    virtual bool orderListClear();                         // [base] slot 61: no orders = nothing to clear
    virtual bool orderListDelete(const std::string& bag);  // [base] slot 62
    // [base] slot 63: answers the current order's name; a non-nil `order`
    // (number or tag name) makes it current; 0 = natural order.
    virtual Value orderListFocus(const Value& order = {});
    virtual bool orderListRebuild();                          // [base] slot 64: nothing to rebuild
    virtual bool orderCondition(const OrderCondition& cond);  // [base] slot 65: remembered for the next create
    virtual bool orderCreate(const OrderCreateInfo& order);   // [must for ordered] slot 66
    virtual bool orderDestroy(const Value& order);            // [must for ordered] slot 67
    // [base] slot 68: dboi codes for `order` (nil = current); unknown = nil.
    virtual Value orderInfo(int code, const Value& order = {}, const Value& newValue = {});

    // ---- slots 69-79: filters, scopes, locate ------------------------------
    virtual bool clearFilter();                           // [base] slot 69
    virtual bool clearLocate();                           // [base] slot 70
    virtual bool clearScope();                            // [base] slot 71
    virtual std::int64_t countScope(const Value& key);    // [base] slot 72: nothing to count = 0
    virtual std::string filterText();                     // [base] slot 73
    virtual Value scopeInfo(int type);                    // [base] slot 74: 0 top, 1 bottom
    virtual bool setFilter(const FilterInfo& filter);     // [base] slot 75
    virtual bool setLocate(const ScopeWalk& walk);        // [base] slot 76
    virtual bool setScope(int type, const Value& value);  // [base] slot 77: 0 top, 1 bottom
    virtual bool skipScope(std::int64_t n);               // [base] slot 78: skip within the scope
    virtual bool locate(bool continuing);                 // [base] slot 79: LOCATE / CONTINUE; sets found

    // ---- slots 80-92: compile, error, locks, memo files ----------------------
    // slots 80-82 (compile, error, evalBlock) are the expression engine's.
    [[nodiscard]] virtual bool rawLock(RawLock action, std::int64_t recno);  // [base] slot 83: not supported
    // [must for shared drivers] slot 84; the base grants every lock (a
    // driver without sharing has nothing to arbitrate).
    [[nodiscard]] virtual bool lock(LockMethod method, std::int64_t recno = 0);
    virtual bool unlock(std::int64_t recno = 0);  // [base] slot 85: 0 = all
    // slots 86-92 (memo files, header read/write): internal to each driver.

    // ---- convenience over the slots --------------------------------------------
    // 1-based position of a field by name (case-insensitive), 0 when absent.
    int fieldPos(std::string_view name) const;
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FilterInfo& filter() const { return filter_; }
    bool isShared() const { return shared_; }
    bool isReadOnly() const { return readOnly_; }
    const std::string& fileName() const { return fileName_; }
    // Record numbers locked by this area, ascending.
    virtual std::vector<std::int64_t> lockList() const { return {}; }
    virtual bool fileLocked() const { return false; }
    int currentOrder() const { return order_; }
    // Evaluates the filter and the SET DELETED test for the current record.
    bool recordVisible();

protected:
    // Raises a driver error (subsystem = driver name) and returns false.
    bool fail(int genCode, int subCode, std::string_view operation, std::string description, int osCode = 0,
              bool canDefault = false, bool canRetry = false);
    // The "operation not supported" error.
    bool unsupported(std::string_view operation);

    int area_ = 0;
    std::string alias_;
    std::string driver_;
    std::string fileName_;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    bool shared_ = false;
    bool readOnly_ = false;
    int order_ = 0;
    std::vector<FieldInfo> fields_;
    FilterInfo filter_;
    Value scopeTop_;
    Value scopeBottom_;
    std::vector<Relation> relations_;
    OrderCondition nextCondition_;
    ScopeWalk locate_;
    bool locateSet_ = false;
};

// A table driver: makes work areas and answers the operations that need no
// open area.
class Rdd {
public:
    virtual ~Rdd() = default;
    virtual std::string name() const = 0;
    virtual std::unique_ptr<WorkArea> newWorkArea() = 0;
    // slot 93: once at registration.
    virtual void init() {}
    // slot 94: once at the end of the run.
    virtual void exit() {}
    // slot 95: remove a table (and what belongs to it); false when absent.
    virtual bool drop(const std::string& name, int connection = 0);
    // slot 96: does the table exist?
    virtual bool exists(const std::string& name, int connection = 0);
    // slot 97: rename a table.
    virtual bool rename(const std::string& from, const std::string& to, int connection = 0);
    // slot 98: driver-wide info; unknown codes answer nil.
    virtual Value rddInfo(int code, const Value& newValue = {}, int connection = 0);
};

using RddFactory = std::function<std::unique_ptr<Rdd>()>;

// Registers a driver under a name (case-insensitive) and calls its init.
// Answers false when the name is already registered.
bool registerRdd(std::string_view name, const RddFactory& factory);
// nullptr when no driver of that name is registered.
Rdd* findRdd(std::string_view name);
std::vector<std::string> rddList();
// The default driver (RDDSETDEFAULT); "DBFNTX" unless changed.
std::string defaultRdd();
std::string setDefaultRdd(std::string_view name);
// Calls exit on every registered driver.
void exitAllRdds();

}  // namespace rt
