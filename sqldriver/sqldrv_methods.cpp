// The run-time work area of "SQLDRV": the table of operations the table
// run-time calls, answering from the object's state where it can and
// calling one method of the object otherwise; and the driver itself with
// its registration.
#include <algorithm>
#include <cstdio>

#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqltimestamp.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

// Sub-code used when a value's kind does not match the column's.
constexpr int kTypeClashSubCode = 1020;
// Sub-code used when a value of the column's own kind is refused, for example a date and time out
// of range.
constexpr int kValueRangeSubCode = 1021;
constexpr int kRegisterFailure = 9004;

// The kind of a value for putValue: values of one kind convert into each other.
char kindOf(const rt::Value& v) {
    // Values of kind 'U' never match any kind, not even another 'U'.
    if (v.isNumber()) return 'N';
    if (v.isString()) return 'C';
    if (v.isLogical()) return 'L';
    if (v.isDate()) return 'D';
    if (v.isTimestamp()) return 'T';
    return 'U';
}

int typeCode(const rt::Value& v) { return static_cast<int>(v.type()); }

}  // namespace

std::optional<rt::Value> SR_WORKAREA::ValueForColumn(int column, const rt::Value& value, const rt::Value& stored,
                                                     std::string* clash) const {
    // column is 1-based; aFields is indexed from 0.
    const SR_COLUMN& c = aFields[static_cast<std::size_t>(column - 1)];
    if (kindOf(stored) == kindOf(value) && kindOf(value) != 'U') {
        if (value.isString() && c.type != 'M') {
            std::string t = value.str();
            // Example: into C(5), "ab" becomes "ab   " and "abcdefg" becomes "abcde"; a column of
            // length 0 keeps the text unchanged.
            if (c.len > 0) t.resize(static_cast<std::size_t>(c.len), ' ');
            return rt::Value(std::move(t));
        }
        if (value.isNumber()) {
            // The column's width and decimals; the digits the value was
            // read with stay (a DBF N(20,3) field holds more than a double).
            return rt::Value(rt::withShape(value.numInfo(), c.len, c.dec > 0 ? c.dec : 0));
        }
        // A timestamp bound for any column type other than 'T' skips this check and is returned as
        // it is.
        if (value.isTimestamp() && c.type == 'T') {
            // Never written as another value: refused with the reason.
            if (std::string why = sqltimestamp::refusal(value.timestamp(), c.len == 4); !why.empty()) {
                if (clash) *clash = "column " + c.name + ": " + why;
                return std::nullopt;
            }
        }
        // Dates, logicals and other matching kinds are returned unchanged.
        return value;
    }
    // A memo column takes a value of any kind.
    if (c.type == 'M') return value;
    if (clash) {
        // Example message: "data type origin: 3 - data type target 5", where the numbers are the
        // two values' type codes.
        char text[96];
        std::snprintf(text, sizeof text, "data type origin: %i - data type target %i", typeCode(value),
                      typeCode(stored));
        *clash = text;
    }
    return std::nullopt;
}

SQLDRV_AREA::SQLDRV_AREA() = default;
SQLDRV_AREA::~SQLDRV_AREA() = default;

// Copies the object's cursor flags into the run-time's copies; it is called after every object
// move so that the base class's skip logic sees them.
void SQLDRV_AREA::syncFlags() {
    if (!object_) return;
    bof_ = object_->aInfo.bof;
    eof_ = object_->aInfo.eof;
    found_ = object_->aInfo.found;
    order_ = object_->aInfo.order;
}

void SQLDRV_AREA::settle() {
    // The flag is set at open (lGoTopOnFirstInteract) or by a scope change; the first status query
    // or move performs the deferred go top once.
    if (goTopPending && object_) {
        goTopPending = false;
        goTop();
    }
}

// A write the database refuses is raised as the driver's error.
void SQLDRV_AREA::writePending() {
    // The result is ignored because a refused write reaches the caller as a raised error.
    if (object_ && object_->aInfo.hot) (void)object_->WriteBuffer(object_->aInfo.appending, object_->aLocalBuffer);
}

// ---- status ----------------------------------------------------------------------

bool SQLDRV_AREA::bof() {
    settle();
    return object_ ? object_->aInfo.bof : true;
}

bool SQLDRV_AREA::eof() {
    settle();
    if (!object_) return true;
    // A new record that is being filled in counts as a real record even though the object stands
    // at its end.
    if (object_->aInfo.appending && object_->aInfo.hot) return false;
    return object_->aInfo.eof;
}

bool SQLDRV_AREA::found() {
    settle();
    return object_ ? object_->aInfo.found : false;
}

// ---- moves -----------------------------------------------------------------------

bool SQLDRV_AREA::goBottom() {
    if (!object_) return false;
    goTopPending = false;
    justDeleted = false;
    writePending();
    SR_WORKAREA& o = *object_;
    // When the last record number is known, the area goes to it directly instead of asking the
    // server for the bottom.
    if (o.aInfo.lastRecno != 0) o.sqlGoTo(o.aInfo.lastRecno);
    else o.sqlGoBottom();
    syncFlags();
    // The walk backward passes over records hidden by the filter or by SET DELETED.
    bool ok = skipFilter(-1);
    syncFlags();
    return ok;
}

bool SQLDRV_AREA::goTo(std::int64_t recno) {
    if (!object_) return false;
    goTopPending = false;
    justDeleted = false;
    writePending();
    // It always returns true; whether the record exists shows only in the EOF and BOF flags.
    object_->sqlGoTo(recno);
    syncFlags();
    return true;
}

bool SQLDRV_AREA::goToId(const rt::Value& id) {
    if (id.isNumber()) return goTo(id.toInt());
    return fail(rt::gencode::DataType, kTypeClashSubCode, "DBGOTO", "record id must be a number");
}

bool SQLDRV_AREA::goTop() {
    if (!object_) return false;
    goTopPending = false;
    justDeleted = false;
    writePending();
    SR_WORKAREA& o = *object_;
    // The cached first record number is used only for an ISAM table.
    if (o.aInfo.firstRecno != 0 && o.lISAM) o.sqlGoTo(o.aInfo.firstRecno);
    else o.sqlGoTop();
    syncFlags();
    bool ok = skipFilter(1);
    syncFlags();
    return ok;
}

bool SQLDRV_AREA::seek(const rt::Value& key, bool softSeek, bool findLast) {
    if (!object_) return false;
    goTopPending = false;
    justDeleted = false;
    writePending();
    object_->sqlSeek(key, softSeek, findLast);
    syncFlags();
    // A seek that found a record may land on a hidden one; it moves on in the seek's direction
    // (backward for findLast).
    if ((filter_.active() || rt::settings().deleted) && !object_->aInfo.eof) {
        skipFilter(findLast ? -1 : 1);
        syncFlags();
    }
    return true;
}

bool SQLDRV_AREA::skip(std::int64_t n) {
    if (!object_) return false;
    settle();
    // The delete marker passes only to a forward skip, whose page read uses it; any other move
    // drops it.
    justDeleted = justDeleted && n > 0;
    // The base skip calls skipRaw and skipFilter; its final BOF and EOF are copied back, and found
    // is always cleared.
    bool ok = rt::WorkArea::skip(n);
    object_->aInfo.bof = bof_;
    object_->aInfo.eof = eof_;
    object_->aInfo.found = found_ = false;
    justDeleted = false;
    return ok;
}

bool SQLDRV_AREA::skipFilter(std::int64_t n) {
    if (!object_) return false;
    // The flags are refreshed first so the base class starts from the object's current position.
    syncFlags();
    bool ok = rt::WorkArea::skipFilter(n);
    // Walking off the top ends on the first visible record with BOF set.
    if (n < 0 && bof_) object_->SetBOF(true);
    object_->aInfo.eof = eof_;
    syncFlags();
    return ok;
}

bool SQLDRV_AREA::skipRaw(std::int64_t n) {
    if (!object_) return false;
    SR_WORKAREA& o = *object_;
    if (!o.lISAM) {
        // Without ISAM the whole result is held in the cache, so moving means picking a slot.
        // Example: from slot 3 with n = -5 the target is -2, which loads slot 1 and sets BOF.
        o.Stabilize();
        const std::int64_t target = o.aInfo.slot + n;
        const std::int64_t last = static_cast<std::int64_t>(o.aCache.size()) - 1;
        if (target > last) {
            o.aInfo.bof = false;
            o.GetBuffer(true);
        } else if (target < 1) {
            o.GetBuffer(false, 1);
            o.aInfo.bof = true;
        } else {
            o.GetBuffer(false, static_cast<int>(target));
            o.aInfo.bof = o.aInfo.eof = false;
            o.Normalize(n < 0 ? -1 : 1);
        }
        syncFlags();
        return true;
    }
    // Stepping back from a state where both BOF and EOF are set goes to the bottom record.
    if (n == -1 && o.aInfo.bof && o.aInfo.eof) {
        bool ok = goBottom();
        return ok;
    }
    if (n == 0 || (o.aInfo.bof && o.aInfo.eof)) {
        syncFlags();
        return true;
    }
    // The total number of rows skipped is accumulated in skipped.
    o.aInfo.skipped += n;
    const int step = n > 0 ? 1 : -1;
    // Returns the next slot in the direction of the step, but only if both it and `from` lie
    // inside the cached window, `from` is not the window's edge on that side, and the row is not
    // empty; otherwise 0, which forces a page read.
    auto usable = [&](int from) -> int {
        if (from < 1 || from > kCacheSize) return 0;
        if (!slotInWindow(from, o.aInfo.windowBegin, o.aInfo.windowEnd)) return 0;
        const int s = SR_FIXCACHEPOINTER(from + step);
        if (!slotInWindow(s, o.aInfo.windowBegin, o.aInfo.windowEnd)) return 0;
        if (step > 0 && from == o.aInfo.windowEnd) return 0;
        if (step < 0 && from == o.aInfo.windowBegin) return 0;
        return o.aCache[static_cast<std::size_t>(s)].empty() ? 0 : s;
    };
    // The step is taken one row at a time, |n| times, and stops early at either end.
    for (std::int64_t left = n > 0 ? n : -n; left > 0; --left) {
        if (step > 0) {
            if (o.aInfo.eof) break;
            // At the known last record, a forward step goes straight to the blank record without
            // reading.
            if (o.aInfo.lastRecno != 0 && o.aInfo.recno == o.aInfo.lastRecno) {
                o.blankRecord();
                break;
            }
            int s = usable(o.aInfo.slot);
            if (!s) {
                // A page read forward (1) or backward (2) refills the window, and the step is
                // tried once more.
                o.ReadPage(1, justDeleted);
                s = usable(o.aInfo.slot);
            }
            if (!s) {
                o.blankRecord();
                break;
            }
            o.loadRow(o.aCache[static_cast<std::size_t>(s)], s);
            o.aInfo.bof = false;
        } else {
            if (o.aInfo.eof) {
                // From the blank record back onto the last record.
                if (o.aInfo.lastRecno != 0) o.sqlGoTo(o.aInfo.lastRecno);
                else o.sqlGoBottom();
                continue;
            }
            // At the known first record, a backward step sets BOF and stays on the record.
            if (o.aInfo.firstRecno != 0 && o.aInfo.recno == o.aInfo.firstRecno) {
                o.aInfo.bof = true;
                break;
            }
            int s = usable(o.aInfo.slot);
            if (!s) {
                o.ReadPage(2, justDeleted);
                s = usable(o.aInfo.slot);
            }
            if (!s) {
                o.aInfo.bof = true;
                break;
            }
            o.loadRow(o.aCache[static_cast<std::size_t>(s)], s);
            o.aInfo.eof = false;
        }
    }
    justDeleted = false;
    syncFlags();
    return true;
}

// ---- records and fields ---------------------------------------------------------------

bool SQLDRV_AREA::append(bool) {
    if (!object_) return false;
    settle();
    // Row locks of a new record are dropped from the list before the pending write.
    object_->aLocked.clear();
    writePending();
    object_->aInfo.hot = object_->aInfo.appending = true;
    // Record 0 is the blank record; appending plus hot make the next write an insert.
    object_->sqlGoTo(0);
    syncFlags();
    return true;
}

bool SQLDRV_AREA::createFields(const std::vector<rt::FieldInfo>& fields) {
    // Kept for create(), which passes the list to sqlCreate.
    createFields_ = fields;
    return rt::WorkArea::createFields(fields);
}

bool SQLDRV_AREA::deleteRec() {
    if (!object_) return false;
    settle();
    writePending();
    const bool ok = object_->sqlDeleteRec();
    // A refused delete leaves the row in place: the next page read must not
    // step over it.
    if (ok) justDeleted = true;
    syncFlags();
    return ok;
}

bool SQLDRV_AREA::deleted() {
    settle();
    return object_ ? object_->aInfo.deleted : false;
}

bool SQLDRV_AREA::flush() { return object_ ? object_->sqlFlush() : true; }

rt::Value SQLDRV_AREA::getValue(int field) {
    if (!object_) return {};
    settle();
    // Field numbers are 1-based into fieldMap; an out-of-range one raises an error and returns
    // NIL.
    if (field < 1 || field > static_cast<int>(fieldMap.size())) {
        fail(rt::gencode::Arg, 1009, "FIELDGET", "field number out of range: " + std::to_string(field));
        return {};
    }
    SR_WORKAREA& o = *object_;
    const int column = fieldMap[static_cast<std::size_t>(field - 1)];
    const std::size_t i = static_cast<std::size_t>(column - 1);
    // The first read of a field marks its column in aSelectList.
    if (!fieldTouched[static_cast<std::size_t>(field - 1)]) {
        fieldTouched[static_cast<std::size_t>(field - 1)] = true;
        if (i < o.aSelectList.size()) o.aSelectList[i] = 1;
    }
    if (i >= o.aLocalBuffer.size()) return {};
    // A NIL buffer slot is fetched through the object instead of being returned as NIL.
    if (o.aLocalBuffer[i].isNil()) return o.sqlGetValue(column);
    const rt::Value& v = o.aLocalBuffer[i];
    if (v.isArray()) return rt::Value::array(*v.arr());
    return v;
}

bool SQLDRV_AREA::goCold() {
    // A deleted record's buffer is never written, even when it is hot.
    if (object_ && object_->aInfo.hot && !object_->aInfo.deleted)
        return object_->WriteBuffer(object_->aInfo.appending, object_->aLocalBuffer);
    return true;
}

bool SQLDRV_AREA::putValue(int field, const rt::Value& value) {
    if (!object_) return false;
    if (readOnly_ || !object_->lISAM)
        return fail(rt::gencode::ReadOnly, 1025, "FIELDPUT", "the table is open read-only: " + fileName_);
    // The stored value supplies the kind to match and marks the field as read; a bad field number
    // has already raised its error there.
    rt::Value stored = getValue(field);
    if (field < 1 || field > static_cast<int>(fieldMap.size())) return false;
    SR_WORKAREA& o = *object_;
    const int column = fieldMap[static_cast<std::size_t>(field - 1)];
    std::string clash;
    std::optional<rt::Value> v = o.ValueForColumn(column, value, stored, &clash);
    if (!v) {
        // A value of the column's kind refused is one the column cannot
        // hold (a date and time out of its range), not a type clash.
        const bool ownKind = kindOf(value) == kindOf(stored);
        rt::Error e;
        e.genCode = ownKind ? rt::gencode::DataWidth : rt::gencode::DataType;
        e.subCode = ownKind ? kValueRangeSubCode : kTypeClashSubCode;
        e.subSystem = kDriverName;
        e.operation = kDriverName;
        e.description = clash;
        e.fileName = fileName_;
        rt::raise(std::move(e));
        return false;
    }
    o.aLocalBuffer[static_cast<std::size_t>(column - 1)] = std::move(*v);
    // Hot makes the next move, goCold or append write the buffer.
    o.aInfo.hot = true;
    return true;
}

bool SQLDRV_AREA::recall() {
    if (!object_) return false;
    settle();
    const bool ok = object_->sqlRecall();
    syncFlags();
    return ok;
}

std::int64_t SQLDRV_AREA::recCount() {
    if (!object_) return 0;
    // A record being appended counts before it is written.
    return object_->aInfo.lastRec + (object_->aInfo.appending && object_->aInfo.hot ? 1 : 0);
}

std::int64_t SQLDRV_AREA::recNo() {
    settle();
    return object_ ? object_->aInfo.recno : 0;
}

rt::Value SQLDRV_AREA::recId() {
    settle();
    // An area that is not open reports record id 0.
    return rt::Value::integer(object_ && object_->lOpened ? object_->aInfo.recno : 0);
}

// ---- table life -------------------------------------------------------------------------

bool SQLDRV_AREA::declareFields() {
    SR_WORKAREA& o = *object_;
    fields_.clear();
    fieldMap.clear();
    // Each field of aIniFields becomes a run-time field, and fieldMap keeps its column position;
    // the types outside the list below cannot be shown, so the open fails.
    for (const SR_INIFIELD& f : o.aIniFields) {
        rt::FieldInfo fi;
        fi.name = f.name;
        fi.len = f.len;
        fi.dec = f.dec;
        switch (f.type) {
            case 'C':
            case 'D':
            case 'L':
            case 'M':
            case 'N':
            case 'T':
            case 'V': fi.type = f.type; break;
            default:
                return fail(
                    rt::gencode::DataType, kTypeClashSubCode, "DBUSEAREA",
                    "column " + f.name + " has a type the table run-time cannot show: " + std::string(1, f.type));
        }
        fields_.push_back(fi);
        fieldMap.push_back(f.column);
    }
    fieldTouched.assign(fieldMap.size(), false);
    return true;
}

bool SQLDRV_AREA::open(const rt::OpenInfo& info) {
    fileName_ = info.name;
    if (alias_.empty()) alias_ = sqltext::upper(info.alias.empty() ? rt::defaultAlias(info.name) : info.alias);
    // Without an explicit choice, the area opens shared unless SET EXCLUSIVE is on.
    shared_ = info.shared.value_or(!rt::settings().exclusive);
    readOnly_ = info.readOnly;
    tableCodePage = areaCodePage = info.codePage;
    object_ = std::make_unique<SR_WORKAREA>();
    object_->area = this;
    object_->sqlOpenArea(info.name, area_, shared_, readOnly_, alias_, info.connection);
    // A failed open leaves no object, so every other method returns its "no table" answer.
    if (!object_->lOpened) {
        object_.reset();
        return false;
    }
    goTopPending = object_->lGoTopOnFirstInteract;
    if (!declareFields()) {
        object_->sqlClose();
        object_.reset();
        return false;
    }
    // With auto-open on, the order becomes the one sqlOpenAllIndexes returns.
    if (rt::settings().autoOpen && object_->lISAM) object_->aInfo.order = object_->sqlOpenAllIndexes();
    syncFlags();
    return true;
}

bool SQLDRV_AREA::create(const rt::OpenInfo& info) {
    fileName_ = info.name;
    // A created table is opened exclusive unless shared is asked for.
    shared_ = info.shared.value_or(false);
    object_ = std::make_unique<SR_WORKAREA>();
    object_->area = this;
    {
        // The table goes to the database of the connection asked for, as an
        // open on that connection would find it, not to the active one; the
        // active connection is given back even when creating fails.
        struct ActiveConnection {
            int saved = SR_GETACTIVECONNECTION();
            bool switched = false;
            explicit ActiveConnection(int wanted) {
                // The switch happens only to an existing connection that differs from the active
                // one.
                if (wanted > 0 && wanted != saved && SR_GETCNN(wanted)) {
                    SR_SETACTIVECONNECTION(wanted);
                    switched = true;
                }
            }
            ~ActiveConnection() {
                if (switched && saved > 0) SR_SETACTIVECONNECTION(saved);
            }
        } guard(info.connection);
        // The field list stored by createFields() describes the new table.
        object_->sqlCreate(rt::fieldListValue(createFields_), info.name, alias_, area_);
    }
    if (!object_->lOpened) {
        object_.reset();
        return false;
    }
    // The new table is empty: the area stands at its top, at both ends,
    // where a go top would put it, without asking the server.
    goTopPending = false;
    if (!declareFields()) {
        // Closing also closes the object that sqlCreate opened.
        close();
        return false;
    }
    syncFlags();
    return true;
}

bool SQLDRV_AREA::close() {
    bool ok = true;
    if (object_) {
        // The object closes its table before the base class closes; the object is released
        // whatever the base returns.
        object_->sqlClose();
        ok = rt::WorkArea::close();
        object_.reset();
    }
    return ok;
}

rt::Value SQLDRV_AREA::info(int code, const rt::Value& newValue) {
    if (!object_) return rt::WorkArea::info(code, newValue);
    SR_WORKAREA& o = *object_;
    switch (code) {
        case 1:
        // Numbered codes without a named constant are answered with fixed values.
        case 2: return rt::Value(false);
        case 3: return rt::Value(0);
        case 4: return rt::Value(rt::Date{sqltext::julian(2003, 12, 31)});
        case rt::dbi::RecSize: return rt::Value(o.sqlRecSize());
        case rt::dbi::LockList: return rt::WorkArea::info(code, newValue);
        case 9:
        case 37: return rt::Value(std::string());
        case rt::dbi::FullPath: return rt::Value(fileName_);
        case rt::dbi::IsFileLocked: return rt::Value(o.lTableLocked);
        case 23:
        case 38:
        case 39: return rt::Value(0);
        case rt::dbi::Bof: return rt::Value(bof());
        case rt::dbi::Eof: return rt::Value(eof());
        case rt::dbi::Shared: return rt::Value(shared_);
        case 101: return rt::Value(o.oSql ? o.oSql->nSystemID : 0);
        case 102: return rt::Value(o.oSql ? o.oSql->cMgmntVers : std::string());
        case rt::dbi::ReadOnly: return rt::Value(readOnly_);
        case 1001: return objectHandleValue(&o);
        case 1002: {
            rt::Value old(areaCodePage);
            // The code page is swapped only for a string; the old value is always returned.
            if (newValue.isString()) areaCodePage = newValue.str();
            return old;
        }
        case 1030: return rt::Value(15);
        case rt::dbi::DbFilter:
        case rt::dbi::Found:
        case rt::dbi::FieldCount:
        case rt::dbi::LockCount:
        case rt::dbi::Alias: return rt::WorkArea::info(code, newValue);
        // Unknown codes return NIL.
        default: return {};  // other codes succeed without a value
    }
}

bool SQLDRV_AREA::newArea() {
    rt::WorkArea::newArea();
    fieldMap.clear();
    fieldTouched.clear();
    return true;
}

bool SQLDRV_AREA::pack() {
    if (!object_) return false;
    object_->sqlPack();
    // After a pack, the result is that of going to the top.
    return goTop();
}

bool SQLDRV_AREA::zap() {
    if (!object_) return false;
    rt::Value r = object_->sqlZap();
    object_->aInfo.hot = object_->aInfo.appending = false;
    syncFlags();
    // The zap fails only when sqlZap returns the logical false; any other result counts as
    // success.
    return !(r.isLogical() && !r.logical());
}

bool SQLDRV_AREA::forceRel() {
    // Only the deferred go top is carried out.
    settle();
    return true;
}

// ---- orders ------------------------------------------------------------------------------

bool SQLDRV_AREA::orderListAdd(const std::string& bag, const std::string& tag) {
    if (!object_) return false;
    const int n = object_->sqlOrderListAdd(bag, tag);
    // A result of 0 means the order was not added; any other value is the new current order.
    if (n == 0) return false;
    order_ = n;
    return true;
}

bool SQLDRV_AREA::orderListClear() {
    if (!object_ || !object_->sqlOrderListClear()) return false;
    order_ = 0;
    return true;
}

rt::Value SQLDRV_AREA::orderListFocus(const rt::Value& order) {
    if (!object_) return rt::Value(std::string());
    SR_WORKAREA& o = *object_;
    std::string name;
    // The previous tag name is returned; the focus changes only when an order is given.
    if (o.aInfo.order > 0 && o.aInfo.order <= static_cast<int>(o.aIndex.size()))
        name = o.aIndex[static_cast<std::size_t>(o.aInfo.order - 1)].tag;
    if (!order.isNil()) order_ = o.sqlOrderListFocus(order);
    return rt::Value(name);
}

bool SQLDRV_AREA::orderCondition(const rt::OrderCondition& cond) {
    if (object_) object_->sqlOrderCondition(cond);
    return rt::WorkArea::orderCondition(cond);
}

bool SQLDRV_AREA::orderCreate(const rt::OrderCreateInfo& order) {
    if (!object_) return false;
    const int n = object_->sqlOrderCreate(order.bag, order.keyText, order.tag);
    // order_ also takes 0 when the create fails.
    order_ = n;
    return n != 0;
}

bool SQLDRV_AREA::orderDestroy(const rt::Value& order) {
    if (!object_) return false;
    object_->sqlOrderDestroy(order);
    return true;
}

rt::Value SQLDRV_AREA::orderInfo(int code, const rt::Value& order, const rt::Value& newValue) {
    if (!object_) return rt::WorkArea::orderInfo(code, order, newValue);
    SR_WORKAREA& o = *object_;
    int n = o.aInfo.order;
    // A number selects the order directly; a non-empty name is looked up; otherwise the current
    // order is used. An out-of-range number leaves no entry, so name, expression and so on come
    // back empty.
    if (order.isNumber()) n = static_cast<int>(order.toInt());
    else if (order.isString() && !order.str().empty()) n = o.sqlOrderListNum(order);
    const SR_ORDER* entry =
        n > 0 && n <= static_cast<int>(o.aIndex.size()) ? &o.aIndex[static_cast<std::size_t>(n - 1)] : nullptr;
    switch (code) {
        case rt::dboi::Number: return rt::Value(n);
        case rt::dboi::OrderCount: return rt::Value(static_cast<int>(o.aIndex.size()));
        case rt::dboi::Name: return rt::Value(entry ? entry->tag : std::string());
        case rt::dboi::Expression: return rt::Value(entry ? entry->keyExpr : std::string());
        case rt::dboi::Condition: return rt::Value(entry ? entry->forSql : std::string());
        case rt::dboi::BagName: return rt::Value(entry ? entry->indexName : std::string());
        case rt::dboi::IsDesc: return rt::Value(entry ? entry->descending : false);
        case rt::dboi::KeyCount: return rt::Value::integer(o.sqlKeyCount());
        case rt::dboi::RecNo: return rt::Value::integer(o.aInfo.recno);
        case rt::dboi::ScopeTop:
        case rt::dboi::ScopeBottom: {
            const int type = code == rt::dboi::ScopeTop ? 0 : 1;
            // The old scope comes from the base class; a NIL new value only reads it.
            rt::Value old = rt::WorkArea::scopeInfo(type);
            if (!newValue.isNil()) setScope(type, newValue);
            return old;
        }
        case rt::dboi::ScopeTopClear:
        case rt::dboi::ScopeBottomClear: {
            const int type = code == rt::dboi::ScopeTopClear ? 0 : 1;
            rt::Value old = rt::WorkArea::scopeInfo(type);
            // An empty string clears the scope on both sides through setScope.
            setScope(type, rt::Value(std::string()));
            return old;
        }
        default: return rt::WorkArea::orderInfo(code, order, newValue);
    }
}

// ---- filters and scopes ---------------------------------------------------------------------

bool SQLDRV_AREA::clearFilter() {
    // The object's SQL filter is cleared only if it was set.
    if (sqlFilterActive && object_) object_->sqlClearFilter();
    sqlFilterActive = false;
    return rt::WorkArea::clearFilter();
}

std::string SQLDRV_AREA::filterText() {
    if (sqlFilterActive && object_) return object_->sqlFilterText();
    return rt::WorkArea::filterText();
}

bool SQLDRV_AREA::setFilter(const rt::FilterInfo& filter) {
    clearFilter();
    // A result of 0 means the filter became SQL; otherwise the run-time evaluates it record by
    // record.
    if (object_ && object_->sqlSetFilter(filter.text) == 0) {
        sqlFilterActive = true;
        return true;
    }
    return rt::WorkArea::setFilter(filter);
}

bool SQLDRV_AREA::setScope(int type, const rt::Value& value) {
    if (!object_) return false;
    rt::WorkArea::setScope(type, value);
    // The base class always keeps the scope; a non-zero answer from the object, with the
    // goTopOnScope switch on, defers a go top.
    if (object_->sqlSetScope(type, value) != 0 && driverSwitches().goTopOnScope) goTopPending = true;
    return true;
}

rt::Value SQLDRV_AREA::scopeInfo(int type) { return rt::WorkArea::scopeInfo(type); }

bool SQLDRV_AREA::skipScope(std::int64_t n) {
    bool ok = rt::WorkArea::skipScope(n);
    // The found flag of the scoped skip is passed back to the object.
    if (object_) object_->aInfo.found = found_;
    return ok;
}

// ---- locks --------------------------------------------------------------------------------------

bool SQLDRV_AREA::lock(rt::LockMethod method, std::int64_t recno) {
    if (!object_) return false;
    SR_WORKAREA& o = *object_;
    // An exclusive open needs no record locks, so every lock succeeds.
    if (!shared_) return true;
    settle();
    // A new record being appended, or the blank record at the end, is no
    // row of the table: locking it succeeds at once.  A file lock, or a lock
    // of a record named by number, has to be taken wherever the area stands
    // (a freshly opened area is at the end until its first move).
    const bool currentRecord = method != rt::LockMethod::File && (recno == 0 || recno == o.aInfo.recno);
    if (currentRecord && (o.aInfo.appending || o.aInfo.eof)) return true;
    switch (method) {
        // A record number of 0 means the current record.
        case rt::LockMethod::Exclusive: return o.sqlLock(1, recno ? recno : o.aInfo.recno);
        case rt::LockMethod::Multiple: return o.sqlLock(2, recno ? recno : o.aInfo.recno);
        case rt::LockMethod::File: return o.sqlLock(3);
    }
    return false;
}

bool SQLDRV_AREA::unlock(std::int64_t recno) { return object_ ? object_->sqlUnLock(recno) : true; }

std::vector<std::int64_t> SQLDRV_AREA::lockList() const {
    // Returned by value, so the caller holds a copy of the locked record numbers.
    return object_ ? object_->aLocked : std::vector<std::int64_t>{};
}

bool SQLDRV_AREA::fileLocked() const { return object_ && object_->lTableLocked; }

// ---- the driver -----------------------------------------------------------------------------------

namespace {

class SqlDrvRdd final : public rt::Rdd {
public:
    std::string name() const override { return kDriverName; }
    std::unique_ptr<rt::WorkArea> newWorkArea() override { return std::make_unique<SQLDRV_AREA>(); }
    void exit() override { SR_END(); }
    bool drop(const std::string& name, int connection) override {
        // drop and exists use a temporary work area that holds only the connection; it fails when
        // there is no such connection.
        SR_WORKAREA o;
        o.oSql = SR_GETCONNECTION(connection);
        return o.oSql && o.sqlDrop(name);
    }
    bool exists(const std::string& name, int connection) override {
        SR_WORKAREA o;
        o.oSql = SR_GETCONNECTION(connection);
        return o.oSql && o.sqlExists(name);
    }
    rt::Value rddInfo(int code, const rt::Value& newValue, int connection) override {
        switch (code) {
            case 7:
            case 8:
            case 9: return rt::Value(std::string());
            case 21:
            case 29:
            case 30:
            case 31: return rt::Value(true);
            default: return rt::Rdd::rddInfo(code, newValue, connection);
        }
    }
};

}  // namespace

bool SQLDRV_REGISTER() {
    // Registering a second time does nothing and succeeds.
    if (rt::findRdd(kDriverName)) return true;
    if (!rt::registerRdd(kDriverName, [] { return std::make_unique<SqlDrvRdd>(); })) {
        rt::Error e;
        e.genCode = kRegisterFailure;
        e.subSystem = kDriverName;
        e.operation = "SQLDRV_REGISTER";
        e.description = "Could not register the table driver " + std::string(kDriverName);
        e.severity = 3;
        rt::raise(std::move(e));
        return false;
    }
    // Driver start-up and the quit hook follow only the first successful registration.
    SR_INIT();
    // However the process ends (the menu left, the ordered shut-down, an
    // unattended run done), the driver learns it is shutting down.
    rt::addQuitHook(SQLDRV_SHUTDOWN);
    return true;
}

void SQLDRV() { SQLDRV_REGISTER(); }

bool openSqlTableQuietly(const std::string& table, std::string_view alias, bool shared) {
    SQLDRV_REGISTER();
    rt::OpenInfo info;
    info.name = table;
    info.alias = std::string(alias);
    info.shared = shared;
    info.driver = kDriverName;
    info.area = rt::workAreas().freeArea();
    bool opened = false;
    // Errors raised while opening are caught; the caller sees only false.
    rt::protect([&] { opened = rt::workAreas().use(info); });
    return opened;
}

namespace {

// Callable by name for code that must not depend on this unit (the start-up
// registers the driver through the routine when it is linked in).
const bool kRoutinesRegistered = [] {
    // Runs during static initialisation, so the routines can be called by name as soon as the unit
    // is loaded.
    rt::registerRoutine("SQLDRV_REGISTER", [](std::span<rt::Value>) { return rt::Value(SQLDRV_REGISTER()); });
    rt::registerRoutine("SQLDRV", [](std::span<rt::Value>) {
        SQLDRV();
        return rt::Value();
    });
    return true;
}();

}  // namespace

}  // namespace rvz
