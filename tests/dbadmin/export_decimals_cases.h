#pragma once
// Numbers a DBF file holds with more decimals than their field declares
// (other programs write them so), and what their columns must hold: the
// decimal text rounded half away from zero to the field's decimals, as the
// xBase programs show them, never the nearest double rounded (1.005 is
// 1.00499999... as a double, 2.5 rounds to even 2).  Shared by the tests of
// the export's paths into each server.
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "runtime/strfuncs.h"

namespace rvz::testing {

struct DecimalField {
    const char* name;
    char type;
    int len, dec;
};
inline const std::vector<DecimalField> kDecimalFields = {
    {"V52", 'N', 5, 2}, {"V40", 'N', 4, 0}, {"V61", 'N', 6, 1}, {"V142", 'N', 14, 2}, {"F62", 'F', 6, 2}};

struct DecimalCase {
    std::vector<std::string> stored;  // as the file holds them, field by field
    std::string expected;             // the columns' texts joined by "|"
};
inline const std::vector<DecimalCase> kDecimalCases = {
    {{"1.005", "2.5", "1.25", "123456789.125", "2.675"}, "1.01|3|1.3|123456789.13|2.68"},
    {{"-.005", "-2.5", "-1.25", "-123456789.125", "-2.675"}, "-0.01|-3|-1.3|-123456789.13|-2.68"},
    {{"1.004", "1.4", "1.24", "0.125", "0.005"}, "1.00|1|1.2|0.13|0.01"},
    {{"9.995", "0.5", "99.95", "11.135", "-9.995"}, "10.00|1|100.0|11.14|-10.00"},
    {{"12.34", "7", "5.5", "10.00", "1.10"}, "12.34|7|5.5|10.00|1.10"},
};

// The cases as the file <path> (the key C001 numbers the records).
inline void writeDecimalCases(const std::string& path) {
    dbf::DbfWriter w;
    w.field("C001", 'C', 2);
    for (const DecimalField& f : kDecimalFields) w.field(f.name, f.type, f.len, f.dec);
    int n = 0;
    for (const DecimalCase& c : kDecimalCases) {
        std::vector<std::string> row = {std::to_string(++n)};
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            const std::string& t = c.stored[i];
            const auto len = static_cast<std::size_t>(kDecimalFields[i].len);
            if (t.size() > len) throw std::logic_error(t + " is wider than field " + kDecimalFields[i].name);
            row.push_back(std::string(len - t.size(), ' ') + t);
        }
        w.record(row);
    }
    w.write(path);
}

// The query of the columns as the server's own text, in record order.
inline std::string decimalColumnsQuery(const std::string& table, bool pg) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kDecimalFields.size(); ++i) {
        const std::string column = rt::LOWER(kDecimalFields[i].name);
        sql += (i ? ", " : "") + (pg ? column + "::text" : "CAST(" + column + " AS CHAR)");
    }
    return sql + " FROM " + table + " ORDER BY sr_recno";
}

}  // namespace rvz::testing
