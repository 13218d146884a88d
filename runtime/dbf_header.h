#pragma once
// The DBF file header: the 32-byte table header, one 32-byte descriptor
// per field, the 0x0D terminator.  Parsing checks everything later reads
// rely on, so a corrupt or foreign file is refused at open with the fault
// named instead of being read into wrong values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/rdd.h"

namespace rt::dbf {

// Which memo file a table uses.
enum class MemoKind { None, Dbt, Fpt };

struct Field {
    std::string name;  // upper-case
    char type = 'C';
    int len = 0;  // C: includes the long-character high byte
    int dec = 0;
    int offset = 0;  // byte offset inside the record (0 = the deleted flag)
};

struct Header {
    std::uint8_t version = 0x03;
    int year = 0, month = 0, day = 0;  // last update
    std::uint32_t recCount = 0;
    std::uint16_t headerLen = 0;
    std::uint16_t recLen = 0;
    std::vector<Field> fields;
    MemoKind memo = MemoKind::None;
    bool foxpro = false;  // 0x30/0x31/0xF5 family: binary I/B/Y/T fields, FPT memos
    // The last record when the file ends inside it (a copy cut short): the
    // records before it read as usual, this one reads as a fault.  0 = none.
    std::uint32_t cutRecord = 0;
    std::uint32_t cutBytes = 0;  // how many of its bytes are there
    // Set with a fault that names a format this reader does not take (a
    // field type, another program's version of the header), not damage.
    bool unsupported = false;
};

constexpr std::uint8_t kTerminator = 0x0D;
constexpr std::uint8_t kEofMarker = 0x1A;
constexpr std::size_t kPrefixLen = 32;
constexpr std::size_t kDescriptorLen = 32;

// Parses the header bytes (at least headerLen of them, or the whole file
// when shorter).  `fileSize` is the size of the table file, used to check
// that the records the header promises are there.  Returns an empty string
// on success, else the fault in words (with out.unsupported set when the
// file is sound but of a kind this reader does not take).
std::string parseHeader(std::string_view bytes, std::uint64_t fileSize, bool allowDuplicateFields, Header& out);

// Reads the table prefix (first 32 bytes) only: record count, lengths.
// Faults as parseHeader's.
std::string parsePrefix(std::string_view bytes, Header& out);

// Why `name` cannot name a field of a new table, by the rule it breaks (a
// name of 1 to 10 characters, a letter or "_" first, then letters, digits
// or "_": "a name must begin with a letter or _" for 1ABC, "a name holds
// only the letters A to Z, digits and _, not "Ç"" for AÇÃO, the character
// as the name holds it); "" when it can.
std::string newFieldNameProblem(std::string_view name);

// Checks a field list for create and turns it into DBF fields with their
// offsets; returns the fault in words or "".
std::string layoutFields(const std::vector<FieldInfo>& in, std::vector<Field>& out, std::uint16_t& recLen);

// The header bytes for a new table (prefix, descriptors, terminator).
std::string buildHeader(const Header& h);

// The 32-byte prefix with the current count and date (for rewrites).
std::string buildPrefix(const Header& h);

}  // namespace rt::dbf
