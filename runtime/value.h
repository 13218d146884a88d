#pragma once
// The run-time value: what every routine of the program passes around.
//
// Kinds (type letters as VALTYPE reports them):
//   U nil, C character, N numeric, D date, T timestamp, L logical,
//   M memo (text that came from / goes to a memo field), A array,
//   H hash, B code block.
//
// Text is single-byte (the database code page) and is never converted on
// its way to the database or to DBF files; std::string holds it as bytes.
// Numerics remember whether they are exact integers (64-bit, so record
// numbers and numeric(15,0) keys stay exact), plus the width and decimals
// that STR() and field writes use.  Arrays and hashes are shared by
// reference, as the run-time's arrays are: copying a Value that holds an
// array copies the reference, not the elements.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rt {

class Value;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;

enum class Type : std::uint8_t {
    Nil,        // U
    Character,  // C
    Numeric,    // N
    Date,       // D
    Timestamp,  // T
    Logical,    // L
    Memo,       // M
    Array,      // A
    Hash,       // H
    Block,      // B
};

// Date as a Julian day number; 0 is the empty date.
struct Date {
    std::int32_t julian = 0;
    bool empty() const { return julian == 0; }
    friend auto operator<=>(const Date&, const Date&) = default;
};

// Timestamp as Julian day plus milliseconds since midnight; day 0 is empty.
struct Timestamp {
    std::int32_t julian = 0;
    std::int32_t millis = 0;
    bool empty() const { return julian == 0 && millis == 0; }
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A number. `isInt` numbers are exact in `i`; others live in `d`.
// `width` and `dec` are the display width and decimals the value carries
// (0 width = not set: STR() then uses the run-time default of 10).
//
// The `ex...` members keep the exact digits of a number read from decimal
// text that a double cannot hold (more than 15 significant digits: a DBF
// N(20,3) field, a numeric column): (exHi * 2^64 + exLo) * 10^-exScale,
// negative when exNeg; exScale -1 = none.  The text of the number for a
// field, an SQL literal or STR() is made from them while `d` is still the
// double nearest to them, so a value copied without arithmetic keeps every
// digit; arithmetic makes new numbers without them (runtime/decimal.h).
struct Number {
    double d = 0.0;
    std::int64_t i = 0;
    bool isInt = true;
    bool exNeg = false;
    std::int16_t width = 0;
    std::int16_t dec = 0;
    std::int16_t exScale = -1;  // up to 255: the decimals a DBF field may declare
    std::uint64_t exHi = 0;
    std::uint64_t exLo = 0;
    double asDouble() const { return isInt ? static_cast<double>(i) : d; }
};

// Insertion-ordered hash; keys are compared exactly (text keys byte-exact,
// optionally case-insensitive when `caseInsensitive` is set at creation).
class Hash;
using HashRef = std::shared_ptr<Hash>;

// A code block: a compiled expression or a C++ callable.  `text` keeps the
// source form ("{|x| x+1}") when it came from text, for error reports.
class Block {
public:
    virtual ~Block() = default;
    virtual Value eval(std::span<const Value> args) const = 0;
    virtual std::string text() const { return "{||...}"; }
};
using BlockRef = std::shared_ptr<const Block>;

// Wraps any C++ callable as a code block.
BlockRef makeBlock(std::function<Value(std::span<const Value>)> fn, std::string text = {});

class Value {
public:
    Value() = default;  // nil
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int n) : v_(Number{.d = 0.0, .i = n, .isInt = true}) {}
    Value(long n) : v_(Number{.d = 0.0, .i = static_cast<std::int64_t>(n), .isInt = true}) {}
    Value(long long n) : v_(Number{.d = 0.0, .i = static_cast<std::int64_t>(n), .isInt = true}) {}
    Value(double d) : v_(Number{.d = d, .i = 0, .isInt = false}) {}
    Value(Number n) : v_(n) {}
    Value(const char* s) : v_(Text{std::string(s), false}) {}
    Value(std::string s) : v_(Text{std::move(s), false}) {}
    Value(std::string_view s) : v_(Text{std::string(s), false}) {}
    Value(Date d) : v_(d) {}
    Value(Timestamp t) : v_(t) {}
    Value(ArrayRef a) : v_(std::move(a)) {}
    Value(HashRef h) : v_(std::move(h)) {}
    Value(BlockRef b) : v_(std::move(b)) {}

    static Value memo(std::string s) {
        Value v;
        v.v_ = Text{std::move(s), true};
        return v;
    }
    // Becomes the character text `s`, in the room its text had when it held
    // one (a value read row after row allocates once).
    void assignText(std::string_view s);
    // A number with explicit width and decimals (as a field of N(w,d) reads).
    static Value number(double d, int width, int dec);
    static Value integer(std::int64_t i, int width = 0);
    static Value array(Array items = {});
    static Value hash(bool caseInsensitive = false);

    Type type() const;
    // The one-letter type as VALTYPE reports it: U C N D T L M A H B.
    char typeLetter() const;

    bool isNil() const { return type() == Type::Nil; }
    bool isString() const { return std::holds_alternative<Text>(v_); }  // C or M
    bool isMemo() const { return isString() && std::get<Text>(v_).memo; }
    bool isNumber() const { return std::holds_alternative<Number>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isTimestamp() const { return std::holds_alternative<Timestamp>(v_); }
    bool isLogical() const { return std::holds_alternative<bool>(v_); }
    bool isArray() const { return std::holds_alternative<ArrayRef>(v_); }
    bool isHash() const { return std::holds_alternative<HashRef>(v_); }
    bool isBlock() const { return std::holds_alternative<BlockRef>(v_); }

    // Accessors; a wrong kind gives the kind's empty value (never throws),
    // so callers that checked the kind pay nothing and others stay safe.
    const std::string& str() const;
    double num() const;
    std::int64_t toInt() const;  // truncates toward zero; saturates beyond the int64 range
    const Number& numInfo() const;
    Date date() const;
    Timestamp timestamp() const;
    bool logical() const;
    const ArrayRef& arr() const;
    const HashRef& hsh() const;
    const BlockRef& block() const;

    // Array convenience: element i (0-based); nil when out of range.
    const Value& at(std::size_t i) const;
    std::size_t size() const;  // array length, hash count, text length; else 0

    // Evaluates a code block with the given arguments; nil for other kinds.
    Value eval(std::span<const Value> args = {}) const;

    // Strict equality of kind and content (arrays/hashes/blocks by identity,
    // numbers by value regardless of width).  For the run-time's "=" and
    // "==" operators use rt::equals() in compare.h.
    bool identical(const Value& other) const;

private:
    struct Text {
        std::string s;
        bool memo = false;
    };
    std::variant<std::monostate, Text, Number, Date, Timestamp, bool, ArrayRef, HashRef, BlockRef> v_;
};

class Hash {
public:
    explicit Hash(bool caseInsensitive = false) : caseInsensitive_(caseInsensitive) {}
    // Returns nil when the key is absent.
    Value get(const Value& key) const;
    bool has(const Value& key) const;
    void set(const Value& key, Value value);
    bool erase(const Value& key);
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::pair<Value, Value>>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    std::ptrdiff_t find(const Value& key) const;
    bool caseInsensitive_;
    std::vector<std::pair<Value, Value>> entries_;
};

// Shorthand to build arrays in code: rt::arr({"a", 1, true}).
inline Value arr(std::initializer_list<Value> items) { return Value::array(Array(items)); }

}  // namespace rt
