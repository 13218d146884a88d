/*
 * Implements the runtime's dynamic value: a variant holding nil, text, number, date, timestamp,
 * logical, shared array, shared hash or block. Its accessors give a neutral default when the value
 * holds another type. Arrays, hashes and blocks are held by shared pointer, so copies of a Value
 * share one container and identical compares them by address. Hash keeps its entries in insertion
 * order and finds keys by a linear scan, matching strings by text under its case rule and other
 * keys by identical.
 */
#include "runtime/value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace rt {
namespace {

// Adapts any callable to Block; an empty callable evaluates to NIL, and an empty text falls back
// to Block's own text.
class FunctionBlock final : public Block {
public:
    FunctionBlock(std::function<Value(std::span<const Value>)> fn, std::string text)
        : fn_(std::move(fn)), text_(std::move(text)) {}
    Value eval(std::span<const Value> args) const override { return fn_ ? fn_(args) : Value(); }
    std::string text() const override { return text_.empty() ? Block::text() : text_; }

private:
    std::function<Value(std::span<const Value>)> fn_;
    std::string text_;
};

// Fallbacks for the accessors that return references, so a wrong-type call still gets a reference
// that lives for the whole program.
const std::string kEmptyString;
const Number kZero{};
const ArrayRef kNoArray;
const HashRef kNoHash;
const BlockRef kNoBlock;
const Value kNil;

// The case-insensitive match checks lengths, then compares byte by byte through toupper, so "Abc"
// matches "aBC".
bool sameText(const std::string& a, const std::string& b, bool caseInsensitive) {
    if (!caseInsensitive) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

}  // namespace

BlockRef makeBlock(std::function<Value(std::span<const Value>)> fn, std::string text) {
    return std::make_shared<FunctionBlock>(std::move(fn), std::move(text));
}

Value Value::number(double d, int width, int dec) {
    Number n;
    n.width = static_cast<std::int16_t>(width);
    n.dec = static_cast<std::int16_t>(dec);
    // Whole numbers with no decimals are kept as integers, but only below 9e15, where a double
    // holds every integer exactly. 42.0 with dec 0 becomes integer 42, while 42.0 with dec 2, or a
    // NaN, stays a double.
    if (dec == 0 && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
        n.isInt = true;
        n.i = static_cast<std::int64_t>(d);
    } else {
        n.isInt = false;
        n.d = d;
    }
    return Value(n);
}

Value Value::integer(std::int64_t i, int width) {
    Number n;
    n.isInt = true;
    n.i = i;
    n.width = static_cast<std::int16_t>(width);
    return Value(n);
}

Value Value::array(Array items) { return Value(std::make_shared<Array>(std::move(items))); }

Value Value::hash(bool caseInsensitive) { return Value(std::make_shared<Hash>(caseInsensitive)); }

Type Value::type() const {
    // The cases follow the variant's alternative order; index 1 becomes Memo or Character by the
    // text's memo flag.
    switch (v_.index()) {
        case 0: return Type::Nil;
        case 1: return std::get<Text>(v_).memo ? Type::Memo : Type::Character;
        case 2: return Type::Numeric;
        case 3: return Type::Date;
        case 4: return Type::Timestamp;
        case 5: return Type::Logical;
        case 6: return Type::Array;
        case 7: return Type::Hash;
        default: return Type::Block;
    }
}

char Value::typeLetter() const {
    // Indexed by the numeric value of type(), so the letters must stay in the order of Type's
    // enumerators.
    static constexpr char letters[] = {'U', 'C', 'N', 'D', 'T', 'L', 'M', 'A', 'H', 'B'};
    return letters[static_cast<int>(type())];
}

const std::string& Value::str() const {
    if (auto* t = std::get_if<Text>(&v_)) return t->s;
    return kEmptyString;
}

double Value::num() const {
    if (auto* n = std::get_if<Number>(&v_)) return n->asDouble();
    return 0.0;
}

std::int64_t Value::toInt() const {
    if (auto* n = std::get_if<Number>(&v_)) {
        if (n->isInt) return n->i;
        // Example: 1e19 gives the largest int64, -1e19 the smallest, and NaN or an infinity gives
        // 0.
        if (!std::isfinite(n->d)) return 0;
        // A number beyond the integers saturates: converting it as it
        // stands would be undefined.  2^63 is exact as a double.
        constexpr double kLimit = 9223372036854775808.0;
        const double t = std::trunc(n->d);
        if (t >= kLimit) return std::numeric_limits<std::int64_t>::max();
        if (t < -kLimit) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(t);
    }
    return 0;
}

const Number& Value::numInfo() const {
    if (auto* n = std::get_if<Number>(&v_)) return *n;
    return kZero;
}

Date Value::date() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return {};
}

Timestamp Value::timestamp() const {
    if (auto* t = std::get_if<Timestamp>(&v_)) return *t;
    return {};
}

bool Value::logical() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return false;
}

const ArrayRef& Value::arr() const {
    if (auto* a = std::get_if<ArrayRef>(&v_)) return *a;
    return kNoArray;
}

const HashRef& Value::hsh() const {
    if (auto* h = std::get_if<HashRef>(&v_)) return *h;
    return kNoHash;
}

const BlockRef& Value::block() const {
    if (auto* b = std::get_if<BlockRef>(&v_)) return *b;
    return kNoBlock;
}

const Value& Value::at(std::size_t i) const {
    const ArrayRef& a = arr();
    // A value that is not an array, a null array, or an index past the end gives NIL.
    if (!a || i >= a->size()) return kNil;
    return (*a)[i];
}

std::size_t Value::size() const {
    if (auto* a = std::get_if<ArrayRef>(&v_)) return *a ? (*a)->size() : 0;
    if (auto* h = std::get_if<HashRef>(&v_)) return *h ? (*h)->size() : 0;
    if (auto* t = std::get_if<Text>(&v_)) return t->s.size();
    return 0;
}

Value Value::eval(std::span<const Value> args) const {
    const BlockRef& b = block();
    return b ? b->eval(args) : Value();
}

bool Value::identical(const Value& o) const {
    if (type() != o.type()) {
        // C and M with the same text are the same value for this purpose.
        if (!(isString() && o.isString())) return false;
    }
    // Numbers compare as integers when both are, else as doubles; arrays, hashes and blocks are
    // identical only when they share one object.
    switch (v_.index()) {
        case 0: return true;
        case 1: return str() == o.str();
        case 2: {
            const Number& a = numInfo();
            const Number& b = o.numInfo();
            if (a.isInt && b.isInt) return a.i == b.i;
            return a.asDouble() == b.asDouble();
        }
        case 3: return date() == o.date();
        case 4: return timestamp() == o.timestamp();
        case 5: return logical() == o.logical();
        case 6: return arr() == o.arr();
        case 7: return hsh() == o.hsh();
        default: return block() == o.block();
    }
}

// Returns the entry's index, or -1 when absent. A string key tested against a non-string key falls
// to identical, which rejects it.
std::ptrdiff_t Hash::find(const Value& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Value& k = entries_[i].first;
        if (key.isString() && k.isString()) {
            if (sameText(k.str(), key.str(), caseInsensitive_)) return static_cast<std::ptrdiff_t>(i);
        } else if (k.identical(key)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

Value Hash::get(const Value& key) const {
    auto i = find(key);
    return i < 0 ? Value() : entries_[static_cast<std::size_t>(i)].second;
}

bool Hash::has(const Value& key) const { return find(key) >= 0; }

// A new key is appended, keeping insertion order; an existing key keeps its place and takes the
// new value.
void Hash::set(const Value& key, Value value) {
    auto i = find(key);
    if (i < 0) entries_.emplace_back(key, std::move(value));
    else entries_[static_cast<std::size_t>(i)].second = std::move(value);
}

bool Hash::erase(const Value& key) {
    auto i = find(key);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    return true;
}

// Reuses the string's storage when the value already holds text; either way the result is
// Character, not Memo.
void Value::assignText(std::string_view s) {
    if (auto* t = std::get_if<Text>(&v_)) {
        t->s.assign(s.data(), s.size());
        t->memo = false;
        return;
    }
    v_ = Text{std::string(s), false};
}

}  // namespace rt
