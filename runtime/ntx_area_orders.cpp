// The orders of the DBF driver: NTX index files attached to a DBF work area.
//
// Position in an order is the current record's own key and number: the
// next record is the first entry after (key, recno) and the previous one
// the last entry before it, each found by a fresh descent from the root.
// Nothing is kept between moves but the record itself, so a key changed by
// this area or by another process never leaves a stale cursor behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "runtime/dbf.h"
#include "runtime/dbf_area.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/ntx_key.h"
#include "runtime/workarea.h"

namespace rt::dbf {

namespace {

// Also answered as the order bag extension by orderInfo.
constexpr const char* kBagExt = ".ntx";

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only blanks are trimmed, not tabs; a string of blanks only becomes empty.
std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The index file a bag name stands for: ".ntx" added when it has no extension.
std::string bagPath(const std::string& bag) {
    std::string p = trimmed(bag);
    const auto slash = p.find_last_of('/');
    const auto dot = p.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) p += kBagExt;
    return p;
}

// The tag name of an index file: its base name without extension, upper case.
std::string tagOf(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (auto dot = base.find_last_of('.'); dot != std::string::npos) base.erase(dot);
    return upper(base);
}

// A non-logical result, such as nil from a FOR or WHILE expression, counts as false.
bool truthy(const Value& v) { return v.isLogical() && v.logical(); }

// Device and inode make two spellings of one file compare equal; when either stat fails, only
// identical strings match.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// A fault with no general code is reported as corruption; lock faults are flagged to fail()
// separately. The caller's result is fail()'s answer.
bool DbfArea::orderFault(const ntx::Fault& f, std::string_view operation) {
    return fail(f.genCode == 0 ? gencode::Corruption : f.genCode, 1050, operation, f.text, f.osCode, false,
                f.genCode == gencode::Lock);
}

// Key and FOR are evaluated with this area selected, so their field names resolve here. keyBytes
// fits the value to the file's key size and decimals and gives nullopt when its type differs from
// the order's; with no FOR every record is included.
bool DbfArea::keyOf(ntx::Order& o, std::string& key, bool& included) {
    AreaSelect here(area_);
    const Value v = o.key->eval({});
    included = !o.forCond || truthy(o.forCond->eval({}));
    const ntx::Header& h = o.file.header();
    auto bytes = ntx::keyBytes(v, o.type, h.keySize, h.keyDec);
    if (!bytes)
        return fail(gencode::DataType, 1020, "DBORDER",
                    "key of index " + o.file.path() + " gives type " + v.typeLetter() + " instead of " + o.type);
    key = std::move(*bytes);
    return true;
}

// The current position in the controlling order is this (key, recno) pair; the FOR result is not
// used here.
bool DbfArea::currentEntry(ntx::Entry& e) {
    bool included = true;
    e.recno = static_cast<std::uint32_t>(recno_);
    return keyOf(controlling(), e.key, included);
}

// For each order the key is computed twice, from the record as it is now and, by swapping in
// origRec_, as it was when read; the entry moves only when the key or its FOR membership changed.
// Example: key "A" becomes "B" on record 7 with FOR true both times, so ("A",7) is erased and
// ("B",7) inserted. An appended record has no old entry and is only inserted. A failing order does
// not stop the others.
bool DbfArea::updateKeys() {
    if (orders_.empty() || eof_) {
        origRec_ = rec_;
        appended_ = false;
        return true;
    }
    bool ok = true;
    const auto recno = static_cast<std::uint32_t>(recno_);
    for (auto& op : orders_) {
        ntx::Order& o = *op;
        std::string now, before;
        bool nowIn = false, beforeIn = false;
        if (!keyOf(o, now, nowIn)) {
            ok = false;
            continue;
        }
        if (!appended_) {
            // The second swap runs before `got` is checked, so rec_ holds the new record even when
            // the old key fails.
            rec_.swap(origRec_);
            const bool got = keyOf(o, before, beforeIn);
            rec_.swap(origRec_);
            if (!got) {
                ok = false;
                continue;
            }
            if (before == now && beforeIn == nowIn) continue;
            // When the old entry cannot be erased the new one is not inserted either.
            if (beforeIn && !o.file.erase(ntx::Entry{before, recno})) {
                ok = orderFault(o.file.fault(), "DBWRITE") && ok;
                continue;
            }
        }
        if (nowIn && !o.file.insert(ntx::Entry{now, recno})) ok = orderFault(o.file.fault(), "DBWRITE") && ok;
    }
    // The next write compares against the record as it stands after this one.
    origRec_ = rec_;
    appended_ = false;
    return ok;
}

// ---- ordered moves --------------------------------------------------------------
bool DbfArea::goToEntry(const std::optional<ntx::Entry>& e) {
    // No entry means record 0, the position past the end that sets EOF.
    if (!e) return goTo(0);
    if (!goTo(e->recno)) return false;
    return true;
}

// An empty index leaves EOF and BOF both set; otherwise the first entry is taken and records
// hidden by the filter are skipped forwards, and if none stays visible BOF is set as well.
bool DbfArea::orderedTop() {
    if (!goCold()) return false;
    std::optional<ntx::Entry> e;
    if (!controlling().file.first(e)) return orderFault(controlling().file.fault(), "DBGOTOP");
    if (!goToEntry(e)) return false;
    if (eof_) {
        bof_ = true;
        return true;
    }
    if (!skipFilter(1)) return false;
    if (eof_) bof_ = true;
    return true;
}

// The last entry, then backwards past any records hidden by the filter.
bool DbfArea::orderedBottom() {
    if (!goCold()) return false;
    std::optional<ntx::Entry> e;
    if (!controlling().file.last(e)) return orderFault(controlling().file.fault(), "DBGOBOTTOM");
    if (!goToEntry(e)) return false;
    if (eof_) return true;
    return skipFilter(-1);
}

// Each step is a fresh next() or prev() from the current (key, recno). Forward from EOF stays at
// EOF; running off the end leaves `at` empty, which goes to record 0. Backward from EOF takes the
// last entry as the first step: n = -1 lands on it without calling prev().
bool DbfArea::orderedSkip(std::int64_t n) {
    if (!goCold()) return false;
    ntx::NtxFile& f = controlling().file;
    std::optional<ntx::Entry> at;
    if (n > 0) {
        if (eof_) {
            bof_ = false;
            return true;
        }
        ntx::Entry cur;
        if (!currentEntry(cur)) return false;
        at = cur;
        for (; n > 0 && at; --n) {
            if (!f.next(*at, at)) return orderFault(f.fault(), "DBSKIP");
        }
        const bool ok = goToEntry(at);
        bof_ = false;
        return ok;
    }
    if (eof_) {
        if (!f.last(at)) return orderFault(f.fault(), "DBSKIP");
        ++n;
    } else {
        ntx::Entry cur;
        if (!currentEntry(cur)) return false;
        at = cur;
    }
    for (; n < 0 && at; ++n) {
        if (!f.prev(*at, at)) return orderFault(f.fault(), "DBSKIP");
    }
    if (!at) {
        // Walked off the top: the first entry, with BOF set.
        if (!f.first(at)) return orderFault(f.fault(), "DBSKIP");
        const bool ok = goToEntry(at);
        bof_ = true;
        return ok;
    }
    return goToEntry(at);
}

// keyBytes is called with its extra flag set for a seek key, and a hit is a prefix match on the
// stored key: wanted "SMI" matches "SMITH". A hit hidden by the filter is skipped in the seek's
// direction and then checked again by matches(). A soft seek that misses stays on the forward
// search's entry, with hidden records skipped forwards; a hard miss goes past the end.
bool DbfArea::seek(const Value& key, bool softSeek, bool findLast) {
    if (fd_ < 0) return fail(gencode::NoTable, 1010, "DBSEEK", "table is not open");
    if (!ordered()) return fail(gencode::Arg, 1201, "DBSEEK", "table " + fileName_ + " has no controlling order");
    if (!goCold()) return false;
    ntx::Order& o = controlling();
    const ntx::Header& h = o.file.header();
    auto wanted = ntx::keyBytes(key, o.type, h.keySize, h.keyDec, true);
    if (!wanted)
        return fail(
            gencode::DataType, 1020, "DBSEEK",
            std::string("seek key of type ") + key.typeLetter() + " in an index of type " + std::string(1, o.type));
    // Checks the record actually reached, since skipFilter may have left the prefix range or hit
    // EOF.
    auto matches = [&] {
        if (eof_) return false;
        ntx::Entry cur;
        return currentEntry(cur) && cur.key.compare(0, wanted->size(), *wanted) == 0;
    };
    std::optional<ntx::Entry> e;
    if (!o.file.seek(*wanted, findLast, e)) return orderFault(o.file.fault(), "DBSEEK");
    bool found = false;
    if (e && e->key.compare(0, wanted->size(), *wanted) == 0) {
        if (!goToEntry(e)) return false;
        if (!recordVisible() && !skipFilter(findLast ? -1 : 1)) return false;
        found = matches();
    }
    if (!found) {
        if (softSeek) {
            // The earlier search looked for the last match; the soft position needs the forward
            // one.
            if (findLast && !o.file.seek(*wanted, false, e)) return orderFault(o.file.fault(), "DBSEEK");
            if (!goToEntry(e)) return false;
            if (!eof_ && !skipFilter(1)) return false;
        } else if (!goTo(0)) {
            return false;
        }
    }
    bof_ = false;
    found_ = found;
    return found;
}

// ---- order lists ------------------------------------------------------------------
bool DbfArea::orderListAdd(const std::string& bag, const std::string&) {
    if (fd_ < 0) return fail(gencode::NoTable, 1010, "ORDLISTADD", "table is not open");
    if (!flushTail()) return false;
    const std::string path = bagPath(bag);
    for (const auto& o : orders_)
        if (sameFile(o->file.path(), path)) return true;
    auto order = std::make_unique<ntx::Order>();
    ntx::Fault fault;
    if (!order->file.open(path, shared_, readOnly_, fault)) return orderFault(fault, "ORDLISTADD");
    const ntx::Header& h = order->file.header();
    auto key = compileExpression(h.keyExpr, Trust::Stored);
    if (!key.ok()) {
        raise(key.error);
        return false;
    }
    order->key = key.block;
    if (!h.forExpr.empty()) {
        auto cond = compileExpression(h.forExpr, Trust::Stored);
        if (!cond.ok()) {
            raise(cond.error);
            return false;
        }
        order->forCond = cond.block;
    }
    order->tag = tagOf(path);
    {
        AreaSelect here(area_);
        // The key type is taken by evaluating the key on the current record; keyType gives 0 for a
        // type outside C, N, D and L.
        const Value v = order->key->eval({});
        order->type = ntx::keyType(v);
    }
    if (order->type == 0)
        return fail(gencode::DataType, 1020, "ORDLISTADD", "key of index " + path + " is not of type C, N, D or L");
    orders_.push_back(std::move(order));
    // The first order opened becomes the controlling one and the area goes to its top.
    if (order_ == 0) {
        order_ = 1;
        return goTop();
    }
    return true;
}

// Destroying the orders closes their files, which ignore write failures, so orderListClear flushes
// first to report them.
void DbfArea::closeOrders() {
    orders_.clear();  // each file writes what it holds as it closes
    order_ = 0;
}

bool DbfArea::orderListClear() {
    if (!goCold()) return false;
    bool ok = true;
    for (auto& o : orders_)
        if (!o->file.flush()) ok = orderFault(o->file.fault(), "ORDLISTCLEAR") && ok;
    closeOrders();
    return ok;
}

// A bag not open here is not an error. The focus is renumbered to keep pointing at the same order:
// with three orders and focus 3, deleting order 2 leaves focus 2; deleting the controlling order
// leaves natural order (0).
bool DbfArea::orderListDelete(const std::string& bag) {
    const std::string path = bagPath(bag);
    for (std::size_t i = 0; i < orders_.size(); ++i) {
        if (!sameFile(orders_[i]->file.path(), path)) continue;
        if (!goCold()) return false;
        const int n = static_cast<int>(i) + 1;
        orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(i));
        if (order_ == n) order_ = 0;
        else if (order_ > n) --order_;
        return true;
    }
    return true;
}

// Nil answers the current focus; a number must lie in 0..count; a blank string means 0; a name
// matches a tag directly or through its bag name, so "cli.ntx" finds tag "CLI". Anything else
// gives -1.
int DbfArea::orderNumber(const Value& order) {
    if (order.isNil()) return order_;
    if (order.isNumber()) {
        const auto n = order.toInt();
        return n >= 0 && n <= static_cast<std::int64_t>(orders_.size()) ? static_cast<int>(n) : -1;
    }
    if (order.isString()) {
        const std::string name = upper(trimmed(order.str()));
        if (name.empty()) return 0;
        for (std::size_t i = 0; i < orders_.size(); ++i)
            if (orders_[i]->tag == name || tagOf(bagPath(name)) == orders_[i]->tag) return static_cast<int>(i) + 1;
    }
    return -1;
}

// Answers the previous tag, empty when the area was in natural order; an order that does not
// resolve leaves the focus as it was.
Value DbfArea::orderListFocus(const Value& order) {
    const std::string previous = ordered() ? controlling().tag : std::string();
    if (!order.isNil()) {
        const int n = orderNumber(order);
        if (n >= 0 && n != order_) {
            goCold();
            order_ = n;
        }
    }
    return Value(previous);
}

// With an empty table the key is evaluated on the blank record from goTo(0), which gives type,
// size and decimals. The scope starts at record 1, at the given start record, or at the current
// record for REST, WHILE or NEXT. Entries are sorted by key, then record number, and written as a
// new file that is then opened.
bool DbfArea::buildOrder(ntx::Order& o, const std::string& path, const std::string& keyText, const std::string& forText,
                         bool unique, const OrderCondition& cond) {
    // The key type and size come from the first record (or the blank one).
    const std::int64_t count = recCount();
    if (!goTo(count > 0 ? 1 : 0)) return false;
    Value first;
    {
        AreaSelect here(area_);
        first = o.key->eval({});
    }
    o.type = ntx::keyType(first);
    std::size_t size = 0;
    int dec = 0;
    ntx::keyShape(first, size, dec);
    if (o.type == 0 || size == 0 || size > ntx::kMaxKeySize)
        return fail(gencode::DataType, 1026, "ORDCREATE",
                    "key " + keyText + " of index " + path +
                        " must give text of 1 to 256 characters, a number, a date or a logical");
    ntx::Header h = ntx::makeHeader(static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(dec), keyText, forText,
                                    unique, tagOf(path));
    o.tag = tagOf(path);
    // Record the shape before keys are computed from it.
    std::vector<ntx::Entry> entries;
    std::int64_t start = 1;
    if (cond.startRecord > 0) start = cond.startRecord;
    else if (cond.rest || cond.whileBlock || cond.next > 0) start = recno_;
    std::int64_t left = cond.next;
    AreaSelect here(area_);
    // The bounds also stop the loop at once when the starting record is 0 or past the last record.
    for (std::int64_t r = start; r >= 1 && r <= count; ++r) {
        if (!goTo(r)) return false;
        if (cond.whileBlock && !truthy(cond.whileBlock->eval({}))) break;
        if (!o.forCond || truthy(o.forCond->eval({}))) {
            const Value v = o.key->eval({});
            auto bytes = ntx::keyBytes(v, o.type, size, dec);
            if (!bytes)
                return fail(gencode::DataType, 1020, "ORDCREATE",
                            "key " + keyText + " gives type " + v.typeLetter() + " at record " + std::to_string(r));
            entries.push_back(ntx::Entry{std::move(*bytes), static_cast<std::uint32_t>(r)});
        }
        // NEXT counts every record visited, including those the FOR rejects.
        if (cond.next > 0 && --left == 0) break;
    }
    std::sort(entries.begin(), entries.end(), [](const ntx::Entry& a, const ntx::Entry& b) {
        return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    // Sorting by record number within a key leaves the lowest record number as each key's
    // survivor.
    if (unique)
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const ntx::Entry& a, const ntx::Entry& b) { return a.key == b.key; }),
                      entries.end());
    ntx::Fault fault;
    if (!ntx::NtxFile::create(path, h, entries, fault)) return orderFault(fault, "ORDCREATE");
    if (!o.file.open(path, shared_, readOnly_, fault)) return orderFault(fault, "ORDCREATE");
    return true;
}

bool DbfArea::orderCreate(const OrderCreateInfo& info) {
    if (!canWrite("ORDCREATE") || !goCold() || !flushTail()) return false;
    // The pending scope is taken and reset first, so it applies to this one create even when the
    // create fails.
    const OrderCondition cond = nextCondition_;
    nextCondition_ = OrderCondition{};
    const std::string path = bagPath(info.bag.empty() ? info.tag : info.bag);
    auto order = std::make_unique<ntx::Order>();
    order->key = info.keyBlock;
    if (!order->key) {
        auto c = compileExpression(info.keyText);
        if (!c.ok()) {
            raise(c.error);
            return false;
        }
        order->key = c.block;
    }
    order->forCond = cond.forBlock;
    if (!order->forCond && !trimmed(cond.forText).empty()) {
        auto c = compileExpression(cond.forText);
        if (!c.ok()) {
            raise(c.error);
            return false;
        }
        order->forCond = c.block;
    }
    // An open order on the same file is replaced by the new one.
    orderListDelete(path);
    if (!buildOrder(*order, path, trimmed(info.keyText), trimmed(cond.forText), info.unique, cond)) return false;
    orders_.push_back(std::move(order));
    // The new order is last in the list and becomes the controlling one.
    order_ = static_cast<int>(orders_.size());
    return goTop();
}

// The header and path are copied because close() drops the file they come from; each order is
// rebuilt over the whole table with no scope.
bool DbfArea::orderListRebuild() {
    if (!canWrite("ORDLISTREBUILD") || !goCold() || !flushTail()) return false;
    for (auto& op : orders_) {
        ntx::Order& o = *op;
        const ntx::Header h = o.file.header();
        const std::string path = o.file.path();
        o.file.close();
        if (!buildOrder(o, path, h.keyExpr, h.forExpr, h.unique, OrderCondition{})) return false;
    }
    return goTop();
}

// Order 0 and an unknown order are both rejected. The path is copied before orderListDelete
// destroys the order that holds it, and the file is unlinked only after it is closed.
bool DbfArea::orderDestroy(const Value& order) {
    const int n = orderNumber(order);
    if (n <= 0) return fail(gencode::Arg, 1201, "ORDDESTROY", "no such order");
    const std::string path = orders_[static_cast<std::size_t>(n - 1)]->file.path();
    orderListDelete(path);
    if (::unlink(path.c_str()) != 0) return fail(gencode::Write, 1011, "ORDDESTROY", "cannot remove index " + path);
    return true;
}

// The order count and bag extension need no order. With natural order or an unknown order, Number
// answers 0 and the other codes go to the base work area. KeyCount and Position call goCold()
// before reading the index.
Value DbfArea::orderInfo(int code, const Value& order, const Value& newValue) {
    if (code == dboi::OrderCount) return Value(static_cast<int>(orders_.size()));
    if (code == dboi::BagExt) return Value(std::string(kBagExt));
    const int n = orderNumber(order);
    if (n <= 0) {
        if (code == dboi::Number) return Value(n < 0 ? 0 : n);
        return WorkArea::orderInfo(code, order, newValue);
    }
    ntx::Order& o = *orders_[static_cast<std::size_t>(n - 1)];
    const ntx::Header& h = o.file.header();
    switch (code) {
        case dboi::Condition: return Value(h.forExpr);
        case dboi::Expression: return Value(h.keyExpr);
        case dboi::Name: return Value(o.tag);
        case dboi::Number: return Value(n);
        case dboi::BagName: return Value(o.file.path());
        case dboi::IsDesc: return Value(false);
        case dboi::Unique: return Value(h.unique);
        case dboi::RecNo: return Value::integer(recno_);
        case dboi::KeyCount: {
            std::int64_t count = 0;
            if (!goCold() || !o.file.count(count)) {
                orderFault(o.file.fault(), "ORDKEYCOUNT");
                return Value(0);
            }
            return Value::integer(count);
        }
        case dboi::Position: {
            if (eof_) return Value(0);
            ntx::Entry cur;
            bool included = true;
            std::int64_t pos = 0;
            cur.recno = static_cast<std::uint32_t>(recno_);
            if (!goCold() || !keyOf(o, cur.key, included)) return Value(0);
            if (!o.file.position(cur, pos)) {
                orderFault(o.file.fault(), "ORDKEYNO");
                return Value(0);
            }
            return Value::integer(pos);
        }
        case dboi::KeyValue: {
            if (eof_) return {};
            AreaSelect here(area_);
            return o.key->eval({});
        }
        default: return WorkArea::orderInfo(code, order, newValue);
    }
}

}  // namespace rt::dbf
