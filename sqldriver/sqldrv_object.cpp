// SR_WORKAREA basics: construction, the driver's run-time error, the blank
// record and row loading, and the helpers the method table and the library
// functions use to reach the object of an area.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

// Builds the per-area SQL driver object and supplies the small pieces that other driver code
// shares. RuntimeErr rolls back the connection, logs the message and raises a driver error.
// blankRecord and loadRow fill the local and old buffers and set the record number, the deleted
// flag and the cache slot. The module helpers wrap cache slots around kCacheSize, test a slot
// against a window that may wrap, and compare space-padded strings. They also map an area number
// or an info value that carries an ObjectHandle back to the object.
int SR_WORKAREA::nCnt = 0;
std::string SR_WORKAREA::cWSID;
std::vector<std::string> SR_WORKAREA::aExclusive;

namespace {

// One shared block that always yields true. It is the default scope and filter, so a new object
// starts with no condition.
const rt::BlockRef& alwaysTrue() {
    static const rt::BlockRef b =
        rt::makeBlock([](std::span<const rt::Value>) { return rt::Value(true); }, "{|| .T. }");
    return b;
}

// The value the info call 1001 answers: an opaque block that carries the
// object, so library code can get back to it without knowing the area.
class ObjectHandle final : public rt::Block {
public:
    explicit ObjectHandle(SR_WORKAREA* o) : object(o) {}
    rt::Value eval(std::span<const rt::Value>) const override { return {}; }
    std::string text() const override { return "SR_WORKAREA"; }
    SR_WORKAREA* object;
};

}  // namespace

// aCache gets kCacheSize + 1 entries so that slots 1..kCacheSize, the range SR_FIXCACHEPOINTER
// folds into, index it directly.
SR_WORKAREA::SR_WORKAREA()
    : nFetchSize(SR_FETCHSIZE()), nCurrentFetch(SR_FETCHSIZE()), bScope(alwaysTrue()), bFilter(alwaysTrue()) {
    aCache.resize(kCacheSize + 1);
}

// An object that goes without a close must not stay in the registry of open
// areas (other areas on the table would reach it).
SR_WORKAREA::~SR_WORKAREA() {
    // This test mirrors sqlOpenArea, which registers only ISAM areas that have a connection.
    if (oSql && lISAM && nThisArea > 0 && !cFileName.empty()) _SR_UNREGISTER(*this);
}

void SR_WORKAREA::ResetStatistics() {
    nCurrentFetch = SR_FETCHSIZE();
    aInfo.skipped = 0;
    cLastMove = "OPEN";
}

// Always returns the previous date; an empty optional only reads it.
rt::Date SR_WORKAREA::SetCurrDate(std::optional<rt::Date> d) {
    rt::Date old = CurrDate;
    if (d) CurrDate = *d;
    return old;
}

std::string SR_WORKAREA::Optmizer_ns(int) const { return {}; }

// Empty unless the dialect takes LIMIT. For n = 10 the text carries the value 12.
std::string SR_WORKAREA::Optmizer_ne(int n) const {
    if (!lLimitRows) return {};
    return " LIMIT " + sqltext::strInt(n + 2, 5);
}

bool SR_WORKAREA::isPostgres() const { return oSql && oSql->nSystemID == sysid::PostgreSQL; }

// MariaDB is treated as the MySQL dialect; with no connection, both tests answer false.
bool SR_WORKAREA::isMySql() const {
    return oSql && (oSql->nSystemID == sysid::MySQL || oSql->nSystemID == sysid::MariaDB);
}

std::string SR_WORKAREA::comment(std::string_view text) const {
    // Empty unless the connection has SQL comments switched on, so callers may always append the
    // result.
    if (!oSql || !oSql->lComments) return {};
    return " /* " + std::string(text) + " */";
}

// The code text gives the error number. For code "32" with empty text, the message becomes
// SR_MSG(32) and subCode becomes 32. With an empty code, number is kDriverName, atoi gives 0, and
// subCode is 0 unless one is passed.
rt::ErrorAction SR_WORKAREA::RuntimeErr(std::string_view code, std::string_view text, int osCode, int genCode,
                                        int subCode) {
    std::string number = code.empty() ? std::string(kDriverName) : std::string(code);
    std::string message(text);
    if (message.empty() && !code.empty()) {
        int n = std::atoi(number.c_str());
        if (n > 0) message = SR_MSG(n);
    }
    if (message.empty()) message = "RunTime Error";
    // The rollback comes before the raise, so work left open on the connection is undone whatever
    // the handler decides.
    if (oSql) oSql->RollBack();
    SR_MSGLOGFILE({rt::Value(sqltext::trim(message))});
    rt::Error e = driverError(kDriverName, kDriverName, message);
    e.genCode = genCode;
    e.subCode = subCode >= 0 ? subCode : std::atoi(number.c_str());
    e.osCode = osCode;
    e.fileName = cFileName;
    return rt::raise(std::move(e));
}

bool SR_WORKAREA::rowDeleted(const rt::Array& row) const {
    // hnDeleted is a 1-based column position; 0 or out of range means rows are never deleted. A
    // value starting with 'T' or '*' counts as deleted.
    if (hnDeleted <= 0 || static_cast<std::size_t>(hnDeleted) > row.size()) return false;
    const rt::Value& v = row[static_cast<std::size_t>(hnDeleted - 1)];
    if (!v.isString() || v.str().empty()) return false;
    return v.str()[0] == 'T' || v.str()[0] == '*';
}

std::int64_t SR_WORKAREA::rowRecno(const rt::Array& row) const {
    // Without a record-number column every row reads as record 0.
    if (hnRecno <= 0 || static_cast<std::size_t>(hnRecno) > row.size()) return 0;
    return row[static_cast<std::size_t>(hnRecno - 1)].toInt();
}

void SR_WORKAREA::blankRecord() {
    aLocalBuffer = aEmptyBuffer;
    aOldBuffer = aEmptyBuffer;
    aInfo.deleted = false;
    aInfo.eof = true;
    // The blank record is the phantom row lastRec + 1 at eof. Its slot lies past the used cache:
    // kCacheSize + 1 for a table, and one past the last loaded row for a query, because aCache
    // holds slot 0 plus n rows.
    aInfo.recno = aInfo.lastRec + 1;
    aInfo.slot = lISAM ? kCacheSize + 1 : static_cast<int>(aCache.size());
}

void SR_WORKAREA::loadRow(const rt::Array& row, int slot) {
    aLocalBuffer = row;
    aOldBuffer = row;
    aInfo.slot = slot;
    // Without a record-number column the cache slot stands in as the record number.
    aInfo.recno = hnRecno > 0 ? rowRecno(row) : slot;
    aInfo.deleted = rowDeleted(row);
}

std::string SR_WORKAREA::quotedRecno() const {
    return SR_DBQUALIFY(cRecnoName, oSql ? oSql->nSystemID : sysid::PostgreSQL);
}

std::string SR_WORKAREA::WhereEqual() const {
    return " WHERE " + quotedRecno() + " = " + Quoted(rt::Value::integer(aInfo.recno), false, 15, 0);
}

std::string SR_WORKAREA::RecnoExpr() const {
    std::string list;
    // For aRecnoFilter {3, 7} the list is "3,7", giving "( <recno> IN ( 3,7 ) ) ".
    for (std::size_t i = 0; i < aRecnoFilter.size(); ++i) {
        if (i) list += ",";
        list += std::to_string(aRecnoFilter[i]);
    }
    return "( " + quotedRecno() + " IN ( " + list + " ) ) ";
}

// ---- helpers of the module ---------------------------------------------------

int SR_FIXCACHEPOINTER(int slot) {
    // Folds a slot once into 1..kCacheSize. With a kCacheSize of 100, 101 becomes 1 and 0 becomes
    // 100; slots more than one lap away are not folded.
    if (slot > kCacheSize) return slot - kCacheSize;
    if (slot <= 0) return slot + kCacheSize;
    return slot;
}

bool slotInWindow(int slot, int begin, int end) {
    // A non-positive bound means there is no window. When begin > end the window wraps: begin 90,
    // end 10 covers 90 and up plus 1..10.
    if (begin <= 0 || end <= 0) return false;
    if (begin <= end) return slot >= begin && slot <= end;
    return slot >= begin || slot <= end;
}

int ITEMCMP(std::string_view c1, std::string_view c2, std::size_t n) {
    // Both sides are cut or space-padded to n bytes before comparing. For n = 3, "AB" and "AB "
    // compare equal; the result is always -1, 0 or 1.
    std::string a(c1.substr(0, std::min(n, c1.size())));
    std::string b(c2.substr(0, std::min(n, c2.size())));
    a.resize(n, ' ');
    b.resize(n, ' ');
    int r = std::memcmp(a.data(), b.data(), n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::int64_t SR_GETCURRINSTANCEID() { return static_cast<std::int64_t>(::getpid()); }

rt::Value objectHandleValue(SR_WORKAREA* object) {
    return rt::Value(rt::BlockRef(std::make_shared<ObjectHandle>(object)));
}

SR_WORKAREA* SR_WORKAREAFROMINFO(const rt::Value& info) {
    // Any value that is not a block, or a block that is not an ObjectHandle, gives null.
    if (!info.isBlock()) return nullptr;
    auto h = std::dynamic_pointer_cast<const ObjectHandle>(info.block());
    return h ? h->object : nullptr;
}

SR_WORKAREA* SR_GETWORKAREA(int area) {
    // An area that is missing or not served by this driver gives null.
    auto* wa = dynamic_cast<SQLDRV_AREA*>(rt::workAreas().area(area));
    return wa ? wa->object() : nullptr;
}

}  // namespace rvz
