#pragma once
// The work-area manager: numbered areas 1..kMaxAreas, the current area,
// aliases, and the run-time's table commands over them (USE, SELECT,
// CLOSE, COMMIT, DBCREATE ...).  One manager per process: the table
// run-time is process-wide state, like the current directory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/field_binding.h"
#include "runtime/rdd.h"
#include "runtime/value.h"

namespace rt {

constexpr int kMaxAreas = 250;

class WorkAreas {
public:
    // Number of the current area (1 after start).
    int current() const { return current_; }
    // The driver object of area n (0 = the current one); nullptr when the
    // area is not in use.
    WorkArea* area(int n = 0) const;
    // The area whose alias is `alias` (case-insensitive), else nullptr.
    WorkArea* byAlias(std::string_view alias) const;
    // 0 when no area has that alias.
    int areaOfAlias(std::string_view alias) const;
    // The lowest area not in use; 0 when all are.
    int freeArea() const;

    // SELECT n: 0 = the lowest free area.  Answers false (and stays) for a
    // number out of range.
    bool select(int n);
    // SELECT alias: answers false and raises gencode::NoAlias when no area
    // has that alias.  A text of digits selects that number.
    bool select(std::string_view alias);

    // USE: opens a table in info.area (0 = current area), closing what that
    // area held, and makes it current.  Answers false on failure: a sharing
    // conflict is reported to the error handler as a defaultable open error
    // and NETERR() turns true.
    [[nodiscard]] bool use(OpenInfo info);
    // DBCREATE: creates a table from a field list with the driver named
    // (default driver when empty).  With keepOpen the new table stays open
    // in the current area (or info.area) under info.alias.
    [[nodiscard]] bool create(OpenInfo info, const std::vector<FieldInfo>& fields, bool keepOpen = false);

    // CLOSE: area n (0 = current); no-op when not in use.
    void close(int n = 0);
    // Closes the area holding `alias`; no-op when no area has it.
    void closeAlias(std::string_view alias);
    void closeAll();
    // COMMIT: writes pending buffers of every area and flushes them.
    void commitAll();
    void unlockAll();

    // NETERR(): true after a USE that met a sharing conflict or lock failure.
    bool netErr() const { return netErr_; }
    void setNetErr(bool v) { netErr_ = v; }

    // Every area in use, ascending.
    std::vector<int> usedAreas() const;

private:
    std::vector<std::unique_ptr<WorkArea>> areas_ = std::vector<std::unique_ptr<WorkArea>>(kMaxAreas + 1);
    int current_ = 1;
    bool netErr_ = false;
};

WorkAreas& workAreas();

// Makes expressions read fields and area state (FIELD, alias->FIELD,
// DELETED(), RECNO() ...) through this manager.  Done when the manager is
// first used; callable again after a test installed another binder.
void installWorkAreaBinder();

// Fields of one area answered from values its caller read already, while
// the object lives and between use() and release(): expressions that name
// the fields of the record just read (index keys computed for a copied
// record) read them without a second look-up and decoding.  Everything
// else (other areas, names not listed, the area's state) goes to the
// binder that was in force, which is back when the object goes.
class RowValuesBinding {
public:
    // `names`: upper-case field names, one per value use() will get.
    RowValuesBinding(int area, const std::vector<std::string>& names);
    ~RowValuesBinding();
    RowValuesBinding(const RowValuesBinding&) = delete;
    RowValuesBinding& operator=(const RowValuesBinding&) = delete;
    // The values of the current record (kept by reference until release()).
    void use(const std::vector<Value>& values);
    void release();

private:
    class Binder;
    std::shared_ptr<Binder> binder_;
    std::shared_ptr<FieldBinder> previous_;
};

// The alias a file name gives by default: its base name without folder and
// extension, upper-case.
std::string defaultAlias(std::string_view fileName);

// Makes another area current for the life of the guard and restores the
// area that was current before, even when the code in between failed.
class AreaSelect {
public:
    explicit AreaSelect(int area);
    explicit AreaSelect(std::string_view alias);
    ~AreaSelect();
    AreaSelect(const AreaSelect&) = delete;
    AreaSelect& operator=(const AreaSelect&) = delete;
    // False when the alias was unknown (the current area did not change).
    bool ok() const { return ok_; }

private:
    int saved_;
    bool ok_ = true;
};

// Closes a work area when the guard ends, whichever way the code in between
// left; close() does it sooner, where the caller wants it.  The close is
// protected: an area whose connection is gone can only fail to close, and a
// guard on a failing path must not fail that path a second time.
class AreaCloser {
public:
    explicit AreaCloser(int area = 0) : area_(area) {}
    ~AreaCloser() { close(); }
    AreaCloser(const AreaCloser&) = delete;
    AreaCloser& operator=(const AreaCloser&) = delete;
    // The area to close (0: none).
    void watch(int area) { area_ = area; }
    void close();

private:
    int area_;
};

// --- USE and DBCREATE in the run-time's own argument order -----------------
// DBUSEAREA: opens `file` in the current area, or in the lowest free one
// when `newArea`; `driver` empty = the default driver; `shared` unset =
// SET EXCLUSIVE decides; `connection` is for SQL drivers.
[[nodiscard]] bool dbUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias = {},
                             std::optional<bool> shared = std::nullopt, bool readOnly = false, int connection = 0);
// DBCREATE: `structure` is an array of {name, type, width, decimals}; with
// keepOpen the new table is left open in the current area under `alias`.
[[nodiscard]] bool dbCreate(std::string_view file, const Value& structure, std::string_view driver = {},
                            bool keepOpen = false, std::string_view alias = {}, int connection = 0);

// --- The run-time's table functions over the current area ------------------
// Each works on the current area; with no table open in it they raise
// gencode::NoTable and answer the empty value.
WorkArea* currentArea();  // nullptr when not in use (no error)
bool dbGoTop();
bool dbGoBottom();
bool dbGoTo(std::int64_t recno);
bool dbSkip(std::int64_t n = 1);
bool dbAppend(bool unlockOthers = true);
bool dbDelete();
bool dbRecall();
bool dbCommit();
[[nodiscard]] bool dbRLock(std::int64_t recno = 0);  // 0 = current record, releasing others
bool dbUnlock();
[[nodiscard]] bool dbFLock();
[[nodiscard]] bool fLock();
std::int64_t recNo();
std::int64_t lastRec();
bool isEof();
bool isBof();
bool isFound();
bool isDeleted();
int fCount();
int fieldPos(std::string_view name);
std::string fieldName(int field);
Value fieldGet(int field);
bool fieldPut(int field, const Value& value);
// By name; an unknown field raises gencode::NoVar naming the field.
Value fieldGetByName(std::string_view name);
bool fieldPutByName(std::string_view name, const Value& value);
bool dbSetFilter(BlockRef block, std::string text);
bool dbClearFilter();
std::string dbFilter();
int indexOrd();
// DBSEEK: seeks in the controlling order; `softSeek` unset = SET SOFTSEEK.
// Answers FOUND().
bool dbSeek(const Value& key, std::optional<bool> softSeek = std::nullopt, bool findLast = false);
// ORDSETFOCUS / DBSETORDER: a number or a tag name; answers the previous
// order's name.
Value ordSetFocus(const Value& order);
Value dbStruct();  // array of {name, type, len, dec}
std::string aliasName(int area = 0);

}  // namespace rt
