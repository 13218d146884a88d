#pragma once
// Numbers as exact writers (GIS programs among them) leave them in DBF
// files, and what their columns must hold on each server: short decimals
// in wide fields, exponent texts of more digits than a double or a 128-bit
// number spells, halves beyond 2^52, 31 decimals where MariaDB's DECIMAL
// holds 30, and fields wider than 32.  Each value is its decimal digits:
// stored as the text says (rounded half away from zero to the field's
// decimals), or its row refused with the value and the reason.  Shared by
// the tests of the export's paths into each server.
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "export_decimals_cases.h"

namespace rvz::testing {

inline const std::vector<DecimalField> kNumberFields = {
    {"F1911", 'F', 19, 11}, {"N209", 'N', 20, 9},   {"N2415", 'N', 24, 15}, {"N2018", 'N', 20, 18},
    {"N205", 'N', 20, 5},   {"N2416", 'N', 24, 16}, {"F3220", 'F', 32, 20}, {"N180", 'N', 18, 0},
    {"N200", 'N', 20, 0},   {"N3231", 'N', 32, 31}, {"N6020", 'N', 60, 20}, {"N255", 'N', 255, 2},
};

// One record: the file holds `text` in `field` (every other field blank).
struct NumberCase {
    const char* field;
    const char* text;
    const char* pg;       // the column's text on PostgreSQL; nullptr: the row is refused
    const char* my;       // the same on MariaDB
    const char* refusal;  // what sqlerror.log says of a refused row
};

inline const std::vector<NumberCase> kNumberCases = {
    // Short decimals whose integer digits and the field's decimals pass 16.
    {"F1911", "-321987.45", "-321987.45000000000", "-321987.45000000000", nullptr},
    {"F1911", "123456.1", "123456.10000000000", "123456.10000000000", nullptr},
    {"F1911", "7654321.3", "7654321.30000000000", "7654321.30000000000", nullptr},
    {"N209", "123456789.1", "123456789.100000000", "123456789.100000000", nullptr},
    {"N2415", "123456.123456789", "123456.123456789000000", "123456.123456789000000", nullptr},
    {"N2415", "-98765432.1", "-98765432.100000000000000", "-98765432.100000000000000", nullptr},
    {"N2018", "0.1", "0.100000000000000000", "0.100000000000000000", nullptr},
    {"N2018", "-.000000000000000007", "-0.000000000000000007", "-0.000000000000000007", nullptr},
    // Exponent texts whose integer digits and decimals pass 38.
    {"N205", "1.5e37", "15000000000000000000000000000000000000.00000", "15000000000000000000000000000000000000.00000",
     nullptr},
    {"N2416", "9e22", "90000000000000000000000.0000000000000000", "90000000000000000000000.0000000000000000", nullptr},
    {"F3220", "1.23456789012345e18", "1234567890123450000.00000000000000000000",
     "1234567890123450000.00000000000000000000", nullptr},
    {"F3220", "-2.5e-19", "-0.00000000000000000025", "-0.00000000000000000025", nullptr},
    // Halves where doubles are whole: away from zero.
    {"N180", "4503599627370496.5", "4503599627370497", "4503599627370497", nullptr},
    {"N180", "5000000000000000.5", "5000000000000001", "5000000000000001", nullptr},
    {"N200", "-4503599627370496.5", "-4503599627370497", "-4503599627370497", nullptr},
    {"N180", "4503599627370496.4", "4503599627370496", "4503599627370496", nullptr},
    // 31 decimals: MariaDB's column holds 30.
    {"N3231", ".0000000000000000000000000000001", "0.0000000000000000000000000000001", nullptr,
     "column N3231: 0.0000000000000000000000000000001: a digit past the 30 decimals the column holds"},
    {"N3231", ".1234567890123456789012345678900", "0.1234567890123456789012345678900",
     "0.123456789012345678901234567890", nullptr},
    // Fields wider than 32.
    {"N6020", "123456789012345678.12345678901234567890", "123456789012345678.12345678901234567890",
     "123456789012345678.12345678901234567890", nullptr},
    {"N6020", "-1.5e30", "-1500000000000000000000000000000.00000000000000000000",
     "-1500000000000000000000000000000.00000000000000000000", nullptr},
    {"N255", "12345.67", "12345.67", "12345.67", nullptr},
    {"N6020", "1234567890123456789012345678901234567890", nullptr, nullptr,
     "field N6020 holds \"1234567890123456789012345678901234567890\", more than 38 digits"},
};

// The cases as the file <path>: C001 C(2) numbers the records, then every
// field of kNumberFields.
inline void writeNumberCases(const std::string& path) {
    dbf::DbfWriter w;
    w.field("C001", 'C', 2);
    for (const DecimalField& f : kNumberFields) w.field(f.name, f.type, f.len, f.dec);
    int n = 0;
    for (const NumberCase& c : kNumberCases) {
        std::vector<std::string> row = {std::to_string(++n)};
        for (const DecimalField& f : kNumberFields) {
            const std::string text = std::string(f.name) == c.field ? c.text : "";
            if (text.size() > static_cast<std::size_t>(f.len))
                throw std::logic_error(text + " is wider than field " + f.name);
            row.push_back(std::string(static_cast<std::size_t>(f.len) - text.size(), ' ') + text);
        }
        w.record(row);
    }
    w.write(path);
}

// "recno|text" of every case a server stores, field by field in the order
// of kNumberFields, as numberColumnsQuery gives them.
inline std::vector<std::string> storedNumberCases(bool pg) {
    std::vector<std::string> out;
    for (const DecimalField& f : kNumberFields)
        for (std::size_t i = 0; i < kNumberCases.size(); ++i) {
            const NumberCase& c = kNumberCases[i];
            const char* stored = pg ? c.pg : c.my;
            if (std::string(c.field) == f.name && stored) out.push_back(std::to_string(i + 1) + "|" + stored);
        }
    return out;
}

// The query of every non-empty value as "recno|text", the server's own
// text of the column, field by field.
inline std::string numberColumnsQuery(const std::string& table, bool pg) {
    std::string sql;
    for (std::size_t i = 0; i < kNumberFields.size(); ++i) {
        std::string column;
        for (const char* p = kNumberFields[i].name; *p; ++p) column += static_cast<char>(std::tolower(*p));
        const std::string text = pg ? "sr_recno::text || '|' || " + column + "::text"
                                    : "CONCAT(CAST(sr_recno AS CHAR), '|', CAST(" + column + " AS CHAR))";
        sql += std::string(i ? " UNION ALL " : "") + "SELECT " + std::to_string(i) + " AS k, sr_recno, " + text +
               " AS t FROM " + table + " WHERE " + column + " IS NOT NULL";
    }
    return "SELECT t FROM (" + sql + ") u ORDER BY k, sr_recno";
}

}  // namespace rvz::testing
