#pragma once
// Files the export meets beside its own, shared by the tests of its paths
// into each server: date-and-time values a column can and cannot hold, and
// a file as GIS programs write it (F(19,11) fields in exponent notation
// with more integer digits than numeric(19,11) holds, a field name filling
// all 11 bytes of its descriptor).
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "runtime/value.h"

namespace rvz::testing {

// One value of a T field and what becomes of it in a date-and-time column.
struct StampCase {
    const char* key;
    rt::Timestamp value;
    const char* stored;   // the column's text (PostgreSQL's); nullptr: refused
    const char* refusal;  // what the log says of a refused one
};

inline const std::vector<StampCase> kStampCases = {
    {"OK", {2459947, 3600001}, "2023-01-02 01:00:00.001", nullptr},
    {"T0", {0, 3723004}, nullptr,
     "column STAMP: 01:02:03.004: a time without a day, which a date-and-time column does not hold"},
    {"YX", {5373485, 0}, nullptr,
     "column STAMP: 10000-01-01 00:00:00.000 (day 5373485): outside the years 1000 to 9999 a date-and-time "
     "column holds"},
    {"BC", {1, 0}, nullptr,
     "column STAMP: -4713-11-25 00:00:00.000 (day 1): outside the years 1000 to 9999 a date-and-time column holds"},
    {"Y0", {1721425, 0}, nullptr,
     "column STAMP: 0000-12-31 00:00:00.000 (day 1721425): outside the years 1000 to 9999 a date-and-time column "
     "holds"},
    {"LO", {2086303, 0}, "1000-01-01 00:00:00", nullptr},
    {"HI", {5373484, 86399999}, "9999-12-31 23:59:59.999", nullptr},
    {"EM", {}, "", nullptr},
};

// The cases as the file <path>: C001 C(2) the key, STAMP T.
inline void writeStampCases(const std::string& path) {
    dbf::DbfWriter w;
    w.field("C001", 'C', 2).field("STAMP", 'T', 8);
    for (const StampCase& c : kStampCases) w.record({c.key, dbf::timestampField(c.value)});
    w.write(path);
}

// The rows a server keeps of them, "key|text" (MariaDB shows three decimals
// of a datetime(3) always, PostgreSQL drops the trailing zeros of the
// fraction), and the refused ones' records in the report.
inline std::vector<std::string> storedStampCases(bool pg) {
    std::vector<std::string> out;
    for (const StampCase& c : kStampCases) {
        if (!c.stored) continue;
        std::string text = c.stored;
        if (!pg && !text.empty() && text.find('.') == std::string::npos) text += ".000";
        out.push_back(std::string(c.key) + "|" + text);
    }
    return out;
}
inline const std::vector<std::string> kRefusedStampLines = {
    reportRowWithoutKey(2) + "   Motivo.: data e hora que a coluna nao guarda",
    reportRowWithoutKey(3) + "   Motivo.: data e hora que a coluna nao guarda",
    reportRowWithoutKey(4) + "   Motivo.: data e hora que a coluna nao guarda",
    reportRowWithoutKey(5) + "   Motivo.: data e hora que a coluna nao guarda"};

// A file of a GIS program: <path> with NAME C(8), AREA__ and PERIMETER
// F(19,11), DRAINAGE910 N(11,0), and the columns' texts it must give.
inline void writeGisFile(const std::string& path) {
    dbf::DbfWriter()
        .field("NAME", 'C', 8)
        .field("AREA__", 'F', 19, 11)
        .field("PERIMETER", 'F', 19, 11)
        .field("DRAINAGE910", 'N', 11, 0)
        .record({"BASIN 1", "1.23132635370e+010", "5.51233300000e+005", "1"})
        .record({"BASIN 2", "1.10042642493e+009", "1.50000000000e+002", "2"})
        .record({"BASIN 3", "-2.50000000000e-003", "0.00000000000e+000", "3"})
        .record({"BASIN 4", "12345.5", "7.E2", "4"})
        .write(path);
}
inline const std::vector<std::string> kGisAreas = {"12313263537.00000000000", "1100426424.93000000000",
                                                   "-0.00250000000", "12345.50000000000"};
inline const std::vector<std::string> kGisPerimeters = {"551233.30000000000", "150.00000000000", "",
                                                        "700.00000000000"};
inline const std::vector<std::string> kGisDrainage = {"1", "2", "3", "4"};

}  // namespace rvz::testing
