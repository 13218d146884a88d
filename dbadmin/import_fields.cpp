#include "dbadmin/import_fields.h"

#include <algorithm>
#include <optional>

#include "dbadmin/import_texts.h"
#include "runtime/dbf_field.h"
#include "runtime/decimal.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

namespace tx = import_texts;

constexpr int kWidest = 20;  // the widest numeric field of a DBF file
constexpr int kMostDecimals = 15;

// A binary floating-point column of an SQL table (float8, DOUBLE).
bool floatingColumn(rt::WorkArea& area, int field) {
    auto* sql = dynamic_cast<SQLDRV_AREA*>(&area);
    if (!sql || !sql->object() || field < 1 || static_cast<std::size_t>(field) > sql->fieldMap.size()) return false;
    const int column = sql->fieldMap[static_cast<std::size_t>(field - 1)];
    const auto& cols = sql->object()->aFields;
    return column >= 1 && static_cast<std::size_t>(column) <= cols.size() &&
           cols[static_cast<std::size_t>(column - 1)].db.floating;
}

bool fitsAsDeclared(const rt::FieldInfo& f) {
    return f.len >= 1 && f.len <= kWidest && f.dec >= 0 && f.dec <= kMostDecimals && (f.dec == 0 || f.dec <= f.len - 2);
}

// The number's digits as a field would be written with them.
std::string digitsOf(const rt::Value& v) {
    const rt::Number& n = v.numInfo();
    if (const std::optional<rt::Decimal> x = rt::exactOf(n)) return rt::decimalText(*x, x->scale);
    if (n.isInt) return std::to_string(n.i);
    std::string out;
    if (!rt::dbf::formatNumber(v, 400, kMostDecimals, out)) return std::string(kWidest + 1, '9');  // NaN, inf, huge
    return rt::ALLTRIM(out);
}

struct Column {
    int field = 0;  // 1-based in the source
    bool floating = false;
    NumericSeen seen;
};

std::string noFieldHolds(const std::string& name, bool byInt, const NumericSeen& seen) {
    return std::string(tx::kNenhumCampoGuarda) + name + std::string(tx::kRegistroValor) +
           std::to_string(byInt ? seen.intRecord : seen.decRecord) + ", " + (byInt ? seen.intValue : seen.decValue);
}

}  // namespace

NumberNeeds numberNeeds(const rt::Value& number) {
    NumberNeeds need;
    const std::string text = digitsOf(number);
    const std::size_t point = text.find('.');
    std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    need.integerChars = std::max<int>(1, static_cast<int>(point == std::string::npos ? text.size() : point));
    need.decimals = static_cast<int>(frac.size());
    return need;
}

void NumericSeen::see(const rt::Value& number, std::int64_t recno) {
    const NumberNeeds need = numberNeeds(number);
    if (need.integerChars > most.integerChars || intRecord == 0) {
        most.integerChars = std::max(most.integerChars, need.integerChars);
        intRecord = recno;
        intValue = digitsOf(number);
        intNumber = number;
    }
    if (need.decimals > most.decimals || decRecord == 0) {
        most.decimals = std::max(most.decimals, need.decimals);
        decRecord = recno;
        decValue = digitsOf(number);
        decNumber = number;
    }
}

std::string widenNumericField(rt::FieldInfo& f, const NumericSeen& seen) {
    // What the field holds now: integer characters beside its decimals.
    const int room = std::max(1, f.len - (f.dec > 0 ? f.dec + 1 : 0));
    const int intChars = std::max(room, seen.most.integerChars);
    const int dec = std::max(f.dec, seen.most.decimals);
    const int len = intChars + (dec > 0 ? dec + 1 : 0);
    if (len > kWidest || dec > kMostDecimals) {
        // Named by the value that asked for more than a field has.
        const bool byDec = dec > kMostDecimals || (dec > f.dec && seen.most.integerChars <= room);
        return noFieldHolds(f.name, !byDec, seen);
    }
    f.len = len;
    f.dec = dec;
    return {};
}

std::string fitNumericFields(rt::WorkArea& source, std::vector<rt::FieldInfo>& fields) {
    std::vector<Column> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::FieldInfo& f = fields[i];
        if (f.type != 'N') continue;
        const int field = static_cast<int>(i + 1);
        const bool floating = floatingColumn(source, field);
        if (!floating && fitsAsDeclared(f)) continue;
        Column c;
        c.field = field;
        c.floating = floating;
        columns.push_back(std::move(c));
    }
    if (columns.empty()) return {};

    for (source.goTop(); !source.eof(); source.skip(1)) {
        for (Column& c : columns) {
            const rt::Value v = source.getValue(c.field);
            if (v.isNumber()) c.seen.see(v, source.recNo());
        }
    }
    source.goTop();

    for (const Column& c : columns) {
        rt::FieldInfo& f = fields[static_cast<std::size_t>(c.field - 1)];
        // The widest field: the decimals the column declares (a double as
        // many as a field takes) in what the integer part leaves, never
        // fewer than a value needs.
        const NumberNeeds& most = c.seen.most;
        const int room = std::max(0, kWidest - most.integerChars - 1);
        const int wanted = c.floating ? kMostDecimals : std::clamp(f.dec, 0, kMostDecimals);
        const int dec = std::max(std::min(wanted, room), most.decimals);
        const bool intFits = most.integerChars <= kWidest;
        if (!intFits || dec > std::min(room, kMostDecimals))
            return noFieldHolds(f.name, !intFits || most.decimals == 0, c.seen);
        f.len = kWidest;
        f.dec = dec;
    }
    return {};
}

}  // namespace rvz
