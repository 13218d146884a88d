/*
 * Spells whole numbers and money amounts in upper-case Portuguese words. groupWords names one
 * value from 0 to 999 from the three word tables. wholeWords splits a larger number into
 * three-digit groups and adds MIL or a Scale word to each. G_EXTENS rounds the value to cents,
 * then spells the reais through wholeWords and the centavos through groupWords. STR111 only parses
 * up to three digits and passes them to groupWords.
 */
#include "services/money_words.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/numfuncs.h"

namespace rvz {
namespace {

constexpr std::array<const char*, 20> kUnits = {
    "",    "UM",   "DOIS", "TRES",  "QUATRO",   "CINCO",  "SEIS",      "SETE",      "OITO",    "NOVE",
    "DEZ", "ONZE", "DOZE", "TREZE", "QUATORZE", "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"};
// Values below twenty are spelled from kUnits alone, so entries 0 and 1 of kTens are never read.
constexpr std::array<const char*, 10> kTens = {"",          "",         "VINTE",   "TRINTA",  "QUARENTA",
                                               "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA", "NOVENTA"};
constexpr std::array<const char*, 10> kHundreds = {
    "",           "CENTO",      "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
    "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};

// Singular and plural of each group above the units, from thousands up.
struct Scale {
    const char* one;
    const char* many;
};
// wholeWords reads only entries 1 and 2, for the third and fourth groups; thousands have their own
// branch.
constexpr std::array<Scale, 3> kScales = {{{"MIL", "MIL"}, {"MILHAO", "MILHOES"}, {"BILHAO", "BILHOES"}}};

// Takes n from 0 to 999, and 0 gives "". For 123 the pieces CENTO, VINTE and TRES are joined as
// "CENTO E VINTE E TRES"; only exactly 100 becomes CEM.
std::string groupWords(int n) {
    if (n == 100) return "CEM";
    std::vector<std::string> parts;
    if (n >= 100) parts.emplace_back(kHundreds[static_cast<std::size_t>(n / 100)]);
    const int rest = n % 100;
    if (rest >= 20) {
        parts.emplace_back(kTens[static_cast<std::size_t>(rest / 10)]);
        if (rest % 10) parts.emplace_back(kUnits[static_cast<std::size_t>(rest % 10)]);
    } else if (rest > 0) {
        parts.emplace_back(kUnits[static_cast<std::size_t>(rest)]);
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " E ") + p;
    return out;
}

// Whole number below a trillion in words, without currency.
std::string wholeWords(std::int64_t n) {
    if (n == 0) return {};
    std::vector<int> groups;  // units group first
    // Groups run from the lowest, so 1234567 gives {567, 234, 1}.
    for (std::int64_t v = n; v > 0; v /= 1000) groups.push_back(static_cast<int>(v % 1000));
    std::string out;
    for (std::size_t i = groups.size(); i-- > 0;) {
        const int g = groups[i];
        if (g == 0) continue;
        std::string words;
        if (i == 0) {
            words = groupWords(g);
        } else if (i == 1) {
            // "MIL", never "UM MIL".
            words = g == 1 ? "MIL" : groupWords(g) + " MIL";
        } else {
            const Scale& s = kScales[i - 1];
            words = groupWords(g) + " " + (g == 1 ? s.one : s.many);
        }
        if (!out.empty()) {
            // The last group is joined by "E" when it is below a hundred or
            // a round hundred ("MIL E CEM", "MIL E VINTE"), else by a comma.
            bool lastGroup = true;
            // lastGroup stays true when no lower group is non-zero. For 1100 the groups are {100,
            // 1}, giving "MIL E CEM"; 1234 gives "MIL, DUZENTOS E TRINTA E QUATRO".
            for (std::size_t j = i; j-- > 0;)
                if (groups[j] != 0) lastGroup = false;
            out += lastGroup && (g < 100 || g % 100 == 0) ? " E " : ", ";
        }
        out += words;
    }
    return out;
}

}  // namespace

std::string STR111(std::string_view digits) {
    if (digits.empty() || digits.size() > 3) return {};
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {};
        n = n * 10 + (c - '0');
    }
    return groupWords(n);
}

std::string G_EXTENS(const rt::Value& value) {
    if (!value.isNumber()) return {};
    const double v = std::fabs(rt::roundHalfAway(value.num(), 2));
    if (v >= 1e12) return {};
    // Rounding after scaling keeps a value such as 0.29, held in binary just below it, from losing
    // a cent. For example, 12.34 gives 1234 cents, split into 12 reais and 34 centavos.
    const auto cents = static_cast<std::int64_t>(std::llround(v * 100));
    const std::int64_t reais = cents / 100;
    const int centavos = static_cast<int>(cents % 100);
    std::string out;
    if (reais > 0) {
        out = wholeWords(reais);
        // "UM MILHAO DE REAIS": a whole number of millions or billions.
        const bool roundMillions = reais >= 1000000 && reais % 1000000 == 0;
        // 2000000 gives "DOIS MILHOES DE REAIS", 2000500 ends in "REAIS" without DE, and 1 gives
        // "UM REAL".
        out += reais == 1 ? " REAL" : (roundMillions ? " DE REAIS" : " REAIS");
    }
    if (centavos > 0) {
        if (!out.empty()) out += " E ";
        out += groupWords(centavos) + (centavos == 1 ? " CENTAVO" : " CENTAVOS");
    }
    // Reached when both parts are zero, as for 0 or 0.004.
    return out.empty() ? "ZERO REAIS" : out;
}

}  // namespace rvz
