/*
 * Turns runtime values into index key types, shapes and byte strings; keyType picks the letter
 * that both keyShape and keyBytes switch on, so a value outside C, N, D and L gets size 0 and no
 * key bytes.
 */
#include "runtime/ntx_key.h"

#include "runtime/datefuncs.h"
#include "runtime/numfuncs.h"

namespace rt::ntx {

char keyType(const Value& v) {
    if (v.isString()) return 'C';
    if (v.isNumber()) return 'N';
    if (v.isDate()) return 'D';
    if (v.isLogical()) return 'L';
    return 0;
}

void keyShape(const Value& v, std::size_t& size, int& dec) {
    dec = 0;
    switch (keyType(v)) {
        case 'C': size = v.str().size(); break;
        case 'N': {
            const std::string s = STR(v);
            size = s.size();
            const auto dot = s.find('.');
            // The decimals are the characters after the dot, so a STR text of "12.50" gives size 5
            // and dec 2.
            dec = dot == std::string::npos ? 0 : static_cast<int>(s.size() - dot - 1);
            break;
        }
        case 'D': size = 8; break;
        case 'L': size = 1; break;
        default: size = 0;
    }
}

std::optional<std::string> keyBytes(const Value& v, char type, std::size_t size, int dec, bool partial) {
    if (keyType(v) != type) return std::nullopt;
    std::string out;
    switch (type) {
        case 'C':
            out = v.str();
            if (out.size() > size) out.resize(size);
            if (!partial) out.resize(size, ' ');
            return out;
        case 'N': {
            out = STR(v, static_cast<int>(size), dec);
            out.resize(size, ' ');
            const bool negative = out.find('-') != std::string::npos;
            for (auto& c : out) {
                if (c == ' ' || c == '-') c = '0';
                // Mirroring turns '9' into '0' minus 13 and '0' into '0' minus 4, so a larger
                // digit gives a smaller byte; the minus sign and leading blanks, already made '0',
                // are mirrored with the rest.
                if (negative && c >= '0' && c <= '9') c = static_cast<char>('0' - (c - '0') - 4);
            }
            return out;
        }
        case 'D': return DTOS(v.date());
        case 'L': return std::string(v.logical() ? "T" : "F");
        default: return std::nullopt;
    }
}

}  // namespace rt::ntx
