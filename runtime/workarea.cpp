// The work-area manager and the run-time's table functions over the
// current area.
#include "runtime/workarea.h"

#include <algorithm>
#include <cctype>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"

namespace rt {

namespace {

// Strips only spaces and tabs from both ends; an all-blank text gives the empty string.
std::string trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Every table error from this file goes through here under the DBCMD subsystem; each caller still
// returns its failure value after it.
void raiseTable(int gen, int sub, std::string_view op, std::string desc, std::string file = {}) {
    Error e;
    e.genCode = gen;
    e.subCode = sub;
    e.subSystem = "DBCMD";
    e.operation = std::string(op);
    e.description = std::move(desc);
    e.fileName = std::move(file);
    raise(std::move(e));
}

}  // namespace

// Function-local statics: the manager is built once on first call, and the binder that lets
// expressions read fields is installed right after it, once per process, so any code reaching the
// manager has the binder in place.
WorkAreas& workAreas() {
    static WorkAreas w;
    static const bool bound = (installWorkAreaBinder(), true);
    (void)bound;
    return w;
}

// Example: "C:\data\cust.dbf" gives "CUST"; "arch.tar.gz" gives "ARCH.TAR"; the dot > 0 test keeps
// a name that starts with a dot whole, so ".env" gives ".ENV".
std::string defaultAlias(std::string_view fileName) {
    std::string name = trimmed(fileName);
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return rt::UPPER(name);
}

// areas_ has kMaxAreas + 1 slots so area numbers index it directly; slot 0 is never used.
WorkArea* WorkAreas::area(int n) const {
    if (n == 0) n = current_;
    if (n < 1 || n > kMaxAreas) return nullptr;
    return areas_[static_cast<std::size_t>(n)].get();
}

WorkArea* WorkAreas::byAlias(std::string_view alias) const {
    int n = areaOfAlias(alias);
    return n ? area(n) : nullptr;
}

// Linear scan of every area; the key is trimmed and upper-cased to match the upper-case aliases
// that use() and create() store. A blank alias answers 0.
int WorkAreas::areaOfAlias(std::string_view alias) const {
    std::string key = rt::UPPER(trimmed(alias));
    if (key.empty()) return 0;
    for (int n = 1; n <= kMaxAreas; ++n) {
        const auto& a = areas_[static_cast<std::size_t>(n)];
        if (a && a->alias() == key) return n;
    }
    return 0;
}

int WorkAreas::freeArea() const {
    for (int n = 1; n <= kMaxAreas; ++n)
        if (!areas_[static_cast<std::size_t>(n)]) return n;
    return 0;
}

std::vector<int> WorkAreas::usedAreas() const {
    std::vector<int> out;
    for (int n = 1; n <= kMaxAreas; ++n)
        if (areas_[static_cast<std::size_t>(n)]) out.push_back(n);
    return out;
}

// When every area is in use, freeArea() answers 0, so SELECT 0 fails and the current area stays.
bool WorkAreas::select(int n) {
    if (n == 0) n = freeArea();
    if (n < 1 || n > kMaxAreas) return false;
    current_ = n;
    return true;
}

// Only the first six digits reach stoi, which keeps it in int range; an out-of-range number then
// fails in select(int). "0" selects the lowest free area.
bool WorkAreas::select(std::string_view alias) {
    std::string key = trimmed(alias);
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
        return select(std::stoi(key.substr(0, 6)));
    // The run-time's single-letter area names: A..L for areas 1..12 when
    // no area carries that alias.
    int n = areaOfAlias(key);
    // Only when no area carries the letter as alias: "c" gives area 3, and "M" gives the lowest
    // free area.
    if (n == 0 && key.size() == 1) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        if (c >= 'A' && c <= 'L') n = c - 'A' + 1;
        else if (c == 'M') n = freeArea();
    }
    if (n == 0) {
        raiseTable(gencode::NoAlias, 1002, "DBSELECTAREA", "alias does not exist: " + rt::UPPER(key));
        return false;
    }
    current_ = n;
    return true;
}

// NETERR() is reset first, so it reports only this USE.
bool WorkAreas::use(OpenInfo info) {
    netErr_ = false;
    const int n = info.area > 0 ? info.area : current_;
    if (n < 1 || n > kMaxAreas) {
        raiseTable(gencode::Arg, 1003, "DBUSEAREA", "work area number out of range: " + std::to_string(n));
        return false;
    }
    // The old table is closed before the alias check, so reopening the same alias in the same area
    // does not collide with itself. The area becomes current even if a later step fails, and then
    // stays empty.
    close(n);
    current_ = n;
    const std::string driverName = info.driver.empty() ? defaultRdd() : rt::UPPER(info.driver);
    Rdd* rdd = findRdd(driverName);
    if (!rdd) {
        raiseTable(gencode::Arg, 1004, "DBUSEAREA", "table driver not registered: " + driverName, info.name);
        return false;
    }
    std::string alias = rt::UPPER(trimmed(info.alias.empty() ? defaultAlias(info.name) : info.alias));
    if (alias.empty()) {
        raiseTable(gencode::Arg, 1005, "DBUSEAREA", "no alias for the table", info.name);
        return false;
    }
    if (areaOfAlias(alias) != 0) {
        raiseTable(gencode::NoAlias, 1006, "DBUSEAREA", "alias already in use: " + alias, info.name);
        return false;
    }
    // shared is optional: left unset, SET EXCLUSIVE decides; an explicit true or false is kept.
    if (!info.shared) info.shared = !settings().exclusive;
    info.area = n;
    info.alias = alias;
    auto wa = rdd->newWorkArea();
    wa->setDriverName(driverName);
    wa->setIdentity(n, alias);
    // The area slot is filled only after a successful open, so a failed open leaves no half-open
    // area behind.
    if (!wa->open(info)) {
        netErr_ = true;
        return false;
    }
    areas_[static_cast<std::size_t>(n)] = std::move(wa);
    return true;
}

// Without keepOpen the table is created under area 0, closed again, and neither the current area
// nor any slot changes.
bool WorkAreas::create(OpenInfo info, const std::vector<FieldInfo>& fields, bool keepOpen) {
    const std::string driverName = info.driver.empty() ? defaultRdd() : rt::UPPER(info.driver);
    Rdd* rdd = findRdd(driverName);
    if (!rdd) {
        raiseTable(gencode::Arg, 1004, "DBCREATE", "table driver not registered: " + driverName, info.name);
        return false;
    }
    std::string alias = rt::UPPER(trimmed(info.alias.empty() ? defaultAlias(info.name) : info.alias));
    const int n = info.area > 0 ? info.area : current_;
    // Closing the target area first frees its alias, so recreating and reopening a table under the
    // alias it had there passes the check.
    if (keepOpen) {
        close(n);
        if (areaOfAlias(alias) != 0) {
            raiseTable(gencode::NoAlias, 1006, "DBCREATE", "alias already in use: " + alias, info.name);
            return false;
        }
    }
    if (!info.shared) info.shared = false;
    info.alias = alias;
    info.area = keepOpen ? n : 0;
    auto wa = rdd->newWorkArea();
    wa->setDriverName(driverName);
    wa->setIdentity(info.area, alias);
    if (!wa->createFields(fields) || !wa->create(info)) return false;
    if (!keepOpen) {
        wa->close();
        return true;
    }
    current_ = n;
    areas_[static_cast<std::size_t>(n)] = std::move(wa);
    return true;
}

// n == 0 means the current area; numbers out of range and unused areas are ignored.
void WorkAreas::close(int n) {
    if (n == 0) n = current_;
    if (n < 1 || n > kMaxAreas) return;
    auto& slot = areas_[static_cast<std::size_t>(n)];
    if (!slot) return;
    // Take it out first: a close that raises must not leave a half-closed
    // area behind that a retry would close again.
    auto wa = std::move(slot);
    wa->close();
}

void WorkAreas::closeAlias(std::string_view alias) {
    if (int n = areaOfAlias(alias); n > 0) close(n);
}

// After closing everything, area 1 is current again, as at start.
void WorkAreas::closeAll() {
    for (int n = 1; n <= kMaxAreas; ++n) close(n);
    current_ = 1;
}

// Areas not in use are skipped; each open area is flushed in ascending order.
void WorkAreas::commitAll() {
    for (int n = 1; n <= kMaxAreas; ++n)
        if (auto& a = areas_[static_cast<std::size_t>(n)]) a->flush();
}

void WorkAreas::unlockAll() {
    for (int n = 1; n <= kMaxAreas; ++n)
        if (auto& a = areas_[static_cast<std::size_t>(n)]) a->unlock(0);
}

// Without newArea, info.area stays 0 and use() opens in the current area.
bool dbUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias,
               std::optional<bool> shared, bool readOnly, int connection) {
    OpenInfo info;
    info.name = std::string(file);
    info.alias = std::string(alias);
    info.driver = std::string(driver);
    info.shared = shared;
    info.readOnly = readOnly;
    info.connection = connection;
    if (newArea) {
        info.area = workAreas().freeArea();
        if (info.area == 0) {
            raiseTable(gencode::Arg, 1003, "DBUSEAREA", "no free work area", info.name);
            return false;
        }
    }
    return workAreas().use(std::move(info));
}

// parseFieldList answers no list for a bad structure; the table is then not created.
bool dbCreate(std::string_view file, const Value& structure, std::string_view driver, bool keepOpen,
              std::string_view alias, int connection) {
    auto fields = parseFieldList(structure, "DBCREATE");
    if (!fields) return false;
    OpenInfo info;
    info.name = std::string(file);
    info.alias = std::string(alias);
    info.driver = std::string(driver);
    info.connection = connection;
    return workAreas().create(std::move(info), *fields, keepOpen);
}

// ---- AreaCloser ------------------------------------------------------------------
void AreaCloser::close() {
    // area_ is cleared before closing, so the destructor after an explicit close() does nothing,
    // and protect keeps a failing close from raising out of the guard.
    const int area = area_;
    area_ = 0;
    if (area > 0) (void)protect([area] { workAreas().close(area); });
}

// ---- AreaSelect ------------------------------------------------------------------
AreaSelect::AreaSelect(int area) : saved_(workAreas().current()) { ok_ = workAreas().select(area); }
// saved_ is taken before the select, so the destructor restores the previous area even when the
// alias was unknown.
AreaSelect::AreaSelect(std::string_view alias) : saved_(workAreas().current()) { ok_ = workAreas().select(alias); }
AreaSelect::~AreaSelect() { workAreas().select(saved_); }

// ---- functions over the current area -------------------------------------------
WorkArea* currentArea() { return workAreas().area(); }

namespace {

// Raises NoTable when the current area is empty and answers nullptr; each caller tests the pointer
// before using it.
WorkArea* need(std::string_view op) {
    WorkArea* wa = workAreas().area();
    if (!wa) raiseTable(gencode::NoTable, 2001, op, "work area not in use");
    return wa;
}

}  // namespace

bool dbGoTop() {
    auto* w = need("DBGOTOP");
    return w && w->goTop();
}
bool dbGoBottom() {
    auto* w = need("DBGOBOTTOM");
    return w && w->goBottom();
}
bool dbGoTo(std::int64_t recno) {
    auto* w = need("DBGOTO");
    return w && w->goTo(recno);
}
bool dbSkip(std::int64_t n) {
    auto* w = need("DBSKIP");
    return w && w->skip(n);
}
// NETERR() turns true only when an area exists and the append failed; no table leaves it false.
bool dbAppend(bool unlockOthers) {
    auto* w = need("DBAPPEND");
    workAreas().setNetErr(false);
    bool ok = w && w->append(unlockOthers);
    if (w && !ok) workAreas().setNetErr(true);
    return ok;
}
bool dbDelete() {
    auto* w = need("DBDELETE");
    return w && w->deleteRec();
}
bool dbRecall() {
    auto* w = need("DBRECALL");
    return w && w->recall();
}
bool dbCommit() {
    auto* w = need("DBCOMMIT");
    return w && w->flush();
}
// recno 0 takes an exclusive lock on the current record; any other number adds that record to the
// locks already held.
bool dbRLock(std::int64_t recno) {
    auto* w = need("DBRLOCK");
    if (!w) return false;
    if (recno == 0) return w->lock(LockMethod::Exclusive, w->recNo());
    return w->lock(LockMethod::Multiple, recno);
}
bool dbUnlock() {
    auto* w = need("DBUNLOCK");
    return w && w->unlock(0);
}
bool dbFLock() {
    auto* w = need("FLOCK");
    return w && w->lock(LockMethod::File);
}
bool fLock() { return dbFLock(); }

// The inquiry functions answer the empty value on an unused area, as the
// run-time does (RECNO() 0, EOF() true ...), without raising.
std::int64_t recNo() {
    auto* w = currentArea();
    return w ? w->recNo() : 0;
}
std::int64_t lastRec() {
    auto* w = currentArea();
    return w ? w->recCount() : 0;
}
bool isEof() {
    auto* w = currentArea();
    return w ? w->eof() : true;
}
bool isBof() {
    auto* w = currentArea();
    return w ? w->bof() : true;
}
bool isFound() {
    auto* w = currentArea();
    return w ? w->found() : false;
}
bool isDeleted() {
    auto* w = currentArea();
    return w ? w->deleted() : false;
}
int fCount() {
    auto* w = currentArea();
    return w ? w->fieldCount() : 0;
}
int fieldPos(std::string_view name) {
    auto* w = currentArea();
    return w ? w->fieldPos(name) : 0;
}
std::string fieldName(int field) {
    auto* w = currentArea();
    return w ? w->fieldName(field) : std::string();
}
std::string aliasName(int area) {
    auto* w = workAreas().area(area);
    return w ? w->alias() : std::string();
}

// A field number out of range answers nil without raising, unlike an unknown name below.
Value fieldGet(int field) {
    auto* w = need("FIELDGET");
    if (!w || field < 1 || field > w->fieldCount()) return {};
    return w->getValue(field);
}

bool fieldPut(int field, const Value& value) {
    auto* w = need("FIELDPUT");
    if (!w || field < 1 || field > w->fieldCount()) return false;
    return w->putValue(field, value);
}

Value fieldGetByName(std::string_view name) {
    auto* w = need("FIELDGET");
    if (!w) return {};
    int n = w->fieldPos(name);
    if (n == 0) {
        // The operation reported is the field name itself, upper-cased.
        raiseTable(gencode::NoVar, 1003, rt::UPPER(name), "field does not exist: " + rt::UPPER(name), w->fileName());
        return {};
    }
    return w->getValue(n);
}

bool fieldPutByName(std::string_view name, const Value& value) {
    auto* w = need("FIELDPUT");
    if (!w) return false;
    int n = w->fieldPos(name);
    if (n == 0) {
        raiseTable(gencode::NoVar, 1003, rt::UPPER(name), "field does not exist: " + rt::UPPER(name), w->fileName());
        return false;
    }
    return w->putValue(n, value);
}

// The old filter is cleared first, and the new one is set only if that succeeded.
bool dbSetFilter(BlockRef block, std::string text) {
    auto* w = need("DBSETFILTER");
    return w && w->clearFilter() && w->setFilter(FilterInfo{std::move(block), std::move(text)});
}
bool dbClearFilter() {
    auto* w = need("DBCLEARFILTER");
    return w && w->clearFilter();
}
std::string dbFilter() {
    auto* w = currentArea();
    return w ? w->filterText() : std::string();
}
int indexOrd() {
    auto* w = currentArea();
    return w ? static_cast<int>(w->orderInfo(dboi::Number).toInt()) : 0;
}

// softSeek unset takes SET SOFTSEEK; the result is FOUND() after the seek, whatever seek itself
// answered.
bool dbSeek(const Value& key, std::optional<bool> softSeek, bool findLast) {
    auto* w = need("DBSEEK");
    if (!w) return false;
    w->seek(key, softSeek.value_or(settings().softSeek), findLast);
    return w->found();
}

Value ordSetFocus(const Value& order) {
    auto* w = need("ORDSETFOCUS");
    return w ? w->orderListFocus(order) : Value();
}

// An unused area gives the value of an empty field list, without raising.
Value dbStruct() {
    auto* w = currentArea();
    return fieldListValue(w ? w->fields() : std::vector<FieldInfo>{});
}

}  // namespace rt
