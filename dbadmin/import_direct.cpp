#include "dbadmin/import_direct.h"

#include <cstring>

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
    // SQL NULL and empty text read as the column's empty value.
    const bool empty = null || text.empty();
    switch (kind_) {
        case Kind::Character: {
            // The column's text cut or padded to the column, then to the
            // field; what does not fit the field takes the general way (which
            // refuses it).
            const std::string_view cut =
                empty ? std::string_view() : text.substr(0, static_cast<std::size_t>(cellLen_));
            std::size_t used = cut.size();
            while (used > 0 && cut[used - 1] == ' ') --used;
            if (used > static_cast<std::size_t>(len_)) return false;
            const std::size_t kept = std::min(cut.size(), static_cast<std::size_t>(len_));
            out.resize(static_cast<std::size_t>(len_));
            if (kept > 0) std::memcpy(out.data(), cut.data(), kept);
            std::memset(out.data() + kept, ' ', out.size() - kept);
            return true;
        }
        case Kind::Number: return number(empty ? std::string_view("0") : text, out);
        case Kind::Date: {
            out.assign(8, ' ');
            if (empty || rt::Date(isoDate(text)).empty()) return true;
            out.assign(text.substr(0, 4));
            out.append(text.substr(5, 2));
            out.append(text.substr(8, 2));
            return true;
        }
        case Kind::None: break;
    }
    return false;
}

// "-123.4500" as the field writes it, right-aligned: the sign, the integer
// digits ("0" for none) and exactly dec_ decimals.  Only texts of at most 15
// characters (every digit then survives the double the value is read as)
// in the plain form [-]digits[.digits], whose decimals the field holds.
bool DirectField::number(std::string_view text, std::string& out) const {
    if (text.size() > 15) return false;
    std::size_t i = 0;
    const bool minus = text[0] == '-';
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
    if (i != text.size() || (whole.empty() && frac.empty())) return false;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    if (static_cast<int>(frac.size()) > dec_) return false;  // rounding: the general way refuses it
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.empty()) whole = "0";
    const bool zero = whole == "0" && frac.empty();
    std::string digits;
    if (minus && !zero) digits += '-';
    const bool dropZero = [&] {
        // "0.5" drops its leading zero (".5") where that alone makes it fit.
        const std::size_t full = digits.size() + whole.size() + (dec_ > 0 ? 1 + static_cast<std::size_t>(dec_) : 0);
        return full > static_cast<std::size_t>(len_) && whole == "0" && dec_ > 0;
    }();
    if (!dropZero) digits += whole;
    if (dec_ > 0) {
        digits += '.';
        digits += frac;
        digits.append(static_cast<std::size_t>(dec_) - frac.size(), '0');
    }
    if (digits.size() > static_cast<std::size_t>(len_)) return false;
    out.assign(static_cast<std::size_t>(len_) - digits.size(), ' ');
    out += digits;
    return true;
}

}  // namespace rvz
