// The inherited behaviour every driver gets for the operations it leaves
// out: navigation built from skipRaw plus the filter and SET DELETED tests,
// the run-time filter, locate and dbEval, info answers, relations kept as a
// list, and "operation not supported" where nothing sensible exists.
#include <algorithm>

#include "runtime/error.h"
#include "runtime/rdd.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rt {

namespace {

// The inherited WorkArea behaviour that drivers fall back on. Navigation is built from the
// driver's skipRaw, goTop and goTo, with skipFilter applying the run-time filter and SET DELETED
// through recordVisible. locate and evalBlock walk records with skip(1), so they see only visible
// records. Info answers are read from the protected fields, relations are only stored in
// relations_, and operations with no sensible default go through unsupported, which raises through
// fail. A helper counts a block's result as true only when it is a logical true, so nil or any
// other type means false.
bool truthy(const Value& v) { return v.isLogical() && v.logical(); }

}  // namespace

// The alias is stored upper-cased, so info(dbi::Alias) answers the upper-case form whatever case
// the manager passed.
void WorkArea::setIdentity(int area, std::string alias) {
    area_ = area;
    alias_ = rt::UPPER(alias);
}

// The subsystem falls back to "RDD" when no driver name was set. The function answers false after
// raise returns, so callers can write `return fail(...)` to report the failure value.
bool WorkArea::fail(int genCode, int subCode, std::string_view operation, std::string description, int osCode,
                    bool canDefault, bool canRetry) {
    Error e;
    e.genCode = genCode;
    e.subCode = subCode;
    e.osCode = osCode;
    e.subSystem = driver_.empty() ? "RDD" : driver_;
    e.operation = std::string(operation);
    e.description = std::move(description);
    e.fileName = fileName_;
    e.canDefault = canDefault;
    e.canRetry = canRetry;
    raise(std::move(e));
    return false;
}

// Argument error, sub-code 1100, with the driver's name in the description.
bool WorkArea::unsupported(std::string_view operation) {
    return fail(gencode::Arg, 1100, operation, "operation not supported by driver " + driver_);
}

// ---- status ------------------------------------------------------------------
bool WorkArea::bof() { return bof_; }
bool WorkArea::eof() { return eof_; }
bool WorkArea::found() { return found_; }

// ---- moves ---------------------------------------------------------------------
bool WorkArea::goToId(const Value& id) {
    // A non-numeric id raises data-type error 1020 and the move answers false without moving.
    if (id.isNumber()) return goTo(id.toInt());
    return fail(gencode::DataType, 1020, "DBGOTO", "record id must be a number");
}

bool WorkArea::seek(const Value&, bool, bool) { return unsupported("DBSEEK"); }

// The EOF phantom counts as visible, which is what ends the skipFilter loop at end of file. The
// deleted mark is read only while SET DELETED is on. The filter runs with this area selected, so
// field references in the block resolve here.
bool WorkArea::recordVisible() {
    if (eof_) return true;
    if (settings().deleted && deleted()) return false;
    if (filter_.active()) {
        AreaSelect here(area_);
        return truthy(filter_.block->eval({}));
    }
    return true;
}

// With no filter and SET DELETED off nothing can be hidden, so the function returns at once. A
// zero n walks forward. For example, records 1 and 2 are deleted and skip(-1) starts on 3: the raw
// steps reach 2, then 1, then BOF. goTop then lands back on 3, and bof_ is set again afterwards
// because goTop would clear it.
bool WorkArea::skipFilter(std::int64_t n) {
    if (!filter_.active() && !settings().deleted) return true;
    const std::int64_t dir = n < 0 ? -1 : 1;
    while (!bof_ && !eof_ && !recordVisible()) {
        if (!skipRaw(dir)) return false;
    }
    if (dir < 0 && bof_) {
        // Walked off the top: the first visible record, with BOF set.
        if (!goTop()) return false;
        bof_ = true;
    }
    return true;
}

// found_ is cleared on every path, including a failed step. A step count of 0 calls skipRaw(0),
// which re-reads the current position. Each single step is a raw move followed by skipFilter in
// the same direction. For example, skip(3) that reaches EOF on its second step stops after two
// steps.
bool WorkArea::skip(std::int64_t n) {
    bool ok = true;
    if (n == 0) {
        ok = skipRaw(0);
    } else if (n > 0) {
        while (n-- > 0 && ok) {
            ok = skipRaw(1) && skipFilter(1);
            if (eof_) break;
        }
    } else {
        while (n++ < 0 && ok) {
            ok = skipRaw(-1) && skipFilter(-1);
            if (bof_) break;
        }
    }
    found_ = false;
    return ok;
}

// ---- records and fields ---------------------------------------------------
bool WorkArea::addField(const FieldInfo& field) {
    fields_.push_back(field);
    return true;
}

// The field list is cleared first, so each call replaces the earlier list. Each field goes through
// addField, so a driver's override sees every field. The first refusal stops the loop and leaves
// the fields already added in place.
bool WorkArea::createFields(const std::vector<FieldInfo>& fields) {
    fields_.clear();
    for (const auto& f : fields)
        if (!addField(f)) return false;
    return true;
}

int WorkArea::fieldCount() const { return static_cast<int>(fields_.size()); }

Value WorkArea::fieldDisplay(int field) { return getValue(field); }

// A field number outside 1..fieldCount, or a code other than 1-4, answers nil.
Value WorkArea::fieldInfo(int field, int code) const {
    if (field < 1 || field > fieldCount()) return {};
    const FieldInfo& f = fields_[static_cast<std::size_t>(field - 1)];
    switch (code) {
        case 1: return Value(f.name);
        case 2: return Value(std::string(1, f.type));
        case 3: return Value(f.len);
        case 4: return Value(f.dec);
        default: return {};
    }
}

std::string WorkArea::fieldName(int field) const {
    if (field < 1 || field > fieldCount()) return {};
    return fields_[static_cast<std::size_t>(field - 1)].name;
}

// The name is upper-cased and trailing spaces are dropped, but leading spaces are kept. For
// example, "cust  " is matched as "CUST". The scan returns the first match, so a name used twice
// finds its first field.
int WorkArea::fieldPos(std::string_view name) const {
    std::string key = rt::UPPER(name);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == key) return static_cast<int>(i) + 1;
    return 0;
}

// Only the record buffer is written here; any sync to disk is up to the driver's override.
bool WorkArea::flush() { return goCold(); }
std::string WorkArea::getRec() { return {}; }

// The length of the value as text; a field whose value is not a string counts 0.
std::int64_t WorkArea::getVarLen(int field) {
    Value v = getValue(field);
    return static_cast<std::int64_t>(v.isString() ? v.str().size() : 0);
}

bool WorkArea::goCold() { return true; }
bool WorkArea::goHot() { return true; }
bool WorkArea::putRec(std::string_view) { return unsupported("PUTREC"); }

// A non-numeric id means the current record. The deleted mark is answered only for the current
// record and is nil for others. A record counts as locked when the file lock is held or the record
// is in lockList. Any other code, including RecSize and Updated, answers nil.
Value WorkArea::recInfo(const Value& recId, int code) {
    const std::int64_t rec = recId.isNumber() ? recId.toInt() : recNo();
    switch (code) {
        case dbri::Deleted:
            if (rec == recNo()) return Value(deleted());
            return {};
        case dbri::Locked: {
            auto locks = lockList();
            return Value(fileLocked() || std::find(locks.begin(), locks.end(), rec) != locks.end());
        }
        case dbri::RecNo: return Value::integer(rec);
        default: return {};
    }
}

Value WorkArea::recId() { return Value::integer(recNo()); }
bool WorkArea::setFieldExtent(int count) {
    // Negative counts reserve nothing.
    fields_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    return true;
}

// ---- table life ------------------------------------------------------------------
bool WorkArea::close() {
    // The pending record is written before the locks are released. Only the result of goCold
    // decides the answer; the results of unlock, clearFilter and clearRel are not checked.
    bool ok = goCold();
    unlock(0);
    clearFilter();
    clearRel();
    return ok;
}

// newValue is ignored, so no setting changes here. Codes that are not listed, such as IsDbf or
// RecSize, answer nil.
Value WorkArea::info(int code, const Value&) {
    switch (code) {
        case dbi::LockList: {
            Array a;
            for (auto r : lockList()) a.push_back(Value::integer(r));
            return Value::array(std::move(a));
        }
        case dbi::FullPath: return Value(fileName_);
        case dbi::IsFileLocked: return Value(fileLocked());
        case dbi::ChildCount: return Value(static_cast<int>(relations_.size()));
        case dbi::Bof: return Value(bof());
        case dbi::Eof: return Value(eof());
        case dbi::DbFilter: return Value(filterText());
        case dbi::Found: return Value(found());
        case dbi::FieldCount: return Value(fieldCount());
        case dbi::LockCount: return Value(static_cast<int>(lockList().size()));
        case dbi::Alias: return Value(alias_);
        case dbi::Shared: return Value(shared_);
        case dbi::ReadOnly: return Value(readOnly_);
        default: return {};
    }
}

// identity, fileName_, shared_, readOnly_, the pending locate and nextCondition_ are left as they
// were; only locateSet_ is cleared.
bool WorkArea::newArea() {
    bof_ = eof_ = true;
    found_ = false;
    order_ = 0;
    fields_.clear();
    filter_ = {};
    scopeTop_ = scopeBottom_ = Value();
    relations_.clear();
    locateSet_ = false;
    return true;
}

bool WorkArea::evalBlock(const BlockRef& block, const ScopeWalk& walk) {
    if (!block) return false;
    AreaSelect here(area_);
    // A single record number evaluates the block at most once, for that record alone, when it is
    // not the phantom and passes the FOR test.
    if (walk.record > 0) {
        if (!goTo(walk.record)) return false;
        if (!eof_ && (!walk.forBlock || truthy(walk.forBlock->eval({})))) block->eval({});
        return true;
    }
    // The walk starts from the top only when no REST, WHILE or NEXT was given; otherwise it starts
    // at the current record.
    if (!walk.rest && !walk.whileBlock && walk.next == 0 && !goTop()) return false;
    std::int64_t left = walk.next;
    while (!eof_) {
        if (walk.whileBlock && !truthy(walk.whileBlock->eval({}))) break;
        if (!walk.forBlock || truthy(walk.forBlock->eval({}))) block->eval({});
        // NEXT counts records visited, not records the block ran on. For example, next = 3 visits
        // at most three records even when FOR matches none of them.
        if (walk.next > 0 && --left == 0) break;
        if (!skip(1)) return false;
    }
    return true;
}

bool WorkArea::pack() { return unsupported("PACK"); }
bool WorkArea::zap() { return unsupported("ZAP"); }

// ---- relations: kept as a list; nothing in this program makes a child
// follow its parent, so moves never touch the children.
bool WorkArea::childEnd(int) { return true; }
bool WorkArea::childStart(int) { return true; }
bool WorkArea::childSync(int) { return true; }
bool WorkArea::syncChildren() { return true; }
bool WorkArea::clearRel() {
    relations_.clear();
    return true;
}
bool WorkArea::forceRel() { return true; }
// Relations are numbered from 1; a number out of range answers 0.
int WorkArea::relArea(int n) const {
    if (n < 1 || n > static_cast<int>(relations_.size())) return 0;
    return relations_[static_cast<std::size_t>(n - 1)].childArea;
}
bool WorkArea::relEval(const Relation&) { return true; }
std::string WorkArea::relText(int n) const {
    if (n < 1 || n > static_cast<int>(relations_.size())) return {};
    return relations_[static_cast<std::size_t>(n - 1)].text;
}
bool WorkArea::setRel(const Relation& rel) {
    relations_.push_back(rel);
    return true;
}

// ---- orders: a driver without orders has natural order only ---------------
bool WorkArea::orderListAdd(const std::string&, const std::string&) { return unsupported("ORDLISTADD"); }
bool WorkArea::orderListClear() {
    order_ = 0;
    return true;
}
bool WorkArea::orderListDelete(const std::string&) { return true; }
// The number 0 or a blank name selects natural order. Any other order raises the unsupported error
// and changes nothing. The answer is always the empty name, because the base has no named orders.
Value WorkArea::orderListFocus(const Value& order) {
    if (!order.isNil()) {
        const bool natural = (order.isNumber() && order.toInt() == 0) ||
                             (order.isString() && order.str().find_first_not_of(' ') == std::string::npos);
        if (!natural) unsupported("ORDSETFOCUS");
        else order_ = 0;
    }
    return Value(std::string());
}
bool WorkArea::orderListRebuild() { return true; }
bool WorkArea::orderCondition(const OrderCondition& cond) {
    nextCondition_ = cond;
    return true;
}
bool WorkArea::orderCreate(const OrderCreateInfo&) { return unsupported("ORDCREATE"); }
bool WorkArea::orderDestroy(const Value&) { return unsupported("ORDDESTROY"); }
// KeyCount is recCount(), the physical record count, without filter or deleted tests.
Value WorkArea::orderInfo(int code, const Value&, const Value&) {
    switch (code) {
        case dboi::Number: return Value(order_);
        case dboi::OrderCount: return Value(0);
        case dboi::Name:
        case dboi::Expression:
        case dboi::Condition:
        case dboi::BagName: return Value(std::string());
        case dboi::KeyCount: return Value::integer(recCount());
        case dboi::ScopeTop: return scopeTop_;
        case dboi::ScopeBottom: return scopeBottom_;
        default: return {};
    }
}

// ---- filters, scopes, locate ---------------------------------------------------
bool WorkArea::clearFilter() {
    filter_ = {};
    return true;
}
bool WorkArea::clearLocate() {
    locate_ = {};
    locateSet_ = false;
    return true;
}
bool WorkArea::clearScope() {
    scopeTop_ = scopeBottom_ = Value();
    return true;
}
std::int64_t WorkArea::countScope(const Value&) { return 0; }
std::string WorkArea::filterText() { return filter_.text; }
// Every type other than 0 reads the bottom scope, and setScope below writes it the same way.
Value WorkArea::scopeInfo(int type) { return type == 0 ? scopeTop_ : scopeBottom_; }
bool WorkArea::setFilter(const FilterInfo& filter) {
    filter_ = filter;
    return true;
}
bool WorkArea::setLocate(const ScopeWalk& walk) {
    locate_ = walk;
    locateSet_ = true;
    return true;
}
bool WorkArea::setScope(int type, const Value& value) {
    (type == 0 ? scopeTop_ : scopeBottom_) = value;
    return true;
}
bool WorkArea::skipScope(std::int64_t n) { return skip(n); }

// found_ is cleared first. When no setLocate has been made, the function answers true without
// moving. CONTINUE first steps past the current record. A record number tests only that record.
// Without REST the search starts at the top.
bool WorkArea::locate(bool continuing) {
    found_ = false;
    if (!locateSet_) return true;
    AreaSelect here(area_);
    if (continuing) {
        if (!skip(1)) return false;
    } else if (locate_.record > 0) {
        if (!goTo(locate_.record)) return false;
        found_ = !eof_ && (!locate_.forBlock || truthy(locate_.forBlock->eval({})));
        return true;
    } else if (!locate_.rest && !goTop()) {
        return false;
    }
    // NEXT counts records visited. For example, next = 2 starting on record 5 tests records 5 and
    // 6 only.
    std::int64_t left = locate_.next;
    while (!eof_) {
        if (locate_.whileBlock && !truthy(locate_.whileBlock->eval({}))) break;
        if (!locate_.forBlock || truthy(locate_.forBlock->eval({}))) {
            found_ = true;
            return true;
        }
        if (locate_.next > 0 && --left == 0) break;
        if (!skip(1)) return false;
    }
    // When WHILE or NEXT ended the search without a match, the goTo moves to the phantom record
    // after the last one, so EOF() is true as well as FOUND() being false.
    if (!eof_ && !found_) goTo(recCount() + 1);  // not found: end of file, as the run-time does
    return true;
}

// ---- locks ----------------------------------------------------------------------------
bool WorkArea::rawLock(RawLock, std::int64_t) { return unsupported("RAWLOCK"); }
// Every request is granted and nothing is recorded, so lockList stays empty.
bool WorkArea::lock(LockMethod, std::int64_t) { return true; }
bool WorkArea::unlock(std::int64_t) { return true; }

// ---- field lists ----------------------------------------------------------------
std::optional<std::vector<FieldInfo>> parseFieldList(const Value& list, std::string_view operation) {
    // The helper raises argument error 1001 and answers nullopt. Rows are numbered from 1, and row
    // 0 stands for the list itself.
    auto bad = [&](std::size_t row, const std::string& why) -> std::optional<std::vector<FieldInfo>> {
        Error e;
        e.genCode = gencode::Arg;
        e.subCode = 1001;
        e.operation = std::string(operation);
        e.description = "field list row " + std::to_string(row) + ": " + why;
        raise(std::move(e));
        return std::nullopt;
    };
    if (!list.isArray()) return bad(0, "the field list must be an array");
    std::vector<FieldInfo> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value& row = list.at(i);
        if (!row.isArray() || row.size() < 2) return bad(i + 1, "expected {name, type, width, decimals}");
        if (!row.at(0).isString() || !row.at(1).isString()) return bad(i + 1, "name and type must be text");
        FieldInfo f;
        f.name = rt::UPPER(row.at(0).str());
        // When a name is all spaces, find_first_not_of gives npos and the erase clears the whole
        // string, so the empty check below rejects it.
        f.name.erase(0, f.name.find_first_not_of(' '));
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        std::string t = rt::UPPER(row.at(1).str());
        // Only leading spaces are removed from the type, and only its first letter is kept. For
        // example, " numeric" becomes 'N'.
        t.erase(0, t.find_first_not_of(' '));
        if (f.name.empty() || t.empty()) return bad(i + 1, "empty name or type");
        f.type = t[0];
        // A missing or nil width or decimals keeps 0, so {"name","character",10} gives NAME, 'C',
        // 10, 0. Numbers are narrowed to int; duplicate names are not checked.
        if (row.size() > 2 && !row.at(2).isNil()) {
            if (!row.at(2).isNumber()) return bad(i + 1, "width must be a number");
            f.len = static_cast<int>(row.at(2).toInt());
        }
        if (row.size() > 3 && !row.at(3).isNil()) {
            if (!row.at(3).isNumber()) return bad(i + 1, "decimals must be a number");
            f.dec = static_cast<int>(row.at(3).toInt());
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Each row holds four elements in the order parseFieldList reads them, so its output parses back
// to the same fields.
Value fieldListValue(const std::vector<FieldInfo>& fields) {
    Array rows;
    for (const auto& f : fields)
        rows.push_back(arr({Value(f.name), Value(std::string(1, f.type)), Value(f.len), Value(f.dec)}));
    return Value::array(std::move(rows));
}

// ---- driver-wide defaults -------------------------------------------------------
bool Rdd::drop(const std::string&, int) { return false; }
bool Rdd::exists(const std::string&, int) { return false; }
bool Rdd::rename(const std::string&, const std::string&, int) { return false; }
Value Rdd::rddInfo(int, const Value&, int) { return {}; }

}  // namespace rt
