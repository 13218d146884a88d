/*
 * Turns run-time values into a versioned little-endian byte stream and back, and wraps those bytes
 * as a marked, length-prefixed hex text that can be stored in a text column. write recurses
 * through arrays and hashes with a depth counter. Reader walks the same layout with a cursor and
 * checks every length against the bytes that remain. SR_SERIALIZE1 puts the mark and the hex
 * length in front of RT_SERIALIZE's bytes. SR_TRYDESERIALIZE checks the mark, the length and the
 * hex before it hands the decoded bytes to RT_DESERIALIZE. SR_TEXTCOLUMNVALUE is the read side for
 * column values, and the serializedString switch governs it.
 */
#include "sqldriver/sqlserial.h"

#include <cstdint>
#include <cstring>

#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

// Binary layout of RT_SERIALIZE (all integers little-endian):
//
//   stream  := 0x01 value                     (format version 1)
//   value   := tag payload
//   'U'     nil (also what a code block becomes)
//   'C' len:u32 bytes                         character
//   'M' len:u32 bytes                         memo
//   'I' i:i64 width:i16 dec:i16               exact integer
//   'F' d:f64 (IEEE bits) width:i16 dec:i16   other numbers
//   'D' julian:i32                            date (0 = empty)
//   'T' julian:i32 millis:i32                 timestamp
//   'L' b:u8                                  logical (0 / 1)
//   'A' n:u32 value*n                         array
//   'H' n:u32 (key value)*n                   hash, in insertion order
//
// Nesting deeper than kMaxDepth (which only a self-containing array
// reaches) is written as nil, so serialising never loops.  The reader
// refuses truncated input, unknown tags and counts larger than the bytes
// that remain.

namespace {

// write emits 'U' for any value deeper than 256, so the deepest value a stream can hold sits at
// depth 257. The reader's limit of kMaxDepth + 1 accepts exactly that.
constexpr int kMaxDepth = 256;
// RT_DESERIALIZE refuses any input whose first byte differs, so a change of layout must come with
// a new value here.
constexpr unsigned char kVersion = 0x01;

// Low byte first: putU32(0x01020304) appends 04 03 02 01, which is the order Reader::bytes
// reassembles.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// depth counts nesting from 0 at the top value, and each array element and each hash key and value
// goes one level deeper.
void write(std::string& out, const rt::Value& v, int depth) {
    if (depth > kMaxDepth) {
        out += 'U';
        return;
    }
    switch (v.type()) {
        case rt::Type::Nil:
        case rt::Type::Block: out += 'U'; break;
        case rt::Type::Character:
        case rt::Type::Memo:
            // Character and memo share the payload layout; only the tag tells the reader which
            // kind to rebuild.
            out += v.isMemo() ? 'M' : 'C';
            putU32(out, static_cast<std::uint32_t>(v.str().size()));
            out += v.str();
            break;
        case rt::Type::Numeric: {
            const rt::Number& n = v.numInfo();
            if (n.isInt) {
                out += 'I';
                // A negative integer keeps its two's-complement bits through the unsigned cast, so
                // -1 is written as eight 0xFF bytes and the reader's signed cast gives back -1.
                putU64(out, static_cast<std::uint64_t>(n.i));
            } else {
                out += 'F';
                std::uint64_t bits;
                // The double's bits are copied as they are, so NaN, infinities and -0.0 come back
                // unchanged.
                std::memcpy(&bits, &n.d, sizeof bits);
                putU64(out, bits);
            }
            // Width and decimals keep only 16 bits. A width of -1 goes out as 0xFFFF and is read
            // back as -1 through the reader's int16 cast.
            putU16(out, static_cast<std::uint16_t>(n.width));
            putU16(out, static_cast<std::uint16_t>(n.dec));
            break;
        }
        case rt::Type::Date:
            out += 'D';
            putU32(out, static_cast<std::uint32_t>(v.date().julian));
            break;
        case rt::Type::Timestamp:
            out += 'T';
            putU32(out, static_cast<std::uint32_t>(v.timestamp().julian));
            putU32(out, static_cast<std::uint32_t>(v.timestamp().millis));
            break;
        case rt::Type::Logical:
            out += 'L';
            // The reader takes any nonzero byte as true, so only 0 and 1 are ever written.
            out += v.logical() ? '\1' : '\0';
            break;
        case rt::Type::Array:
            out += 'A';
            putU32(out, static_cast<std::uint32_t>(v.arr()->size()));
            for (const rt::Value& e : *v.arr()) write(out, e, depth + 1);
            break;
        case rt::Type::Hash: {
            const auto& entries = v.hsh()->entries();
            out += 'H';
            putU32(out, static_cast<std::uint32_t>(entries.size()));
            // Keys are written as full values, so non-character keys keep their kind. The entries
            // go out in the order entries() lists them.
            for (const auto& [k, val] : entries) {
                write(out, k, depth + 1);
                write(out, val, depth + 1);
            }
            break;
        }
    }
}

// A forward-only cursor over a view it does not own, so the bytes must outlive the Reader. Each
// read consumes exactly one value, and done() tells whether nothing is left over.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool done() const { return pos_ == b_.size(); }

    bool read(rt::Value& out, int depth) {
        // Running out of input before a tag is a failure, never an empty value.
        if (depth > kMaxDepth + 1 || pos_ >= b_.size()) return false;
        char tag = b_[pos_++];
        switch (tag) {
            case 'U': out = rt::Value(); return true;
            case 'C':
            case 'M': {
                std::uint32_t n;
                // The length is checked against the bytes left before substr runs. A 'C' that
                // claims 10 bytes when 3 remain fails instead of yielding a short text.
                if (!u32(n) || n > b_.size() - pos_) return false;
                std::string s(b_.substr(pos_, n));
                pos_ += n;
                out = tag == 'M' ? rt::Value::memo(std::move(s)) : rt::Value(std::move(s));
                return true;
            }
            case 'I':
            case 'F': {
                std::uint64_t bits;
                std::uint16_t w, d;
                // A number's payload is always 12 bytes after the tag (8 value bytes, then 2 for
                // width and 2 for decimals).
                if (!u64(bits) || !u16(w) || !u16(d)) return false;
                rt::Number n;
                if (tag == 'I') {
                    n.isInt = true;
                    n.i = static_cast<std::int64_t>(bits);
                } else {
                    n.isInt = false;
                    std::memcpy(&n.d, &bits, sizeof bits);
                }
                n.width = static_cast<std::int16_t>(w);
                n.dec = static_cast<std::int16_t>(d);
                out = rt::Value(n);
                return true;
            }
            case 'D': {
                std::uint32_t j;
                if (!u32(j)) return false;
                out = rt::Value(rt::Date{static_cast<std::int32_t>(j)});
                return true;
            }
            case 'T': {
                std::uint32_t j, ms;
                if (!u32(j) || !u32(ms)) return false;
                out = rt::Value(rt::Timestamp{static_cast<std::int32_t>(j), static_cast<std::int32_t>(ms)});
                return true;
            }
            case 'L': {
                if (pos_ >= b_.size()) return false;
                out = rt::Value(b_[pos_++] != '\0');
                return true;
            }
            case 'A': {
                std::uint32_t n;
                // The check comes before rt::Array items(n) allocates anything, so a count of
                // 0xFFFFFFFF with 5 bytes left is refused without a huge allocation.
                if (!u32(n) || n > b_.size() - pos_) return false;  // every element takes a byte
                rt::Array items(n);
                for (auto& e : items)
                    if (!read(e, depth + 1)) return false;
                out = rt::Value::array(std::move(items));
                return true;
            }
            case 'H': {
                std::uint32_t n;
                // Each entry needs at least a key tag and a value tag, so the count can be at most
                // half of what remains.
                if (!u32(n) || n > (b_.size() - pos_) / 2) return false;
                rt::Value h = rt::Value::hash();
                for (std::uint32_t i = 0; i < n; ++i) {
                    rt::Value k, v;
                    if (!read(k, depth + 1) || !read(v, depth + 1)) return false;
                    h.hsh()->set(k, std::move(v));
                }
                out = h;
                return true;
            }
            default: return false;
        }
    }

private:
    // Fails without moving the cursor when fewer than n bytes remain. Otherwise it assembles them
    // low byte first and advances.
    bool bytes(std::uint64_t& v, int n) {
        if (b_.size() - pos_ < static_cast<std::size_t>(n)) return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::uint64_t t;
        if (!bytes(t, 2)) return false;
        v = static_cast<std::uint16_t>(t);
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint64_t t;
        if (!bytes(t, 4)) return false;
        v = static_cast<std::uint32_t>(t);
        return true;
    }
    bool u64(std::uint64_t& v) { return bytes(v, 8); }

    std::string_view b_;
    std::size_t pos_ = 0;
};

// Every character must be a hex digit of either case, and the length must be even. An empty text
// passes.
bool isHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return s.size() % 2 == 0;
}

}  // namespace

// The version byte, then exactly one value. The top value starts at depth 0.
std::string RT_SERIALIZE(const rt::Value& value) {
    std::string out(1, static_cast<char>(kVersion));
    write(out, value, 0);
    return out;
}

std::optional<rt::Value> RT_DESERIALIZE(std::string_view bytes) {
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != kVersion) return std::nullopt;
    Reader r(bytes.substr(1));
    rt::Value v;
    // Bytes left after the value make the whole input invalid, as a truncated value does.
    if (!r.read(v, 0) || !r.done()) return std::nullopt;
    return v;
}

// A nil gives the bytes 01 55, which are the hex "0155" of length 4, so the text is the mark, then
// "         4" (strInt pads to 10), then "0155".
std::string SR_SERIALIZE1(const rt::Value& value) {
    std::string hex = SR_STRTOHEX(RT_SERIALIZE(value));
    return std::string(kSerialMark) + sqltext::strInt(static_cast<std::int64_t>(hex.size()), 10) + hex;
}

std::string SR_SERIALIZE(const rt::Value& value) { return SR_SERIALIZE1(value); }

// 11 characters means the 10-character mark plus at least one more. SR_TRYDESERIALIZE then asks
// for 20, the mark and the whole length field.
bool SR_ISSERIALIZED(std::string_view text) { return text.size() >= 11 && sqltext::startsWith(text, kSerialMark); }

std::optional<rt::Value> SR_TRYDESERIALIZE(std::string_view text) {
    if (!SR_ISSERIALIZED(text) || text.size() < 20) return std::nullopt;
    // Characters 10 to 19 hold the length field, and val trims its blanks, so "         4" reads
    // as 4.
    rt::Value lenValue = sqltext::val(text.substr(10, 10));
    std::int64_t len = lenValue.toInt();
    // A negative length, or one longer than the text after position 20, is refused. Text beyond
    // the stated length is ignored.
    if (len < 0 || static_cast<std::size_t>(len) > text.size() - 20) return std::nullopt;
    std::string_view hex = text.substr(20, static_cast<std::size_t>(len));
    if (!isHex(hex)) return std::nullopt;
    return RT_DESERIALIZE(SR_HEXTOSTR(hex));
}

rt::Value SR_DESERIALIZE(std::string_view text) { return SR_TRYDESERIALIZE(text).value_or(rt::Value()); }

rt::Value SR_DESERIALIZE1(std::string_view bytes) { return RT_DESERIALIZE(bytes).value_or(rt::Value()); }

rt::Value SR_TEXTCOLUMNVALUE(std::string_view text) {
    // With the serializedString switch on, the text is never decoded. A damaged serialised text
    // falls through to the memo below, so the whole original text is kept.
    if (SR_ISSERIALIZED(text) && !driverSwitches().serializedString)
        if (auto v = SR_TRYDESERIALIZE(text)) return *v;
    return rt::Value::memo(std::string(text));
}

}  // namespace rvz
