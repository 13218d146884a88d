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
    NumberNeeds most;
    // The records holding the widest integer part and the most decimals.
    std::int64_t intRecord = 0, decRecord = 0;
    std::string intValue, decValue;
};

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
            if (!v.isNumber()) continue;
            const NumberNeeds need = numberNeeds(v);
            if (need.integerChars > c.most.integerChars || c.intRecord == 0) {
                c.most.integerChars = std::max(c.most.integerChars, need.integerChars);
                c.intRecord = source.recNo();
                c.intValue = digitsOf(v);
            }
            if (need.decimals > c.most.decimals || c.decRecord == 0) {
                c.most.decimals = std::max(c.most.decimals, need.decimals);
                c.decRecord = source.recNo();
                c.decValue = digitsOf(v);
            }
        }
    }
    source.goTop();

    for (const Column& c : columns) {
        rt::FieldInfo& f = fields[static_cast<std::size_t>(c.field - 1)];
        // The widest field: the decimals the column declares (a double as
        // many as a field takes) in what the integer part leaves, never
        // fewer than a value needs.
        const int room = std::max(0, kWidest - c.most.integerChars - 1);
        const int wanted = c.floating ? kMostDecimals : std::clamp(f.dec, 0, kMostDecimals);
        const int dec = std::max(std::min(wanted, room), c.most.decimals);
        const bool intFits = c.most.integerChars <= kWidest;
        if (!intFits || dec > std::min(room, kMostDecimals)) {
            const bool byInt = !intFits || c.most.decimals == 0;
            return std::string(tx::kNenhumCampoGuarda) + f.name + std::string(tx::kRegistroValor) +
                   std::to_string(byInt ? c.intRecord : c.decRecord) + ", " + (byInt ? c.intValue : c.decValue);
        }
        f.len = kWidest;
        f.dec = dec;
    }
    return {};
}

}  // namespace rvz
