/*
 * Implements the comparison operators over run-time values. Text goes through compareText under
 * the SET EXACT setting, while numbers, dates, timestamps and logicals go through compareScalars.
 * Any other pairing of kinds calls raiseArgError with the operator's sub-code. equals, exactEquals
 * and notEquals settle NIL first; compare and the ordering operators do not, so a NIL operand
 * there reaches the mismatch. If the error call returns, the answer is false, or 0 for compare.
 */
#include "runtime/compare.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/settings.h"

namespace rt {
namespace {

// The argument-error sub-codes the run-time gives each operator.
int subCodeOf(std::string_view op) {
    if (op == "==") return 1070;
    if (op == "=") return 1071;
    if (op == "!=" || op == "<>" || op == "#") return 1072;
    if (op == "<") return 1073;
    if (op == "<=") return 1074;
    if (op == ">") return 1075;
    if (op == ">=") return 1076;
    // Any operator not listed gets the same sub-code as "=".
    return 1071;
}

void mismatch(const Value& a, const Value& b, std::string_view op) {
    raiseArgError(subCodeOf(op), std::string(op), {a, b});
}

bool isDateLike(const Value& v) { return v.isDate() || v.isTimestamp(); }

int sign(long long x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

// Dates and timestamps: when either side is a plain date, only the days count.
int compareDateLike(const Value& a, const Value& b) {
    // A plain date on either side reduces both to day numbers, so a date equals a timestamp of the
    // same day whatever its time.
    if (a.isDate() || b.isDate()) {
        auto ja = a.isDate() ? a.date().julian : a.timestamp().julian;
        auto jb = b.isDate() ? b.date().julian : b.timestamp().julian;
        return sign(static_cast<long long>(ja) - jb);
    }
    Timestamp x = a.timestamp(), y = b.timestamp();
    return x < y ? -1 : (y < x ? 1 : 0);
}

// -1/0/1 for same-kind scalars other than text; false when not comparable.
bool compareScalars(const Value& a, const Value& b, int& out) {
    if (a.isNumber() && b.isNumber()) {
        out = compareNumbers(a.numInfo(), b.numInfo());
        return true;
    }
    if (isDateLike(a) && isDateLike(b)) {
        out = compareDateLike(a, b);
        return true;
    }
    if (a.isLogical() && b.isLogical()) {
        // false minus true is -1, so false sorts first.
        out = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
        return true;
    }
    return false;
}

}  // namespace

int compareText(std::string_view a, std::string_view b, bool forceExact) {
    std::size_t la = a.size(), lb = b.size();
    const bool exact = settings().exact;
    // With SET EXACT on, blanks are dropped from the end of the longer text only, and only down to
    // the other's length. "AB " against "AB" becomes "AB" against "AB" and answers 0.
    if (exact && !forceExact) {
        while (la > lb && a[la - 1] == ' ') --la;
        while (lb > la && b[lb - 1] == ' ') --lb;
    }
    const std::size_t common = std::min(la, lb);
    if (common > 0) {
        int r = std::memcmp(a.data(), b.data(), common);
        if (r != 0) return r < 0 ? -1 : 1;
        // With an equal common prefix, a longer left text counts as equal unless exact rules
        // apply. So "ABC" against "AB" gives 0, while "AB" against "ABC" gives -1.
        if (la != lb && (exact || forceExact || lb > la)) return la < lb ? -1 : 1;
        return 0;
    }
    if (la == lb) return 0;
    if (exact || forceExact) return la < lb ? -1 : 1;
    // Here one side is empty and exact is off: an empty right text matches anything, and an empty
    // left text is smaller than any non-empty right one.
    return lb == 0 ? 0 : -1;
}

bool equals(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return compareText(a.str(), b.str()) == 0;
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    int c = 0;
    if (compareScalars(a, b, c)) return c == 0;
    mismatch(a, b, "=");
    return false;
}

bool exactEquals(const Value& a, const Value& b) {
    // "==" on text is plain byte equality; the SET EXACT setting is never read.
    if (a.isString() && b.isString()) return a.str() == b.str();
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    if ((a.isArray() && b.isArray()) || (a.isHash() && b.isHash()) || (a.isBlock() && b.isBlock()))
        return a.identical(b);
    int c = 0;
    if (compareScalars(a, b, c)) return c == 0;
    mismatch(a, b, "==");
    return false;
}

bool notEquals(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return compareText(a.str(), b.str()) != 0;
    if (a.isNil() || b.isNil()) return !(a.isNil() && b.isNil());
    int c = 0;
    if (compareScalars(a, b, c)) return c != 0;
    mismatch(a, b, "!=");
    return false;
}

int compare(const Value& a, const Value& b, std::string_view op) {
    if (a.isString() && b.isString()) return compareText(a.str(), b.str());
    int c = 0;
    if (compareScalars(a, b, c)) return c;
    mismatch(a, b, op);
    return 0;
}

namespace {
// Ordering operators answer false (not "equal") after a kind mismatch.
template <typename Pred>
bool ordered(const Value& a, const Value& b, std::string_view op, Pred pred) {
    int c = 0;
    if (a.isString() && b.isString()) return pred(compareText(a.str(), b.str()));
    if (compareScalars(a, b, c)) return pred(c);
    mismatch(a, b, op);
    return false;
}
}  // namespace

bool lessThan(const Value& a, const Value& b) {
    return ordered(a, b, "<", [](int c) { return c < 0; });
}
bool lessEqual(const Value& a, const Value& b) {
    return ordered(a, b, "<=", [](int c) { return c <= 0; });
}
bool greaterThan(const Value& a, const Value& b) {
    return ordered(a, b, ">", [](int c) { return c > 0; });
}
bool greaterEqual(const Value& a, const Value& b) {
    return ordered(a, b, ">=", [](int c) { return c >= 0; });
}

}  // namespace rt
