#include "dbadmin/import_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dbadmin/import_texts.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

namespace tx = import_texts;

constexpr int kWidest = 20;  // the widest numeric field of a DBF file
constexpr int kMostDecimals = 15;
// What a number needs past any field, in integer characters (a number that
// is not finite, an exponent of hundreds).
constexpr int kPastAnyField = 1000;

// The SQL column of a run-time field of an SQL work area; null otherwise.
const SR_COLUMN* columnOf(rt::WorkArea& area, int field) {
    auto* sql = dynamic_cast<SQLDRV_AREA*>(&area);
    if (!sql || !sql->object() || field < 1 || static_cast<std::size_t>(field) > sql->fieldMap.size()) return nullptr;
    const int column = sql->fieldMap[static_cast<std::size_t>(field - 1)];
    const auto& cols = sql->object()->aFields;
    if (column < 1 || static_cast<std::size_t>(column) > cols.size()) return nullptr;
    return &cols[static_cast<std::size_t>(column - 1)];
}

bool fitsAsDeclared(const rt::FieldInfo& f) {
    return f.len >= 1 && f.len <= kWidest && f.dec >= 0 && f.dec <= kMostDecimals && (f.dec == 0 || f.dec <= f.len - 2);
}

// The characters a field of these needs takes ("-12.5" in (n,1): 5).
int widthFor(int integerChars, int dec) { return integerChars + (dec > 0 ? dec + 1 : 0); }

}  // namespace

std::string numberText(const rt::Value& v) {
    const rt::Number& n = v.numInfo();
    if (const std::optional<rt::Decimal> x = rt::exactOf(n)) return rt::decimalText(*x, x->scale);
    if (n.isInt) return std::to_string(n.i);
    if (std::isnan(n.d)) return "NaN";
    if (std::isinf(n.d)) return n.d < 0 ? "-Infinity" : "Infinity";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", n.d);
    return buf;
}

namespace {

struct Column {
    int field = 0;  // 1-based in the source
    bool floating = false;
    bool scaleFree = false;
    int column = 0;  // in the SQL work area's columns, 0 when not one
    NumericSeen seen;
};

// Measures the columns over every record of the source: from the server's
// text where the source is an SQL table read in one pass, else value by
// value.  "" or why the table could not be read.
std::string measure(rt::WorkArea& source, std::vector<Column>& columns, std::string_view table) {
    auto* sql = dynamic_cast<SQLDRV_AREA*>(&source);
    SR_WORKAREA* wa = sql ? sql->object() : nullptr;
    bool streamed = wa != nullptr;
    for (const Column& c : columns) streamed = streamed && c.column > 0;
    const std::optional<rt::Error> failed = rt::protect([&] {
        if (!streamed) {
            for (source.goTop(); !source.eof(); source.skip(1))
                for (Column& c : columns) {
                    const rt::Value v = source.getValue(c.field);
                    if (v.isNumber()) c.seen.see(v, source.recNo());
                }
            source.goTop();
            return;
        }
        std::vector<int> wanted;
        for (const Column& c : columns) wanted.push_back(c.column);
        std::vector<int> places;
        std::vector<CellText> texts;
        std::string shown;
        wa->StreamCells(
            [&](const SR_WORKAREA::StreamedRow& row) {
                if (places.empty()) places = row.textColumns(wanted);
                row.texts(places, texts);
                for (std::size_t k = 0; k < columns.size(); ++k) {
                    Column& c = columns[k];
                    const FieldInfo* cell = row.field(c.column);
                    if (places[k] > 0 && texts[k].ok && cell) {
                        if (!texts[k].data) continue;  // SQL NULL: an empty number
                        const std::string_view text(texts[k].data, texts[k].len);
                        if (const std::optional<NumberDigits> n = cellDigits(*cell, text, shown))
                            c.seen.see(*n, shown, row.recno());
                        continue;
                    }
                    const rt::Value v = row.value(c.column);
                    if (v.isNumber()) c.seen.see(v, row.recno());
                }
                return true;
            },
            5000, wanted);
    });
    if (!failed) return {};
    return std::string(tx::kFalhaNaCopia) + std::string(table) + ": " +
           (failed->description.empty() ? rt::errorText(*failed) : failed->description);
}

}  // namespace

std::string noFieldHoldsColumn(const std::string& name, const NumericSeen& seen, int keptInteger, int keptDecimals) {
    const auto named = [&](std::int64_t record, const std::string& value) {
        return std::string(tx::kNenhumCampoGuarda) + name + std::string(tx::kRegistroValor) + std::to_string(record) +
               ", " + value;
    };
    // Whether one value needing `need` fits a field beside what it keeps.
    const auto fitsAlone = [&](const NumberNeeds& need) {
        const int dec = std::max(keptDecimals, need.decimals);
        return need.finite && dec <= kMostDecimals &&
               widthFor(std::max(keptInteger, need.integerChars), dec) <= kWidest;
    };
    if (!seen.most.finite) return named(seen.intRecord, seen.intValue);  // the first that is not finite
    if (!fitsAlone(NumberNeeds{1, seen.most.decimals, true})) return named(seen.decRecord, seen.decValue);
    if (!fitsAlone(NumberNeeds{seen.most.integerChars, 0, true})) return named(seen.intRecord, seen.intValue);
    if (!fitsAlone(seen.wide)) return named(seen.wideRecord, seen.wideValue);
    // Each fits a field of its own, but no one field holds the integer
    // digits of the one and the decimals of the other.
    return named(seen.intRecord, seen.intValue) + std::string(tx::kJuntoComORegistro) + std::to_string(seen.decRecord) +
           ", " + seen.decValue;
}

NumberNeeds numberNeeds(const NumberDigits& n) {
    NumberNeeds need;
    if (!n.finite()) {
        need.finite = false;
        need.integerChars = kPastAnyField;
        return need;
    }
    const long ints = std::min<long>(n.integerDigits(), kPastAnyField);
    need.integerChars = static_cast<int>(std::max<long>(1, ints)) + (n.neg ? 1 : 0);
    need.decimals = static_cast<int>(std::min<long>(n.decimals(), kPastAnyField));
    return need;
}

NumberNeeds numberNeeds(const rt::Value& number) {
    const std::optional<NumberDigits> n = readNumberDigits(numberText(number));
    return n ? numberNeeds(*n) : NumberNeeds{kPastAnyField, 0, false};
}

std::optional<NumberDigits> cellDigits(const FieldInfo& cell, std::string_view text, std::string& shown) {
    if (cell.single) {
        // The float the double's text stands for, at its shortest.
        const std::string copy(text);
        char* end = nullptr;
        const double d = std::strtod(copy.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(d)) {
            char buf[32];
            const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
            if (ec == std::errc()) {
                shown.assign(buf, ptr);
                return readNumberDigits(shown);
            }
        }
    }
    shown.assign(text);
    return readNumberDigits(text);
}

void NumericSeen::see(const NumberDigits& number, std::string_view text, std::int64_t recno) {
    const NumberNeeds need = numberNeeds(number);
    if (!most.finite) return;  // the first that no field holds names the column
    if (!need.finite || need.integerChars > most.integerChars || intRecord == 0) {
        most.integerChars = std::max(most.integerChars, need.integerChars);
        most.finite = need.finite;
        intRecord = recno;
        intValue = quotedServerText(text);
        intText.assign(text);
    }
    if (need.decimals > most.decimals || decRecord == 0) {
        most.decimals = std::max(most.decimals, need.decimals);
        decRecord = recno;
        decValue = quotedServerText(text);
        decText.assign(text);
    }
    if (need.finite &&
        (wideRecord == 0 || widthFor(need.integerChars, need.decimals) > widthFor(wide.integerChars, wide.decimals))) {
        wide = need;
        wideRecord = recno;
        wideValue = quotedServerText(text);
    }
}

void NumericSeen::see(const rt::Value& number, std::int64_t recno) {
    const std::string text = numberText(number);
    if (const std::optional<NumberDigits> n = readNumberDigits(text)) see(*n, text, recno);
}

std::string widenNumericField(rt::FieldInfo& f, const NumericSeen& seen) {
    // What the field holds now: integer characters beside its decimals.
    const int room = std::max(1, f.len - (f.dec > 0 ? f.dec + 1 : 0));
    if (!seen.most.finite) return noFieldHoldsColumn(f.name, seen, room, f.dec);
    const int intChars = std::max(room, seen.most.integerChars);
    const int dec = std::max(f.dec, seen.most.decimals);
    const int len = widthFor(intChars, dec);
    if (len > kWidest || dec > kMostDecimals) return noFieldHoldsColumn(f.name, seen, room, f.dec);
    f.len = len;
    f.dec = dec;
    return {};
}

std::string widenedLine(const rt::FieldInfo& before, const rt::FieldInfo& after, const NumericSeen& seen,
                        std::string_view table) {
    const bool byInt = seen.most.integerChars > before.len - (before.dec > 0 ? before.dec + 1 : 0);
    std::string value(static_cast<std::size_t>(after.len), ' ');
    const std::optional<NumberDigits> n = readNumberDigits(byInt ? seen.intText : seen.decText);
    if (n && writeNumberDigits(*n, after.len, after.dec, value.data())) value = rt::ALLTRIM(value);
    else value = byInt ? seen.intValue : seen.decValue;
    return std::string(tx::kCampo) + after.name + " (" + std::to_string(before.len) + "," + std::to_string(before.dec) +
           ")" + std::string(tx::kAumentadoPara) + "(" + std::to_string(after.len) + "," + std::to_string(after.dec) +
           ")" + std::string(tx::kNaTabela) + std::string(table) + std::string(tx::kRegistroValor) +
           std::to_string(byInt ? seen.intRecord : seen.decRecord) + ", " + value;
}

std::string fitNumericFields(rt::WorkArea& source, std::vector<rt::FieldInfo>& fields, std::string_view table,
                             std::vector<std::string>& widened) {
    std::vector<Column> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::FieldInfo& f = fields[i];
        if (f.type != 'N') continue;
        const int field = static_cast<int>(i + 1);
        const SR_COLUMN* sqlColumn = columnOf(source, field);
        const bool floating = sqlColumn && sqlColumn->db.floating;
        const bool scaleFree = sqlColumn && sqlColumn->db.scaleFree;
        if (!floating && !scaleFree && fitsAsDeclared(f)) continue;
        Column c;
        c.field = field;
        c.floating = floating;
        c.scaleFree = scaleFree;
        if (auto* sql = dynamic_cast<SQLDRV_AREA*>(&source); sql && sql->object())
            c.column = sql->object()->ColumnOfField(field);
        columns.push_back(std::move(c));
    }
    if (columns.empty()) return {};
    if (std::string p = measure(source, columns, table); !p.empty()) return p;

    for (const Column& c : columns) {
        rt::FieldInfo& f = fields[static_cast<std::size_t>(c.field - 1)];
        const NumberNeeds& most = c.seen.most;
        if (!most.finite) return noFieldHoldsColumn(f.name, c.seen);
        if (c.scaleFree) {
            // No declared scale: the field its values need, the N 18,6 the
            // column is described as while that holds them all.
            if (most.decimals <= f.dec && widthFor(most.integerChars, f.dec) <= f.len) continue;
            const rt::FieldInfo before = f;
            const bool intFits = most.integerChars <= kWidest;
            if (!intFits || most.decimals > kMostDecimals || widthFor(most.integerChars, most.decimals) > kWidest)
                return noFieldHoldsColumn(f.name, c.seen);
            f.len = kWidest;
            f.dec = most.decimals;
            widened.push_back(widenedLine(before, f, c.seen, table));
            continue;
        }
        // The widest field: the decimals the column declares (a double as
        // many as a field takes) in what the integer part leaves, never
        // fewer than a value needs.
        const int room = std::max(0, kWidest - most.integerChars - 1);
        const int wanted = c.floating ? kMostDecimals : std::clamp(f.dec, 0, kMostDecimals);
        const int dec = std::max(std::min(wanted, room), most.decimals);
        const bool intFits = most.integerChars <= kWidest;
        if (!intFits || dec > std::min(room, kMostDecimals)) return noFieldHoldsColumn(f.name, c.seen);
        f.len = kWidest;
        f.dec = dec;
    }
    return {};
}

}  // namespace rvz
