/*
 * Gives the expression operators their meaning. binary dispatches on BinOp to text joining,
 * arithmetic on numbers, dates and timestamps, the "$" substring test, or the comparisons of
 * compare.h. An operand of the wrong type raises an argument error with a sub-code from kSubCodes,
 * and a zero divisor raises a ZeroDiv error; after raising, each path returns an empty Value.
 * Integer arithmetic stays exact unless it overflows, and then it falls back to double. kSubCodes
 * and kNames are indexed by BinOp's numeric value, so both must follow the enum's order.
 */
#include "runtime/expr_ops.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/compare.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace rt::expr {
namespace {

// Argument-error sub-codes of the operators, in BinOp order.
constexpr int kSubCodes[] = {1081, 1082, 1083, 1084, 1085, 1088, 1071, 1070, 1072, 1073, 1074, 1075, 1076, 1109};
constexpr std::string_view kNames[] = {"+", "-", "*", "/", "%", "**", "=", "==", "<>", "<", "<=", ">", ">=", "$"};

Value argError(BinOp op, const Value& a, const Value& b) {
    raiseArgError(kSubCodes[static_cast<int>(op)], std::string(opName(op)), {a, b});
    return {};
}

Value zeroDivisor(int subCode, std::string_view op, const Value& a, const Value& b) {
    Error e;
    e.genCode = gencode::ZeroDiv;
    e.subCode = subCode;
    e.description = "Zero divisor";
    e.operation = std::string(op);
    e.args = {a, b};
    raise(std::move(e));
    return {};
}

// A day count or a span of days in milliseconds, saturated at the int64
// range: a number beyond it must neither be converted nor negated as it
// stands.  The date arithmetic turns the saturated value into an empty date.
std::int64_t negatedDays(std::int64_t days) {
    // Negating the int64 minimum would overflow, so it becomes the maximum instead.
    return days == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -days;
}

std::int64_t millisOfDays(double days) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    const double ms = std::round(days * kMillisPerDay);
    // NaN becomes a zero span. 2^63 is exact as a double but one past the int64 maximum, so values
    // at or above it saturate high, while -2^63 itself still converts.
    if (std::isnan(ms)) return 0;
    if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (ms < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

Value numberWithDec(double d, int dec) {
    // Infinities and NaN, for example from a huge product or a pow, are kept as plain doubles with
    // no decimals count.
    if (!std::isfinite(d)) return Value(d);
    return Value::number(d, 0, dec);
}

Value intResult(std::int64_t i, int dec) {
    Number n;
    n.isInt = true;
    n.i = i;
    n.dec = static_cast<std::int16_t>(dec);
    return Value(n);
}

int decOf(const Value& v) { return v.numInfo().dec; }

Value arithmetic(BinOp op, const Value& a, const Value& b) {
    const Number& x = a.numInfo();
    const Number& y = b.numInfo();
    const bool ints = x.isInt && y.isInt;
    std::int64_t r = 0;
    switch (op) {
        case BinOp::Add: {
            // Add and Sub keep the larger operand decimals, while Mul adds them, so a one-decimal
            // value times a two-decimal value carries three.
            const int dec = std::max(decOf(a), decOf(b));
            if (ints && !__builtin_add_overflow(x.i, y.i, &r)) return intResult(r, dec);
            return numberWithDec(x.asDouble() + y.asDouble(), dec);
        }
        case BinOp::Sub: {
            const int dec = std::max(decOf(a), decOf(b));
            if (ints && !__builtin_sub_overflow(x.i, y.i, &r)) return intResult(r, dec);
            return numberWithDec(x.asDouble() - y.asDouble(), dec);
        }
        case BinOp::Mul: {
            const int dec = decOf(a) + decOf(b);
            if (ints && !__builtin_mul_overflow(x.i, y.i, &r)) return intResult(r, dec);
            return numberWithDec(x.asDouble() * y.asDouble(), dec);
        }
        case BinOp::Div: {
            // The divisor is checked as a double before any integer division, so both 0 and 0.0
            // raise sub-code 1340.
            if (y.asDouble() == 0.0) return zeroDivisor(1340, "/", a, b);
            // An exact quotient of two integers stays an exact integer;
            // anything else carries the SET DECIMALS decimals.
            if (ints && y.i != -1 && x.i % y.i == 0) return intResult(x.i / y.i, 0);
            // A divisor of -1 skips the integer path, which avoids dividing the int64 minimum by
            // -1. So 6 / 3 gives integer 2 with no decimals, while 7 / 2 arrives here as 3.5.
            return numberWithDec(x.asDouble() / y.asDouble(), settings().decimals);
        }
        case BinOp::Mod: {
            if (y.asDouble() == 0.0) return zeroDivisor(1341, "%", a, b);
            // C++ % keeps the dividend's sign, so -7 % 3 gives -1. A -1 divisor is left out
            // because the int64 minimum % -1 overflows; any integer modulo -1 is 0.
            if (ints && y.i != -1) return intResult(x.i % y.i, 0);
            if (ints) return intResult(0, 0);
            return numberWithDec(std::fmod(x.asDouble(), y.asDouble()), std::max(decOf(a), decOf(b)));
        }
        // Power always goes through doubles, so 2 ** 3 gives 8 with the SET DECIMALS decimals.
        case BinOp::Pow: return numberWithDec(std::pow(x.asDouble(), y.asDouble()), settings().decimals);
        default: return {};
    }
}

// "-" on texts: the left operand's trailing blanks move to the end.
std::string minusConcat(const std::string& a, const std::string& b) {
    // For "ab  " - "cd", keep is 1 and cut is 2, so the result is "abcd  ". A text of only blanks
    // gives b followed by all of its blanks.
    const std::size_t keep = a.find_last_not_of(' ');
    const std::size_t cut = keep == std::string::npos ? 0 : keep + 1;
    std::string out = a.substr(0, cut);
    out += b;
    out.append(a.size() - cut, ' ');
    return out;
}

Value text(std::string s, bool memo) { return memo ? Value::memo(std::move(s)) : Value(std::move(s)); }

Value plus(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return text(a.str() + b.str(), a.isMemo() || b.isMemo());
    if (a.isNumber() && b.isNumber()) return arithmetic(BinOp::Add, a, b);
    // A number added to a date is turned into days with toInt, on either side.
    if (a.isDate() && b.isNumber()) return Value(addDays(a.date(), b.toInt()));
    if (a.isNumber() && b.isDate()) return Value(addDays(b.date(), a.toInt()));
    if (a.isTimestamp() && b.isNumber()) return Value(addMillis(a.timestamp(), millisOfDays(b.num())));
    if (a.isNumber() && b.isTimestamp()) return Value(addMillis(b.timestamp(), millisOfDays(a.num())));
    return argError(BinOp::Add, a, b);
}

Value minus(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return text(minusConcat(a.str(), b.str()), a.isMemo() || b.isMemo());
    if (a.isNumber() && b.isNumber()) return arithmetic(BinOp::Sub, a, b);
    if (a.isDate() && b.isNumber()) return Value(addDays(a.date(), negatedDays(b.toInt())));
    if (a.isDate() && b.isDate()) {
        if (a.date().empty() || b.date().empty()) return Value(0);
        return Value::integer(daysBetween(b.date(), a.date()));
    }
    if (a.isTimestamp() && b.isNumber()) return Value(addMillis(a.timestamp(), millisOfDays(-b.num())));
    if (a.isTimestamp() && b.isTimestamp()) {
        // Both timestamps become milliseconds from their Julian day and millis, and the difference
        // goes back to fractional days, so half a day apart gives 0.5.
        const auto ms = [](Timestamp t) { return static_cast<std::int64_t>(t.julian) * kMillisPerDay + t.millis; };
        return Value(static_cast<double>(ms(a.timestamp()) - ms(b.timestamp())) / kMillisPerDay);
    }
    return argError(BinOp::Sub, a, b);
}

Value contains(const Value& a, const Value& b) {
    if (!a.isString() || !b.isString()) return argError(BinOp::In, a, b);
    // An empty text is contained in nothing.
    if (a.str().empty()) return Value(false);
    // a $ b asks whether a occurs in b, so "b" $ "abc" is true.
    return Value(b.str().find(a.str()) != std::string::npos);
}

// The comparisons honour SET EXACT and raise their own argument errors
// (compare.h).
Value relation(BinOp op, const Value& a, const Value& b) {
    switch (op) {
        case BinOp::Eq: return Value(equals(a, b));
        case BinOp::ExactEq: return Value(exactEquals(a, b));
        case BinOp::Ne: return Value(notEquals(a, b));
        case BinOp::Lt: return Value(lessThan(a, b));
        case BinOp::Le: return Value(lessEqual(a, b));
        case BinOp::Gt: return Value(greaterThan(a, b));
        case BinOp::Ge: return Value(greaterEqual(a, b));
        default: return {};
    }
}

}  // namespace

std::string_view opName(BinOp op) { return kNames[static_cast<int>(op)]; }

// Mul, Div, Mod and Pow need numbers on both sides. Add and Sub also take texts, dates and
// timestamps, and In and every comparison are passed on.
Value binary(BinOp op, const Value& a, const Value& b) {
    switch (op) {
        case BinOp::Add: return plus(a, b);
        case BinOp::Sub: return minus(a, b);
        case BinOp::Mul:
        case BinOp::Div:
        case BinOp::Mod:
        case BinOp::Pow:
            if (!a.isNumber() || !b.isNumber()) return argError(op, a, b);
            return arithmetic(op, a, b);
        case BinOp::In: return contains(a, b);
        default: return relation(op, a, b);
    }
}

Value negate(const Value& a) {
    if (!a.isNumber()) {
        raiseArgError(1080, "-", {a});
        return {};
    }
    const Number& n = a.numInfo();
    // The int64 minimum cannot be negated exactly, so it goes through a double.
    if (n.isInt && n.i != std::numeric_limits<std::int64_t>::min()) return intResult(-n.i, n.dec);
    return numberWithDec(-n.asDouble(), n.dec);
}

Value logicalNot(const Value& a) {
    if (!a.isLogical()) {
        raiseArgError(1077, ".NOT.", {a});
        return {};
    }
    return Value(!a.logical());
}

// Returns the logical's value. Anything else raises sub-code 1078 for ".AND." and 1079 otherwise,
// lists the other operand first, and then yields false.
bool logicalOperand(const Value& v, std::string_view op, const Value& other) {
    if (v.isLogical()) return v.logical();
    raiseArgError(op == ".AND." ? 1078 : 1079, std::string(op), {other, v});
    return false;
}

}  // namespace rt::expr
