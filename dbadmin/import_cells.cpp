/*
 * Checks the server's text of one cell against the DBF field it goes into, so that any value
 * written differently from how the server holds it is reported rather than changed silently. The
 * CellCheck constructor picks one kind per column from the driver's column type. After that, look
 * inspects each cell's text. It returns nullopt when the field holds the value as it is, or a
 * CellChange with the quoted server value, what was written and why. The date helpers sort out
 * infinite, before-Christ and invalid texts.
 */
#include "dbadmin/import_cells.h"

#include "dbadmin/import_numbers.h"
#include "dbadmin/import_texts.h"
#include "runtime/datefuncs.h"
#include "sqldriver/sqlfieldconv.h"

namespace rvz {

namespace {

namespace tx = import_texts;

bool infinite(std::string_view text) { return text == "infinity" || text == "-infinity"; }
bool beforeChrist(std::string_view text) { return text.ends_with(" BC"); }

// A date and time a T field holds: a real date, a time before 24:00 and
// nothing after it but the zone of a PostgreSQL timestamptz (the value is
// the session's local time, which the text shows).
bool dateTimeHeld(std::string_view text) {
    // The first ten characters must form a date isoDate accepts; a bare date such as "2024-01-05"
    // is then held.
    if (text.size() < 10 || isoDate(text.substr(0, 10)).empty()) return false;
    if (text.size() == 10) return true;
    if (text[10] != ' ' && text[10] != 'T') return false;
    std::string_view time = text.substr(11);
    // The zone begins at the first '+' or '-' after the date part, and only digits and colons may
    // follow it: in "2024-01-05 10:30:00+02" the time checked is "10:30:00".
    if (const std::size_t zone = time.find_first_of("+-"); zone != std::string_view::npos) {
        for (char c : time.substr(zone + 1))
            if ((c < '0' || c > '9') && c != ':') return false;
        time = time.substr(0, zone);
    }
    // The hour is compared as text against "24", so "24:00:00" is refused, and at least "HH:MM" is
    // required.
    return time.size() >= 5 && time.substr(0, 2) < "24" && isoTimeMillis(time).has_value();
}

// The zero date and time of MySQL/MariaDB: the empty value, as the zero date is.
bool zeroDateTime(std::string_view text) {
    // "0000-00-00 00:00:00.000" passes, since only blanks, zeros, colons and dots may follow the
    // zero date.
    if (!text.starts_with("0000-00-00")) return false;
    for (char c : text.substr(10))
        if (c != ' ' && c != '0' && c != ':' && c != '.') return false;
    return true;
}

// Every blanked change carries the quoted server text and the empty-value word, with blank set so
// the caller leaves the field empty.
CellChange blank(std::string_view text, std::string_view why) {
    return CellChange{quotedServerText(text), std::string(tx::kVazio), std::string(why), true};
}

}  // namespace

std::string dateTextProblem(std::string_view text) {
    if (infinite(text)) return std::string(tx::kDataInfinita);
    if (beforeChrist(text)) return std::string(tx::kDataAntesDeCristo);
    // A text of any other length is invalid, so "10000-01-01" (eleven characters) gets
    // kDataInvalida.
    if (text == "0000-00-00" || (text.size() == 10 && !isoDate(text).empty())) return {};
    return std::string(tx::kDataInvalida);
}

CellCheck::CellCheck(const FieldInfo& cell, bool numberLogical) {
    switch (cell.sqlType) {
        case 1:   // character
        case -1:  // long text
            kind_ = Kind::Text;
            break;
        // This type is checked only where the server sends logicals as numbers; otherwise it goes
        // unchecked.
        case -7: kind_ = numberLogical ? Kind::Logical : Kind::None; break;
        case 9: kind_ = Kind::Date; break;
        case -40: kind_ = Kind::DateTime; break;
        case 10: kind_ = Kind::Time; break;
        default: kind_ = Kind::None; break;
    }
}

std::optional<CellChange> CellCheck::look(std::string_view text, bool null, bool replaced) const {
    if (null || kind_ == Kind::None) return std::nullopt;
    switch (kind_) {
        case Kind::Text: {
            // Trailing blanks are dropped from the shown value, and read stays empty because the
            // replaced text is shown as written.
            if (!replaced) return std::nullopt;
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            return CellChange{{}, "'" + quotedServerText(text) + "'", std::string(tx::kForaDaPagina), false};
        }
        case Kind::Logical: {
            if (text == "0" || text == "1" || text.empty()) return std::nullopt;
            // "5" becomes ".T.", while "00" has no nonzero digit and becomes ".F.", and both are
            // reported.
            const bool truth = text.find_first_of("123456789") != std::string_view::npos;
            return CellChange{quotedServerText(text), truth ? ".T." : ".F.", std::string(tx::kLogicoDeNumero), false};
        }
        case Kind::Date: {
            if (text.empty()) return std::nullopt;
            const std::string why = dateTextProblem(text);
            if (why.empty()) return std::nullopt;
            return blank(text, why);
        }
        case Kind::DateTime: {
            // Rounding past the last millisecond is tested before validity, so that value is kept
            // at the year's end instead of being blanked.
            if (!text.empty() && isoRoundsPastLastMilli(text))
                return CellChange{quotedServerText(text), "9999-12-31 23:59:59.999", std::string(tx::kAlemDoAno9999),
                                  false};
            if (text.empty() || zeroDateTime(text) || dateTimeHeld(text)) return std::nullopt;
            if (infinite(text)) return blank(text, tx::kDataInfinita);
            if (beforeChrist(text)) return blank(text, tx::kDataAntesDeCristo);
            return blank(text, tx::kDataInvalida);
        }
        case Kind::Time: {
            if (text.empty()) return std::nullopt;
            if (isoRoundsPastLastMilli(text))
                return CellChange{quotedServerText(text), "23:59:59.999", std::string(tx::kAlemDoUltimoMilesimo),
                                  false};
            const std::optional<std::int64_t> ms = isoTimeMillis(text);
            // Only times in [0, one day) pass; "24:00:00" equals a full day and is blanked.
            if (ms && *ms >= 0 && *ms < rt::kMillisPerDay) return std::nullopt;
            return blank(text, tx::kHoraForaDoDia);
        }
        case Kind::None: break;
    }
    return std::nullopt;
}

}  // namespace rvz
