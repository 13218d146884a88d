// Layout of the station settings record: building and reading it.
#include "startup/station_record.h"

#include <algorithm>

#include "runtime/strfuncs.h"

namespace rvz::station {
namespace {

// Cuts to `width` and then fills with blanks: "ab" at width 4 gives "ab  ", "abcdef" gives "abcd".
std::string pad(std::string_view s, std::size_t width) {
    std::string out(s.substr(0, std::min(s.size(), width)));
    out.resize(width, ' ');
    return out;
}

// Width of the block between the head and the first field; build writes it and parse reads past
// it, so both must agree on it.
constexpr std::size_t kFixedWidth = 1 + kUserWidth + kPasswordWidth + kDatabaseWidth + kHostWidth;

// Which global each field feeds; reserved fields have none.
constexpr std::array<std::string_view, kFieldCount> kFieldGlobals = {
    "",
    "",
    "",
    "V_KORVO_INI_DIRETORIO",
    "V_KORVO_INI_SERVIDOR_OU_ESTACAO",
    "V_KORVO_INI_IP_SERVIDOR",
    "V_KORVO_INI_LETRAMAPEAMENTO",
    "V_KORVO_INI_COMPARTILHAMENTO",
    "V_KORVO_INI_DIR_SERVIDOR",
    "V_KORVO_INI_MANTERMAPEAMENTO",
    "V_KORVO_INI_ATUALIZACAOAUTOMATICAMANUAL",
    "V_KORVO_INI_ATUAL_RARUZIZU",
    "",
    "V_KORVO_INI_NOME_DO_PC",
    "V_KORVO_INI_CODIGO_ESTACAO",
    "V_KORVO_INI_TEM_ACESSO_SITE_KORVO",
    "V_KORVO_INI_GATEWAY",
    "V_KORVO_INI_IP_DO_PC_SE_FIXO",
    "V_KORVO_INI_PC_LINUX_OU_WINDOWS",
    "V_KORVO_INI_IP_PC_LOCAL",
    "V_KORVO_INI_ROTA_LINUX",
    "",
};

// Reserved fields are written empty (the NovoCampo slot as its own name) and cleared when read, so
// nothing in them reaches the globals.
bool reserved(std::size_t n) { return n <= 3 || n == kNovoCampo || n == kFieldCount; }

}  // namespace

// Field numbers run from 1; a number out of range answers "" just as a reserved field does, so
// callers skip it.
std::string_view fieldGlobal(std::size_t n) {
    return n >= 1 && n <= kFieldCount ? kFieldGlobals[n - 1] : std::string_view{};
}

// Head, then the fixed block (all blanks in the dbf build), then every field followed by the
// separator; a fixed value too long for its width is refused instead of being cut.
std::optional<std::string> build(const Record& r, std::string* error) {
    auto refuse = [error](std::string msg) -> std::optional<std::string> {
        if (error) *error = std::move(msg);
        return std::nullopt;
    };
    std::string out(r.dbfBuild ? kHeadDbf : kHeadBanco);
    if (r.dbfBuild) {
        out.append(kFixedWidth, ' ');
    } else {
        struct Fixed {
            std::string_view label;
            const std::string& value;
            std::size_t width;
        };
        const Fixed fixed[] = {
            {"Tipo do Banco de Dados", r.tipo, 1},
            {"Usuario do B.D.", r.usuario, kUserWidth},
            {"Senha do Usuario do B.D.", r.senha, kPasswordWidth},
            {"Banco de Dados", r.database, kDatabaseWidth},
            {"IP do Servidor", r.host, kHostWidth},
        };
        for (const auto& f : fixed) {
            // Trimmed first, so surrounding blanks do not count against the width.
            const std::string v = rt::trimBlanks(f.value);
            if (v.size() > f.width)
                return refuse(std::string(f.label) + " com mais de " + std::to_string(f.width) + " caracteres");
            out += pad(v, f.width);
        }
    }
    for (std::size_t n = 1; n <= kFieldCount; ++n) {
        std::string v = n == kNovoCampo ? std::string("NovoCampo")
                        : reserved(n)   ? std::string()
                                        : rt::trimBlanks(r.field(n));
        // A value holding the separator, or ending in its character, would
        // be cut at the wrong place when read back.
        if (v.find(kSeparator) != std::string::npos || (!v.empty() && v.back() == '_'))
            return refuse("Campo " + std::to_string(n) + " contem o separador \"__\"");
        out += v;
        out += kSeparator;
    }
    return out;
}

// The head may stand anywhere in the text; what comes before it is ignored.
std::optional<Record> parse(std::string_view text, bool dbfBuild) {
    const std::string_view head = dbfBuild ? kHeadDbf : kHeadBanco;
    const auto at = text.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + head.size());
    Record r;
    r.dbfBuild = dbfBuild;
    auto fixed = [&rest](std::size_t pos, std::size_t width) {
        // A position past the end gives ""; a width past the end is cut short by substr.
        return pos < rest.size() ? rt::trimBlanks(rest.substr(pos, width)) : std::string();
    };
    r.tipo = fixed(0, 1);
    r.usuario = fixed(1, kUserWidth);
    r.senha = fixed(1 + kUserWidth, kPasswordWidth);
    r.database = fixed(1 + kUserWidth + kPasswordWidth, kDatabaseWidth);
    r.host = fixed(1 + kUserWidth + kPasswordWidth + kDatabaseWidth, kHostWidth);

    r.fieldsRead = 0;
    // Fields are split only when something follows the fixed block; otherwise fieldsRead stays 0.
    if (rest.size() > kFixedWidth) {
        std::string_view vars = rest.substr(kFixedWidth);
        // Text after the last separator is not a field.
        while (r.fieldsRead < kFieldCount) {
            const auto sep = vars.find(kSeparator);
            if (sep == std::string_view::npos) break;
            // "a__b__c" yields "a" and "b"; "c" has no separator after it and is dropped, and
            // fields not reached keep their empty default.
            r.fields[r.fieldsRead++] = std::string(vars.substr(0, sep));
            vars.remove_prefix(sep + kSeparator.size());
        }
    }
    for (std::size_t n = 1; n <= kFieldCount; ++n)
        if (reserved(n)) r.field(n).clear();
    return r;
}

std::string maskPassword(std::string_view plain, bool dbfBuild) {
    std::string out(plain);
    const auto at = out.find(dbfBuild ? kHeadDbf : kHeadBanco);
    if (at == std::string::npos || dbfBuild) return out;
    // The password starts after the head, the type character and the user; the end is clamped to
    // the text's length, and the dbf build holds no password to blank.
    const std::size_t from = at + kHeadBanco.size() + 1 + kUserWidth;
    for (std::size_t i = from; i < std::min(out.size(), from + kPasswordWidth); ++i) out[i] = ' ';
    return out;
}

}  // namespace rvz::station
