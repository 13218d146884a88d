// Index check and repair: a table's registered indexes against the
// catalogue's index list.
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/unattended.h"
#include "dbaccess/catalogue.h"
#include "dbaccess/catalogue_indexes.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kNaoConseguiuAbrir = "Nao Conseguiu Abrir o Arquivo ";
constexpr std::string_view kArquivoKorvo = "-> Arquivo Korvo.: ";
constexpr std::string_view kApagarIndice = "apagar indice ";
constexpr std::string_view kNoBd = "  -No B.D...: ";
constexpr std::string_view kChave = "  -Chave.: ";
constexpr std::string_view kNoKorvo = "  -No Korvo.: ";
constexpr std::string_view kIndiceOk = "  ==>> Indice OK  <<==";
constexpr std::string_view kIndiceErrado = "*********** Indice ERRADO ************";
constexpr std::string_view kIndiceCriado = "  -.Indice Criado..: ";
constexpr std::string_view kChaveCriada = "           - Chave.: ";
constexpr std::string_view kModuloExecutado = "Modulo Executado";

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
// Only "S" counts, in any case and with any padding: "s " is yes, while "Y" or "" is no.
bool yes(std::string_view flag) { return upperTrim(flag) == "S"; }

// The key of a regular registered index is its column list ("C001","C002");
// compared component by component like a key expression.
std::string driverKeyAsExpression(std::string key) {
    std::erase(key, '"');
    if (key.find('+') == std::string::npos)
        for (char& c : key)
            if (c == ',') c = '+';
    return key;
}

std::vector<std::string> keyComponents(const std::string& key) {
    // '+' is used when present: "C001 + C002" gives {"C001", "C002"}. "C001,C002" splits on
    // commas, and an empty key gives one empty part.
    const char sep = key.find('+') != std::string::npos ? '+' : ',';
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = key.find(sep, from);
        // When no separator remains, at is npos and the substring runs to the end of the key.
        parts.push_back(rt::ALLTRIM(std::string_view(key).substr(from, at - from)));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts;
}

}  // namespace

std::string TABELAS__AJUSTAR_INDICES(std::string_view code, std::string_view aliasArg, std::string_view writeNote,
                                     std::string_view checkOnly, std::string_view exclusive, std::string_view quiet,
                                     std::string_view dropAndRecreate) {
    RT_ROUTINE("TABELAS__AJUSTAR_INDICES");
    const std::string table = rt::LOWER(rt::ALLTRIM(code)) + "_dbf";
    // For code "m001" the table is "m001_dbf" and the bag is "m001_dbf_x". Index names shown in
    // the log are the bag plus "_" and a two-digit tag.
    const std::string bag = table + "_x";
    // When routines run for the supervisor, no error boxes or messages are shown, but an open
    // failure still ends the program.
    const bool externa = runsRoutinesForSupervisor();
    const bool silencioso = yes(quiet);
    std::string alias = upperTrim(aliasArg);
    if (alias.empty()) {
        // Without an alias, the built-in catalogue's entry for code + ".dbf" supplies one. If none
        // is found, alias stays empty, so no catalogue keys are compared and no index is created.
        if (const CatalogueEntry* e = Catalogue::builtIn().findDbfFile(rt::ALLTRIM(code) + ".dbf")) alias = e->alias;
    }
    const int anterior = rt::workAreas().current();

    // The table must open in the mode asked for.
    rt::workAreas().closeAlias(alias);
    // A failed trial open ends the whole program with exit status 1, after an error message unless
    // running for the supervisor.
    if (!openSqlTableQuietly(table, alias, !yes(exclusive))) {
        if (!externa) G_ERRO(std::string(kNaoConseguiuAbrir) + table);
        rt::setExitStatus(1);
        rt::quit(1);
    }
    // The table is closed again at once; the index listing and the drops below address it by name.
    rt::workAreas().closeAlias(alias);

    std::string log;
    // Every note is one line ending in CR LF. The log is returned after the "S" or "N" letter.
    auto note = [&log](std::string_view line) {
        log += line;
        log += kCrLf;
    };
    // Each entry is read at 0 (the name used for drops), at 2 (the key) and at 5 (a name whose
    // last two characters are the tag number).
    const rt::Value driverList = SR_LISTINDEX(table);
    note(" ");
    note(std::string(kArquivoKorvo) + table);
    const auto catalogue =
        alias.empty() ? std::vector<std::pair<std::string, std::string>>{} : catalogueIndexes(alias, silencioso);

    if (yes(exclusive) || yes(dropAndRecreate)) {
        // Every index the database listed is dropped by name.
        for (std::size_t i = 0; driverList.isArray() && i < driverList.size(); ++i) {
            const std::string name = rt::ALLTRIM(textOf(driverList.at(i).at(0)));
            if (!externa) G_MENS(std::string(kApagarIndice) + name);
            SR_DROPINDEX(name);
        }
    }

    // Built again by the catalogue's opener.
    if (yes(dropAndRecreate)) {
        if (!alias.empty()) {
            ABRIR_ARQ(rt::Value(alias), "S", "N", "N");
            rt::workAreas().closeAlias(alias);
        }
        rt::workAreas().select(anterior);
        return "N" + log;
    }

    // Each catalogue key against the database index whose name ends in its
    // tag number.
    bool diferente = false;
    std::vector<std::size_t> criar;
    const std::size_t noBanco = driverList.isArray() ? driverList.size() : 0;
    if (!catalogue.empty()) {
        // A count mismatch only marks the table as different: no keys are compared and nothing is
        // queued for creation.
        if (catalogue.size() != noBanco) {
            diferente = true;
        } else {
            for (std::size_t n = 0; n < catalogue.size(); ++n) {
                // Catalogue position n has tag n + 1 in two digits: n = 0 gives "01", and n = 11
                // gives "12".
                const std::string tag = rt::STRZERO(rt::Value(static_cast<std::int64_t>(n + 1)), 2);
                const rt::Value* achado = nullptr;
                for (std::size_t i = 0; i < noBanco; ++i) {
                    const std::string t = rt::ALLTRIM(textOf(driverList.at(i).at(5)));
                    // Database entries are matched by their tag suffix, not by list position, so a
                    // name ending in "03" answers catalogue entry n = 2.
                    if (t.size() >= 2 && t.substr(t.size() - 2) == tag) {
                        achado = &driverList.at(i);
                        break;
                    }
                }
                if (!achado) {
                    diferente = true;
                    criar.push_back(n);
                    continue;
                }
                // The database key is rewritten as a '+' expression so that both sides can be
                // split the same way.
                const std::string chaveBanco = driverKeyAsExpression(textOf(achado->at(2)));
                note(" ");
                note(std::string(kNoBd) + bag + "_" + tag + std::string(kChave) + rt::UPPER(chaveBanco));
                note(std::string(kNoKorvo) + catalogue[n].first + std::string(8, ' ') + std::string(kChave) +
                     catalogue[n].second);
                const std::vector<std::string> partes = keyComponents(catalogue[n].second);
                bool ok = true;
                // Component p must be found as part p + 1 of the database key. The first miss ends
                // the loop and marks the index as wrong.
                for (std::size_t p = 0; p < partes.size() && ok; ++p)
                    ok = ACHOU_CAMPO_NA_CHAVE(partes[p], static_cast<int>(p + 1), chaveBanco);
                if (ok) {
                    note(kIndiceOk);
                } else {
                    note(kIndiceErrado);
                    diferente = true;
                    criar.push_back(n);
                }
            }
        }
    }

    // Creation needs checkOnly not set to "S", at least one missing or wrong index queued, and the
    // table reopening in the asked mode.
    if (!yes(checkOnly) && !criar.empty() && openSqlTableQuietly(table, alias, !yes(exclusive))) {
        for (std::size_t n : criar) {
            const std::string tag = rt::STRZERO(rt::Value(static_cast<std::int64_t>(n + 1)), 2);
            // Each order is created from the top of the table, in the current work area, with the
            // catalogue's key and its tag.
            rt::dbGoTop();
            rt::OrderCreateInfo order;
            order.bag = bag;
            order.tag = tag;
            order.keyText = catalogue[n].second;
            if (rt::WorkArea* w = rt::currentArea()) w->orderCreate(order);
            note(std::string(kIndiceCriado) + tag);
            note(std::string(kChaveCriada) + catalogue[n].second);
        }
    }

    rt::workAreas().closeAlias(alias);
    rt::workAreas().select(anterior);
    if (yes(writeNote) && !externa) G_ERRO(kModuloExecutado);
    // The result starts with "S" when any difference was found and "N" otherwise, followed by the
    // log.
    return (diferente ? "S" : "N") + log;
}

}  // namespace rvz
