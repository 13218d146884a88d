// Built-in text functions: thin adapters from run-time values to the text
// library (strfuncs.h), checking argument kinds as the run-time does.
#include "runtime/builtins_support.h"
#include "runtime/strfuncs.h"
#include "runtime/transform.h"

namespace rt::builtins {
namespace {

using Args = std::span<Value>;

// FN(text): a function of one text argument giving text.
template <typename F>
Routine textToText(std::string_view name, int subCode, F fn) {
    // Builds the routine for a one-text function. The first argument must be text, character or
    // memo, or the routine returns the run-time argument error with the given name and sub-code.
    // fn then receives the bytes as a view.
    return [name, subCode, fn](Args a) -> Value {
        const Value& t = arg(a, 0);
        if (!t.isString()) return argError(name, subCode, a);
        std::string out = fn(std::string_view(t.str()));
        // The result keeps the argument's kind, so UPPER of a memo answers a memo and UPPER of
        // character text answers character text.
        return t.isMemo() ? Value::memo(std::move(out)) : Value(std::move(out));
    };
}

// PADR/PADL/PADC(value, length, [fill]): values that are not text are shown
// as the run-time shows them.
template <typename F>
Routine pad(std::string_view name, F fn) {
    // Shared by the pad functions. The length must be a number, and it goes through textFits
    // before any text is built. When textFits answers false, the routine returns a default Value.
    return [name, fn](Args a) -> Value {
        const Value& v = arg(a, 0);
        if (!arg(a, 1).isNumber()) return argError(name, 1106, a);
        const std::int64_t len = arg(a, 1).toInt();
        if (!textFits(name, len, a)) return {};
        const Value& f = arg(a, 2);
        // Only the first byte of the fill text counts, so a fill of "xy" pads with x. A missing,
        // non-text or empty fill gives a blank.
        const char fill = f.isString() && !f.str().empty() ? f.str()[0] : ' ';
        const std::string text = v.isString() ? v.str() : padConv(v);
        return Value(fn(text, len, fill));
    };
}

}  // namespace

void registerTextBuiltins() {
    // Each name is registered with its own argument-error sub-code; TRIM and RTRIM report the same
    // one.
    safe("UPPER", textToText("UPPER", 1102, [](std::string_view s) { return UPPER(s); }));
    safe("LOWER", textToText("LOWER", 1103, [](std::string_view s) { return LOWER(s); }));
    safe("TRIM", textToText("TRIM", 1100, [](std::string_view s) { return TRIM(s); }));
    safe("RTRIM", textToText("RTRIM", 1100, [](std::string_view s) { return RTRIM(s); }));
    safe("LTRIM", textToText("LTRIM", 1101, [](std::string_view s) { return LTRIM(s); }));
    safe("ALLTRIM", textToText("ALLTRIM", 2022, [](std::string_view s) { return ALLTRIM(s); }));
    // DESCEND passes its argument on with no kind check here.
    safe("DESCEND", [](Args a) { return DESCEND(arg(a, 0)); });

    safe("SUBSTR", [](Args a) -> Value {
        const Value& t = arg(a, 0);
        // The length may be NIL as well as a number. A non-text first argument, a non-number
        // start, or any other length kind is an argument error.
        if (!t.isString() || !arg(a, 1).isNumber() || !(arg(a, 2).isNil() || arg(a, 2).isNumber()))
            return argError("SUBSTR", 1110, a);
        return Value(SUBSTR(t.str(), arg(a, 1).toInt(), intArg(a, 2, -1)));
    });
    safe("LEFT", [](Args a) -> Value {
        if (!arg(a, 0).isString() || !arg(a, 1).isNumber()) return argError("LEFT", 1124, a);
        return Value(LEFT(arg(a, 0).str(), arg(a, 1).toInt()));
    });
    safe("RIGHT", [](Args a) -> Value {
        if (!arg(a, 0).isString() || !arg(a, 1).isNumber()) return argError("RIGHT", 1124, a);
        return Value(RIGHT(arg(a, 0).str(), arg(a, 1).toInt()));
    });
    safe("PADR", pad("PADR", [](std::string_view s, std::int64_t n, char f) { return PADR(s, n, f); }));
    // PAD registers the same PADR routine under its own name, so its errors name PAD.
    safe("PAD", pad("PAD", [](std::string_view s, std::int64_t n, char f) { return PADR(s, n, f); }));
    safe("PADL", pad("PADL", [](std::string_view s, std::int64_t n, char f) { return PADL(s, n, f); }));
    safe("PADC", pad("PADC", [](std::string_view s, std::int64_t n, char f) { return PADC(s, n, f); }));

    safe("AT", [](Args a) -> Value {
        if (!arg(a, 0).isString() || !arg(a, 1).isString()) return argError("AT", 1108, a);
        return Value::integer(AT(arg(a, 0).str(), arg(a, 1).str()));
    });
    safe("RAT", [](Args a) -> Value {
        if (!arg(a, 0).isString() || !arg(a, 1).isString()) return argError("RAT", 1108, a);
        return Value::integer(RAT(arg(a, 0).str(), arg(a, 1).str()));
    });
    safe("STRTRAN", [](Args a) -> Value {
        const Value& t = arg(a, 0);
        const Value& s = arg(a, 1);
        const Value& r = arg(a, 2);
        // The replacement may be NIL, which reaches STRTRAN as an empty view.
        if (!t.isString() || !s.isString() || !(r.isNil() || r.isString())) return argError("STRTRAN", 1126, a);
        // The result can grow by the replacement for every byte of the text.
        const std::int64_t worst = static_cast<std::int64_t>(t.str().size()) *
                                   (1 + static_cast<std::int64_t>(r.isString() ? r.str().size() : 0));
        // The bound is checked only when the search text is not empty. A 10-byte text with a
        // 3-byte replacement is checked as 40.
        if (!s.str().empty() && !textFits("STRTRAN", worst, a)) return {};
        // The fourth and fifth arguments default to 1 and -1 through intArg.
        return Value(STRTRAN(t.str(), s.str(), r.isString() ? std::string_view(r.str()) : std::string_view(),
                             intArg(a, 3, 1), intArg(a, 4, -1)));
    });
    safe("REPLICATE", [](Args a) -> Value {
        if (!arg(a, 0).isString() || !arg(a, 1).isNumber()) return argError("REPLICATE", 1106, a);
        const std::int64_t times = arg(a, 1).toInt();
        const auto size = static_cast<std::int64_t>(arg(a, 0).str().size());
        // The test divides kMaxText by the size instead of multiplying times by size, so no 64-bit
        // product can overflow. When the result would pass kMaxText, for example a 4-byte text
        // repeated more than kMaxText / 4 times, textFits is given kMaxText + 1 so that it answers
        // false.
        if (times > 0 && size > 0 && times > kMaxText / size && !textFits("REPLICATE", kMaxText + 1, a)) return {};
        return Value(REPLICATE(arg(a, 0).str(), times));
    });
    safe("SPACE", [](Args a) -> Value {
        if (!arg(a, 0).isNumber()) return argError("SPACE", 1105, a);
        // The count goes through textFits before SPACE builds any text.
        if (!textFits("SPACE", arg(a, 0).toInt(), a)) return {};
        return Value(SPACE(arg(a, 0).toInt()));
    });
    safe("CHR", [](Args a) -> Value {
        if (!arg(a, 0).isNumber()) return argError("CHR", 1104, a);
        return Value(CHR(arg(a, 0).toInt()));
    });
    safe("ASC", [](Args a) -> Value {
        if (!arg(a, 0).isString()) return argError("ASC", 1107, a);
        return Value(ASC(arg(a, 0).str()));
    });
    safe("TRANSFORM", [](Args a) -> Value {
        const Value& p = arg(a, 1);
        // The picture may be NIL, which is passed as an empty view; the value itself may be of any
        // kind.
        if (!(p.isNil() || p.isString())) return argError("TRANSFORM", 1122, a);
        return Value(TRANSFORM(arg(a, 0), p.isString() ? std::string_view(p.str()) : std::string_view()));
    });
    safe("LEN", [](Args a) { return Value::integer(LEN(arg(a, 0))); });
    safe("EMPTY", [](Args a) { return Value(EMPTY(arg(a, 0))); });
    // VALTYPE's single letter is wrapped as a one-character text.
    safe("VALTYPE", [](Args a) { return Value(std::string(1, VALTYPE(arg(a, 0)))); });
}

}  // namespace rt::builtins
