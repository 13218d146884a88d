#pragma once
// DBF files for the export tests, written two ways: byte by byte (so a test
// does not trust the table run-time it is checking against) and through
// the run-time's own DBF driver (for large files and odd headers alike).
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rdd.h"
#include "runtime/value.h"

namespace rvz::testing::dbf {

// A dBase III table (with a DBT memo file when it has memo fields), every
// byte laid out here.  Field values are given as the text stored in the
// record: C left-aligned and blank-padded, N right-aligned, D "yyyymmdd",
// L "T"/"F"; a memo field takes the memo text (stored in the DBT).
class DbfWriter {
public:
    DbfWriter& field(const std::string& name, char type, int len, int dec = 0);
    DbfWriter& record(const std::vector<std::string>& values, bool deleted = false);
    // Writes `path` (and its memo file, same name with the extension
    // ".dbt" in the case of the DBF's own extension).
    void write(const std::string& path) const;

private:
    std::vector<rt::FieldInfo> fields_;
    std::vector<std::pair<std::vector<std::string>, bool>> records_;
};

// The 8 bytes a T (date and time) field stores, for DbfWriter: the Julian
// day and the milliseconds since midnight, little-endian; zeros when empty.
std::string timestampField(rt::Timestamp t);

// The same through the run-time's DBF driver: rows of values in field
// order; row r is deleted after writing when deleted[r] is true.
void writeWithRuntime(const std::string& path, const std::vector<rt::FieldInfo>& fields,
                      const std::vector<std::vector<rt::Value>>& rows, const std::vector<bool>& deleted = {});

// A DBF file opened read-only in a free work area under `alias`, for a test
// to read what another piece wrote; closed when this goes.  area() is null
// when the file could not be opened.
class OpenedDbf {
public:
    explicit OpenedDbf(const std::string& path, const std::string& alias = "RD");
    ~OpenedDbf();
    OpenedDbf(const OpenedDbf&) = delete;
    OpenedDbf& operator=(const OpenedDbf&) = delete;
    rt::WorkArea* area() const { return area_; }

private:
    int number_ = 0;
    rt::WorkArea* area_ = nullptr;
};

}  // namespace rvz::testing::dbf
