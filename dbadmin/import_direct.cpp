#include "dbadmin/import_direct.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbadmin/import_numbers.h"
#include "sqldriver/sqlfieldconv.h"

namespace rvz {

DirectField::DirectField(const FieldInfo& cell, const rt::FieldInfo& target) {
    cellLen_ = cell.len;
    len_ = target.len;
    dec_ = target.dec;
    if (cell.sqlType == 1 && cell.type == 'C' && target.type == 'C' && cell.len >= 0) kind_ = Kind::Character;
    else if (cell.sqlType == 2 && cell.type == 'N' && !cell.floating && (target.type == 'N' || target.type == 'F') &&
             target.len > 0 && target.dec >= 0 && target.dec <= 15)
        kind_ = Kind::Number;
    else if (cell.sqlType == 9 && cell.type == 'D' && target.type == 'D' && target.len == 8) kind_ = Kind::Date;
}

bool DirectField::bytes(std::string_view text, bool null, std::string& out) const {
    if (kind_ == Kind::None) return false;
    std::string room(static_cast<std::size_t>(len_), ' ');
    if (!write(text, null, room.data())) return false;
    out = std::move(room);
    return true;
}

bool DirectField::write(std::string_view text, bool null, char* out) const {
    // SQL NULL and empty text read as the column's empty value.
    const bool empty = null || text.empty();
    const auto len = static_cast<std::size_t>(len_);
    switch (kind_) {
        case Kind::Character: {
            // The text padded to the field; a text longer than its column or
            // its field (trailing blanks aside) takes the general way, which
            // refuses it: it is never cut.
            const std::string_view cut = empty ? std::string_view() : text;
            if (cut.size() > std::min(len, static_cast<std::size_t>(std::max(cellLen_, 0)))) {
                std::size_t used = cut.size();
                while (used > 0 && cut[used - 1] == ' ') --used;
                if (used > len || used > static_cast<std::size_t>(std::max(cellLen_, 0))) return false;
            }
            const std::size_t kept = std::min(cut.size(), len);
            if (kept > 0) std::memcpy(out, cut.data(), kept);
            std::memset(out + kept, ' ', len - kept);
            return true;
        }
        case Kind::Number: return number(empty ? std::string_view("0") : text, out);
        case Kind::Date: {
            // Only "YYYY-MM-DD" or the zero date: anything else (a date
            // before Christ, "infinity", a zero month) takes the general
            // way, where it is told.
            if (empty || text == "0000-00-00") {
                std::memset(out, ' ', 8);
                return true;
            }
            if (text.size() != 10 || rt::Date(isoDate(text)).empty()) return false;
            std::memcpy(out, text.data(), 4);
            std::memcpy(out + 4, text.data() + 5, 2);
            std::memcpy(out + 6, text.data() + 8, 2);
            return true;
        }
        case Kind::None: break;
    }
    return false;
}

// The number as the field writes it, right-aligned: its digits as the
// server's text gives them, at any length, never through a double.  The
// plain form [-]digits[.digits] every number column sends is written here
// as it is read (the import writes millions); exponent forms and anything
// else are read by readNumberDigits.  False when the field has no room for
// every digit: the general way then decides.
bool DirectField::number(std::string_view text, char* out) const {
    std::size_t i = 0;
    const bool minus = !text.empty() && text[0] == '-';
    if (minus) ++i;
    const std::size_t intFrom = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::string_view whole = text.substr(intFrom, i - intFrom);
    std::string_view frac;
    if (i < text.size() && text[i] == '.') {
        const std::size_t from = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        frac = text.substr(from, i - from);
    }
    if (i != text.size() || (whole.empty() && frac.empty())) {
        const std::optional<NumberDigits> n = readNumberDigits(text);
        return n && writeNumberDigits(*n, len_, dec_, out);
    }
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    if (static_cast<int>(frac.size()) > dec_) return false;  // rounding: the general way refuses it
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.empty()) whole = "0";
    const bool zero = whole == "0" && frac.empty();
    const bool sign = minus && !zero;
    const auto dec = static_cast<std::size_t>(dec_);
    const std::size_t point = dec > 0 ? 1 + dec : 0;
    // "0.5" drops its leading zero (".5") where that alone makes it fit.
    const bool dropZero =
        (sign ? 1 : 0) + whole.size() + point > static_cast<std::size_t>(len_) && whole == "0" && dec > 0;
    const std::size_t used = (sign ? 1 : 0) + (dropZero ? 0 : whole.size()) + point;
    const auto len = static_cast<std::size_t>(len_);
    if (used > len) return false;
    char* at = out;
    std::memset(at, ' ', len - used);
    at += len - used;
    if (sign) *at++ = '-';
    // An empty view may hold no pointer at all: memcpy is not given one.
    if (!dropZero && !whole.empty()) {
        std::memcpy(at, whole.data(), whole.size());
        at += whole.size();
    }
    if (dec > 0) {
        *at++ = '.';
        if (!frac.empty()) std::memcpy(at, frac.data(), frac.size());
        std::memset(at + frac.size(), '0', dec - frac.size());
    }
    return true;
}

}  // namespace rvz
