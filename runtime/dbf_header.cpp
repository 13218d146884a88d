/*
 * Reads and writes the DBF table header. parsePrefix checks the version byte and decodes the
 * 32-byte prefix; parseHeader builds on it by walking the 32-byte field descriptors up to the 0x0D
 * terminator. For each field it checks the name, type and width and gives the field its offset in
 * the record, then checks the record length and count against the file size. A fault comes back as
 * words, and out.unsupported marks a sound file of a kind this reader does not take. For a new
 * table, layoutFields turns a FieldInfo list into Fields and a record length, and buildHeader and
 * buildPrefix write a Header back in the same little-endian layout the parser reads.
 */
#include "runtime/dbf_header.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace rt::dbf {

namespace {

// Reads a little-endian 16-bit value, low byte first: bytes 0x41 0x01 give 0x0141 = 321. The
// caller keeps at+1 in range, as parsePrefix does by first requiring kPrefixLen bytes.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Starts from the highest byte and shifts down, so the byte at `at` lands in the low 8 bits: bytes
// 01 00 00 00 give 1.
std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Writes only the low 16 bits of v, low byte first, mirroring le16; b must already hold at+2
// bytes.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Gives two upper-case digits of the low byte only: hex(0x8B) gives "0x8B", and any higher bits
// are dropped.
std::string hex(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return std::string("0x") + d[(v >> 4) & 0xF] + d[v & 0xF];
}

// A field name an xBase expression can name: a letter or "_" first, then
// letters, digits or "_".  A new table's names have at most 10 characters
// (the 11th byte of the descriptor's name stays NUL); a file's may fill
// all 11 bytes, as GIS programs write them.
constexpr std::size_t kNewNameChars = 10;
constexpr std::size_t kReadNameChars = 11;

// The length test comes before the character loop. isalnum follows the C locale here, whereas
// nameChar admits only ASCII letters and digits.
bool validName(const std::string& n, std::size_t most) {
    if (n.empty() || n.size() > most) return false;
    if (std::isdigit(static_cast<unsigned char>(n[0]))) return false;
    for (unsigned char c : n)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// The c < 0x80 test keeps any locale from admitting high bytes, such as the parts of a UTF-8
// sequence, in a new name.
bool nameChar(unsigned char c) { return (c < 0x80 && std::isalnum(c)) || c == '_'; }

// Why a file's field name is refused.  A name of printable characters that
// no expression can name (TEST."-:!) is another program's choice, not
// damage: the file is not supported, the name shown.  Control bytes in a
// name are damage.
std::string badName(const std::string& name, const std::string& which, bool& unsupported) {
    // One control byte anywhere makes the name damage and leaves `unsupported` as it was; only a
    // name free of them sets it.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return which + " has an invalid name";
    unsupported = true;
    return which + " is named \"" + name + "\", which no xBase expression can name";
}

// Also reports through `foxpro` which family the byte belongs to. checkWidth uses it to accept
// 4-byte memos and 8-byte B fields, and parseHeader uses it to choose FPT over DBT. An unknown
// byte leaves `foxpro` unchanged.
bool knownVersion(std::uint8_t v, bool& foxpro) {
    switch (v) {
        case 0x03:
        case 0x83:
        case 0x8B: foxpro = false; return true;
        case 0x30:
        case 0x31:
        case 0x32:
        case 0xF5: foxpro = true; return true;
        default: return false;
    }
}

// Version bytes of tables other xBase programs write in a layout this
// reader does not take; nullptr for any other byte.
const char* unreadVersion(std::uint8_t v) {
    switch (v) {
        case 0x02:
        case 0xFB: return "a FoxBASE table";
        case 0x04:
        case 0x8C: return "a dBase 7 table";
        case 0x43:
        case 0x63:
        case 0xCB: return "a dBase IV SQL table";
        case 0x7B: return "a dBase IV table with memo";
        case 0xE5: return "a table with an SMT memo file";
        default: return nullptr;
    }
}

// What the field types of other xBase programs hold, for the refusal of a
// file that has one.
std::string typeNamed(char type) {
    // A printable type byte is shown quoted ('V'), any other in hex (0x00), so no control byte
    // gets into the message.
    const std::string shown = std::isprint(static_cast<unsigned char>(type))
                                  ? "'" + std::string(1, type) + "'"
                                  : hex(static_cast<unsigned char>(type));
    switch (type) {
        case '0': return shown + " (null flags)";
        case 'V': return shown + " (varchar)";
        case 'Q': return shown + " (varbinary)";
        case 'W': return shown + " (blob)";
        case 'G': return shown + " (general)";
        case 'P': return shown + " (picture)";
        case '+': return shown + " (autoincrement)";
        case '@': return shown + " (timestamp)";
        case 'O': return shown + " (double)";
        default: return shown;
    }
}

// Width rules per type for files read from disk; "" = acceptable.  A type
// the reader does not know sets `unsupported`: such a file is not damaged,
// only of a kind this reader does not take.
std::string checkWidth(const Field& f, bool foxpro, bool& unsupported) {
    const std::string who = "field " + f.name;
    switch (f.type) {
        case 'C': return "";
        case 'N':
        case 'F':
            // For N and F, zero decimals pass at any width; otherwise the decimals must be fewer
            // than the width: width 5 with 4 decimals passes, width 4 with 4 fails. The width
            // itself is not capped here, unlike the 20 of layoutFields.
            if (f.dec >= f.len && f.dec > 0)
                return who + " has " + std::to_string(f.dec) + " decimals in width " + std::to_string(f.len);
            return "";
        case 'D': return f.len == 8 ? "" : who + " is a date of width " + std::to_string(f.len) + " (must be 8)";
        case 'L': return f.len == 1 ? "" : who + " is a logical of width " + std::to_string(f.len) + " (must be 1)";
        case 'M':
            // A memo pointer is 10 bytes; a FoxPro-family table may also hold it in 4 bytes.
            if (f.len == 10 || (foxpro && f.len == 4)) return "";
            return who + " is a memo of width " + std::to_string(f.len);
        case 'I': return f.len == 4 ? "" : who + " is an integer of width " + std::to_string(f.len) + " (must be 4)";
        case 'Y':
        case 'T':
            return f.len == 8 ? ""
                              : who + " of type " + f.type + " has width " + std::to_string(f.len) + " (must be 8)";
        case 'B':
            // Only an 8-byte B field in a FoxPro-family table passes; any other B field sets
            // unsupported.
            if (foxpro && f.len == 8) return "";
            unsupported = true;
            return who + " is a binary memo (type 'B'), which this reader does not take";
        default:
            unsupported = true;
            return who + " is of type " + typeNamed(f.type) + ", which this reader does not take";
    }
}

}  // namespace

// Fills only the version, the date parts and the three counts, so the other members of `out` keep
// what the caller left there. The version is checked first so that a foreign file is refused
// before any count is read.
std::string parsePrefix(std::string_view b, Header& out) {
    if (b.size() < kPrefixLen) return "file too short for a table header (" + std::to_string(b.size()) + " bytes)";
    out.version = static_cast<std::uint8_t>(b[0]);
    if (!knownVersion(out.version, out.foxpro)) {
        if (const char* kind = unreadVersion(out.version)) {
            out.unsupported = true;
            return std::string(kind) + " (version byte " + hex(out.version) + "), which this reader does not take";
        }
        return "not a DBF table (version byte " + hex(out.version) + ")";
    }
    out.year = 1900 + static_cast<unsigned char>(b[1]);
    out.month = static_cast<unsigned char>(b[2]);
    out.day = static_cast<unsigned char>(b[3]);
    out.recCount = le32(b, 4);
    out.headerLen = le16(b, 8);
    out.recLen = le16(b, 10);
    return "";
}

// `out` is reset first so that a failed parse leaves no fields or flags from an earlier call.
std::string parseHeader(std::string_view b, std::uint64_t fileSize, bool allowDuplicateFields, Header& out) {
    out = Header{};
    if (auto err = parsePrefix(b, out); !err.empty()) return err;
    // The smallest header holds the prefix, one descriptor and the terminator: 32 + 32 + 1 = 65
    // bytes.
    if (out.headerLen < kPrefixLen + kDescriptorLen + 1) return "bad header length " + std::to_string(out.headerLen);
    // Both bounds keep the descriptor loop inside `b`: every b[pos] and substr below stays under
    // headerLen.
    if (out.headerLen > fileSize || out.headerLen > b.size())
        return "header length " + std::to_string(out.headerLen) + " runs past the end of the file";
    // A record needs the deleted-flag byte plus at least one data byte.
    if (out.recLen < 2) return "bad record length " + std::to_string(out.recLen);

    std::set<std::string> names;
    std::size_t pos = kPrefixLen;
    // Offset 0 is the deleted flag, so the first field starts at 1.
    int offset = 1;
    bool terminated = false;
    // Stops at the first terminator byte found on a descriptor boundary; reaching headerLen first
    // leaves `terminated` false.
    while (pos < out.headerLen) {
        if (static_cast<unsigned char>(b[pos]) == kTerminator) {
            terminated = true;
            break;
        }
        // A partial descriptor before headerLen is a fault rather than being cut short.
        if (pos + kDescriptorLen > out.headerLen) return "field descriptors run past the header length";
        std::string_view d = b.substr(pos, kDescriptorLen);
        Field f;
        std::size_t n = 0;
        while (n < 11 && d[n] != '\0') ++n;
        // The name takes up to 11 bytes, up to the first NUL, then loses its trailing blanks and
        // is upper-cased: "name " with a NUL after it becomes "NAME".
        f.name.assign(d.data(), n);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        for (auto& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Messages number the fields from 1, because a missing or unreadable name cannot identify
        // the field.
        const std::string which = "field " + std::to_string(out.fields.size() + 1);
        if (f.name.empty()) return which + " has no name";
        if (!validName(f.name, kReadNameChars)) return badName(f.name, which, out.unsupported);
        // The type is byte 11 of the descriptor, the width byte 16 and the decimals byte 17. Bytes
        // 12 to 15 are not read; offsets are recomputed from the widths.
        f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
        f.len = static_cast<unsigned char>(d[16]);
        f.dec = static_cast<unsigned char>(d[17]);
        // Width byte 0x10 with decimals byte 0x01 gives 16 + 256 = 272.
        if (f.type == 'C') {
            f.len += f.dec * 256;  // long character fields keep the high byte in the decimals
            f.dec = 0;
        }
        if (f.len == 0) return "field " + f.name + " has width 0";
        if (auto err = checkWidth(f, out.foxpro, out.unsupported); !err.empty()) return err;
        // With allowDuplicateFields, a repeated name is still added to `fields`; only its second
        // insert into the set fails.
        if (!names.insert(f.name).second && !allowDuplicateFields) return "field " + f.name + " appears twice";
        f.offset = offset;
        offset += f.len;
        // The offset is summed in an int, so a total past 65536 is caught here; the comparison
        // with recLen below ties the total to the stored record length.
        if (offset > 65536) return "fields are wider than a record can be";
        out.fields.push_back(std::move(f));
        pos += kDescriptorLen;
    }
    if (!terminated) return "field descriptor terminator missing";
    if (out.fields.empty()) return "table has no fields";
    // A record may be longer than its fields; only a shorter one is refused.
    if (static_cast<unsigned>(offset) > out.recLen)
        return "record length " + std::to_string(out.recLen) + " is shorter than its fields (" +
               std::to_string(offset) + ")";
    // headerLen <= fileSize was checked above, so this subtraction cannot wrap. For example,
    // fileSize 1000, headerLen 97 and recLen 100 give data 903, room 9 and a remainder of 3.
    const std::uint64_t data = fileSize - out.headerLen;
    const std::uint64_t room = data / out.recLen;
    // Only a file cut inside its final record is accepted. With those numbers and recCount 10,
    // record 10 has 3 of its 100 bytes, so cutRecord is 10 and cutBytes is 3. recCount 11 is
    // refused, and so is recCount 10 with no remainder. Extra trailing bytes are allowed.
    if (out.recCount == room + 1 && data % out.recLen != 0) {
        // The file ends inside its last record: the complete ones stay
        // readable, the cut one is reported when it is read.
        out.cutRecord = out.recCount;
        out.cutBytes = static_cast<std::uint32_t>(data % out.recLen);
    } else if (out.recCount > room)
        return "record count " + std::to_string(out.recCount) + " runs past the end of the file (room for " +
               std::to_string(room) + ")";
    bool hasMemo = false;
    for (const auto& f : out.fields) hasMemo = hasMemo || f.type == 'M';
    // The memo kind follows the version family, not the memo field's width.
    if (hasMemo) out.memo = out.foxpro ? MemoKind::Fpt : MemoKind::Dbt;
    return "";
}

// The checks run in order: empty, leading digit, each character, then length. An over-long name
// with a bad character therefore reports the character. The length is counted in bytes, as the
// descriptor stores the name.
std::string newFieldNameProblem(std::string_view name) {
    if (name.empty()) return "a name of 1 to 10 letters, digits or _ is needed";
    if (std::isdigit(static_cast<unsigned char>(name[0]))) return "a name must begin with a letter or _";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (nameChar(c)) continue;
        // The character as the name holds it: a byte of a single-byte code
        // page, or the whole of a UTF-8 sequence.
        std::size_t n = 1;
        // Bytes 0xC2 to 0xF4 lead a 2-, 3- or 4-byte UTF-8 sequence, and the loop counts the
        // following 10xxxxxx bytes. "Ç" (C3 87) wants 2, finds 2 and is shown whole; without its
        // continuation bytes only the lead byte is shown.
        if (c >= 0xC2 && c <= 0xF4) {
            const std::size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            std::size_t k = 1;
            while (k < want && i + k < name.size() && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80) ++k;
            if (k == want) n = want;
        }
        // Control bytes are shown in hex, so none enters the message raw.
        const std::string shown = c < 0x20 || c == 0x7F ? hex(c) : "\"" + std::string(name.substr(i, n)) + "\"";
        return "a name holds only the letters A to Z, digits and _, not " + shown;
    }
    if (name.size() > kNewNameChars)
        return "a name of at most " + std::to_string(kNewNameChars) + " characters is needed, not " +
               std::to_string(name.size());
    return "";
}

// Lays the fields out in the given order, starting at offset 1, and sets recLen to the total
// including the deleted flag. On a fault recLen is left unchanged, and `out` may already hold the
// fields laid out before it.
std::string layoutFields(const std::vector<FieldInfo>& in, std::vector<Field>& out, std::uint16_t& recLen) {
    out.clear();
    if (in.empty()) return "a table needs at least one field";
    // The header length is 16 bits: 32 bytes per field after the 32-byte
    // prefix, and the terminator.
    constexpr std::size_t kMostFields = (65535 - kPrefixLen - 1) / kDescriptorLen;
    if (in.size() > kMostFields)
        return "a table holds at most " + std::to_string(kMostFields) + " fields, not " + std::to_string(in.size());
    std::set<std::string> names;
    int offset = 1;
    for (const auto& src : in) {
        Field f;
        f.name = src.name;
        for (auto& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(src.type)));
        f.len = src.len;
        f.dec = src.dec;
        const std::string who = "field " + f.name;
        // Names are upper-cased before the checks, so "abc" and "ABC" count as the same name.
        if (const std::string why = newFieldNameProblem(f.name); !why.empty()) return who + ": " + why;
        if (!names.insert(f.name).second) return who + " appears twice";
        switch (f.type) {
            case 'C':
                if (f.len < 1 || f.len > 65535) return who + ": character width must be 1 to 65535";
                f.dec = 0;
                break;
            case 'N':
            case 'F':
                // Decimals run from 0 to 15 and, when nonzero, at most width - 2, leaving room for
                // a digit and the point: width 5 allows 3 decimals.
                if (f.len < 1 || f.len > 20) return who + ": numeric width must be 1 to 20";
                if (f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.dec > f.len - 2))
                    return who + ": " + std::to_string(f.dec) + " decimals do not fit width " + std::to_string(f.len);
                break;
            case 'D':
                // The widths of D, L, M and T are fixed whatever the caller gave.
                f.len = 8;
                f.dec = 0;
                break;
            case 'L':
                f.len = 1;
                f.dec = 0;
                break;
            case 'M':
                f.len = 10;
                f.dec = 0;
                break;
            case 'T':
                // A date and time: the day number and the milliseconds since
                // midnight, 4 binary bytes each (a time of day alone has day 0).
                f.len = 8;
                f.dec = 0;
                break;
            default: return who + ": type '" + std::string(1, f.type) + "' cannot be created in a DBF table";
        }
        f.offset = offset;
        offset += f.len;
        // recLen is 16 bits, so the cast below stays in range. A single C field of 65535 bytes
        // reaches offset 65536 and is refused.
        if (offset > 65535) return "the fields are wider than a record can be (65535 bytes)";
        out.push_back(std::move(f));
    }
    recLen = static_cast<std::uint16_t>(offset);
    return "";
}

std::string buildPrefix(const Header& h) {
    std::string b(kPrefixLen, '\0');
    b[0] = static_cast<char>(h.version);
    // The year byte is clamped to 0 to 255, so a year outside 1900 to 2155 is stored at the nearer
    // end. Bytes 12 to 31 stay zero.
    b[1] = static_cast<char>(std::max(0, std::min(255, h.year - 1900)));
    b[2] = static_cast<char>(h.month);
    b[3] = static_cast<char>(h.day);
    put32(b, 4, h.recCount);
    put16(b, 8, h.headerLen);
    put16(b, 10, h.recLen);
    return b;
}

std::string buildHeader(const Header& h) {
    std::string b = buildPrefix(h);
    for (const auto& f : h.fields) {
        std::string d(kDescriptorLen, '\0');
        // At most 10 name bytes are written, so byte 10 stays NUL for the reader's scan up to the
        // first NUL.
        for (std::size_t i = 0; i < f.name.size() && i < 10; ++i) d[i] = f.name[i];
        d[11] = f.type;
        // Bytes 12 to 15 get the offset, which parseHeader does not read back.
        put32(d, 12, static_cast<std::uint32_t>(f.offset));
        if (f.type == 'C') {
            // The inverse of the read side: width 272 is split into byte 0x10 and byte 0x01.
            d[16] = static_cast<char>(f.len & 0xFF);
            d[17] = static_cast<char>((f.len >> 8) & 0xFF);
        } else {
            d[16] = static_cast<char>(f.len);
            d[17] = static_cast<char>(f.dec);
        }
        b += d;
    }
    // Only the terminator closes the descriptors; the headerLen in the prefix comes from h as
    // given and is not computed here.
    b += static_cast<char>(kTerminator);
    return b;
}

}  // namespace rt::dbf
