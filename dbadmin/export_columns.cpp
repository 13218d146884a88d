#include "dbadmin/export_columns.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

constexpr int kTimeOfDayWidth = 4;

struct FieldNeed {
    std::size_t row = 0;  // in the structure
    int field = 0;        // in the source
    char type = 'N';
    int len = 0, dec = 0;
    // N and F: the most integer digits a value has once rounded to `dec`.
    int intDigits = 0;
    double within = 0;  // values below this in size surely fit `len`
    // T: times of day alone seen, values with a day seen.
    bool times = false, stamps = false;

    void see(const rt::Value& v) {
        if (type == 'T') {
            if (!v.isTimestamp()) return;
            const rt::Timestamp t = v.timestamp();
            if (t.julian != 0) stamps = true;
            else if (t.millis != 0) times = true;
            return;
        }
        if (!v.isNumber() || std::fabs(v.num()) < within) return;
        // The digits the table is sent, rounded to the column's decimals.
        const std::string text = sqltext::digits(v.numInfo(), dec);
        std::size_t end = text.find('.');
        if (end == std::string::npos) end = text.size();
        const std::size_t begin = !text.empty() && text[0] == '-' ? 1 : 0;
        const std::string_view whole = std::string_view(text).substr(begin, end - begin);
        if (whole != "0") intDigits = std::max(intDigits, static_cast<int>(whole.size()));
    }
};

int number(const rt::Value& v) { return v.isNumber() ? static_cast<int>(v.toInt()) : 0; }

}  // namespace

void fitExportColumns(rt::WorkArea& source, rt::Value& structure, bool catalogued) {
    if (!structure.isArray()) return;
    rt::Array rows = *structure.arr();
    std::vector<FieldNeed> needs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const rt::Value& row = rows[i];
        if (!row.isArray() || !row.at(0).isString() || !row.at(1).isString()) continue;
        const std::string type = rt::UPPER(rt::ALLTRIM(row.at(1).str()));
        const int field = source.fieldPos(rt::ALLTRIM(row.at(0).str()));
        if (field <= 0 || type.size() != 1) continue;
        FieldNeed n;
        n.row = i;
        n.field = field;
        n.type = type[0];
        n.len = number(row.at(2));
        n.dec = std::max(0, number(row.at(3)));
        if (n.type == 'T') {
            if (n.len == kTimeOfDayWidth) continue;  // a time column already
        } else if ((n.type == 'N' || n.type == 'F') && !catalogued) {
            n.intDigits = std::max(0, n.len - n.dec);
            n.within = std::pow(10.0, n.intDigits) * 0.99;
        } else {
            continue;
        }
        needs.push_back(n);
    }
    if (needs.empty()) return;

    for (source.goTop(); !source.eof(); source.skip(1)) {
        // A value that cannot be read is the copy's to refuse.
        rt::protect([&] {
            for (FieldNeed& n : needs) n.see(source.getValue(n.field));
        });
    }
    source.goTop();

    bool changed = false;
    for (const FieldNeed& n : needs) {
        rt::Array row = *rows[n.row].arr();
        if (row.size() < 4) row.resize(4);
        if (n.type == 'T') {
            if (!n.times || n.stamps) continue;
            row[2] = rt::Value(kTimeOfDayWidth);
        } else {
            // No cap here: PostgreSQL's numeric takes the width (a field of
            // 255 and the 38 integer digits a number carries at most stay
            // far below its 1000); the driver makes MySQL/MariaDB's DECIMAL
            // of at most 65 digits and 30 decimals, and a value that column
            // cannot hold is refused with its row.
            const int len = n.intDigits + n.dec;
            if (len <= n.len) continue;
            row[2] = rt::Value(len);
        }
        rows[n.row] = rt::Value::array(std::move(row));
        changed = true;
    }
    if (changed) structure = rt::Value::array(std::move(rows));
}

int decimalsShortOfField(const rt::FieldInfo& field, const rt::FieldInfo& column) {
    const bool decimalField = field.type == 'N' || field.type == 'F';
    return decimalField && column.type == 'N' && column.dec < field.dec ? std::max(column.dec, 0) : -1;
}

std::optional<std::string> digitsPastColumn(const std::string& column, int fieldDecimals, int columnDecimals,
                                            const rt::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    const std::string text = sqltext::digits(value.numInfo(), fieldDecimals);
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return std::nullopt;
    const std::size_t past = point + 1 + static_cast<std::size_t>(columnDecimals);
    if (past >= text.size() || text.find_first_not_of('0', past) == std::string::npos) return std::nullopt;
    return "column " + column + ": " + text + ": a digit past the " + std::to_string(columnDecimals) +
           " decimals the column holds";
}

}  // namespace rvz
