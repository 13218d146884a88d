/*
 * Builds dBase III tables for tests in two ways. DbfWriter lays out every byte itself: it collects
 * fields and records through chained calls, then writes the DBF and, when any field is of type M,
 * a DBT memo file beside it. writeWithRuntime instead creates, fills and closes a table through
 * the run-time's work areas. timestampField packs a date-time into the eight raw bytes a T field
 * holds, for use as a DbfWriter value. OpenedDbf keeps a file open read-only in a free work area
 * for the object's life.
 */
#include "common/dbf_fixture.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "runtime/workarea.h"

namespace rvz::testing::dbf {

namespace {

// Little-endian stores into a buffer already sized to hold them; put16 keeps only the low 16 bits
// of v.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The memo extension follows the case of the first character after the last dot: DATA.DBF gives
// DATA.DBT, while data.dbf or a name without a dot gives data.dbt.
std::string memoPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    const bool upper =
        dot != std::string::npos && path.size() > dot + 1 && std::isupper(static_cast<unsigned char>(path[dot + 1]));
    return base + (upper ? ".DBT" : ".dbt");
}

}  // namespace

DbfWriter& DbfWriter::field(const std::string& name, char type, int len, int dec) {
    fields_.push_back({name, type, len, dec});
    return *this;
}

DbfWriter& DbfWriter::record(const std::vector<std::string>& values, bool deleted) {
    records_.emplace_back(values, deleted);
    return *this;
}

void DbfWriter::write(const std::string& path) const {
    bool memo = false;
    // One leading byte per record for the deletion flag, plus each field's length; fields of 10
    // and 8 give 19.
    int recLen = 1;
    for (const auto& f : fields_) {
        recLen += f.len;
        memo = memo || f.type == 'M';
    }
    std::string header(32, '\0');
    // The first byte differs between a table that has a memo file and one that does not.
    header[0] = static_cast<char>(memo ? 0x83 : 0x03);
    header[1] = 124;  // 2024-03-09
    header[2] = 3;
    header[3] = 9;
    put32(header, 4, static_cast<std::uint32_t>(records_.size()));
    // Header length is 32 bytes of table header, 32 per field descriptor and the closing 0x0D;
    // three fields give 32 + 96 + 1 = 129.
    put16(header, 8, static_cast<std::uint32_t>(32 + 32 * fields_.size() + 1));
    put16(header, 10, static_cast<std::uint32_t>(recLen));
    std::string out = header;
    for (const auto& f : fields_) {
        std::string d(32, '\0');
        // The name's 11 bytes: no NUL after a name of 11 characters.
        for (std::size_t i = 0; i < f.name.size() && i < 11; ++i) d[i] = f.name[i];
        d[11] = f.type;
        d[16] = static_cast<char>(f.len & 0xFF);
        // For C fields the second length byte carries the length's high byte, so character fields
        // wider than 255 fit; other types store their decimals there.
        d[17] = static_cast<char>(f.type == 'C' ? (f.len >> 8) : f.dec);
        out += d;
    }
    out += '\x0D';

    // Memo references count 512-byte blocks from the file's start. Block 0 is the header, whose
    // first four bytes get the next free block once every memo is placed.
    std::string dbt(512, '\0');  // block 0: header
    std::uint32_t nextBlock = 1;
    for (const auto& [values, deleted] : records_) {
        out += deleted ? '*' : ' ';
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const rt::FieldInfo& f = fields_[i];
            // A record with fewer values than fields gets empty values for the rest, written as
            // blanks.
            std::string v = i < values.size() ? values[i] : std::string();
            if (f.type == 'M') {
                std::string ref(10, ' ');
                if (!v.empty()) {
                    const std::string n = std::to_string(nextBlock);
                    // The block number goes right-aligned in the 10-byte reference; an empty memo
                    // keeps 10 blanks and takes no block.
                    ref.replace(10 - n.size(), n.size(), n);
                    std::string block = v + "\x1A\x1A";
                    // Each memo ends with two 0x1A bytes and is padded to whole blocks: a 600-byte
                    // text becomes 602 bytes, padded to 1024, so the next memo starts two blocks
                    // later.
                    block.resize((block.size() + 511) / 512 * 512, '\0');
                    dbt += block;
                    nextBlock += static_cast<std::uint32_t>(block.size() / 512);
                }
                out += ref;
                continue;
            }
            const auto len = static_cast<std::size_t>(f.len);
            // Values longer than the field are cut to its length; N values are padded on the left,
            // every other type on the right.
            if (v.size() > len) v.resize(len);
            if (f.type == 'N') out += std::string(len - v.size(), ' ') + v;
            else out += v + std::string(len - v.size(), ' ');
        }
    }
    // End-of-file byte after the last record.
    out += '\x1A';
    writeBytes(path, out);
    if (memo) {
        put32(dbt, 0, nextBlock);
        writeBytes(memoPath(path), dbt);
    }
}

std::string timestampField(rt::Timestamp t) {
    std::string b(8, '\0');
    // Julian day in the first four bytes, milliseconds in the next four, both little-endian.
    put32(b, 0, static_cast<std::uint32_t>(t.julian));
    put32(b, 4, static_cast<std::uint32_t>(t.millis));
    return b;
}

void writeWithRuntime(const std::string& path, const std::vector<rt::FieldInfo>& fields,
                      const std::vector<std::vector<rt::Value>>& rows, const std::vector<bool>& deleted) {
    rt::WorkAreas& areas = rt::workAreas();
    const int area = areas.freeArea();
    rt::OpenInfo info;
    info.name = path;
    info.alias = "FIXTURE_DBF";
    info.area = area;
    if (!areas.create(info, fields, true)) throw std::runtime_error("cannot create " + path);
    rt::WorkArea* w = areas.area(area);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        w->append(true);
        for (std::size_t i = 0; i < rows[r].size() && i < fields.size(); ++i)
            w->putValue(static_cast<int>(i + 1), rows[r][i]);
        // The row is appended and filled before it is marked deleted, so deleted rows keep their
        // values; deleted entries beyond the rows are ignored.
        if (r < deleted.size() && deleted[r]) w->deleteRec();
    }
    areas.close(area);
}

OpenedDbf::OpenedDbf(const std::string& path, const std::string& alias) {
    rt::WorkAreas& areas = rt::workAreas();
    rt::OpenInfo info;
    info.name = path;
    info.alias = alias;
    info.area = areas.freeArea();
    info.readOnly = true;
    // On failure area_ stays null and number_ stays 0, so the destructor closes nothing.
    if (!areas.use(info)) return;
    number_ = info.area;
    area_ = areas.area(number_);
}

OpenedDbf::~OpenedDbf() {
    if (area_) rt::workAreas().close(number_);
}

}  // namespace rvz::testing::dbf
