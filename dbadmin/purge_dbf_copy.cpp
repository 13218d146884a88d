// Copy of a suite table into a DBF file in a given folder, one of the
// table tools offered beside the purge.  The copy goes through the
// import's table copy: the older file is replaced only once every row is
// in, so a failure midway never leaves the folder without its file.
#include <cctype>
#include <string>

#include "console/messages.h"
#include "dbadmin/import_copy.h"
#include "dbadmin/purge.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

constexpr std::string_view kConfirmaArquivo = "Confirma este Arquivo ";
constexpr std::string_view kNaoAchou = "Nao Achou o arquivo no banco de dados ";
constexpr double kPausaSegundos = 3;

// "m001.dbf", "M001" -> "m001"; empty when the name is not a plain file
// name (it would write outside the folder).
std::string baseDoArquivo(std::string_view file) {
    std::string base = rt::LOWER(rt::ALLTRIM(file));
    if (base.size() > 4 && base.substr(base.size() - 4) == ".dbf") base.resize(base.size() - 4);
    if (base.empty()) return {};
    for (char c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return {};
    return base;
}

}  // namespace

bool EXP_DO_BD_PARA_DBF(std::string_view folder, std::string_view file, std::string_view) {
    RT_ROUTINE("EXP_DO_BD_PARA_DBF");
    const std::string base = baseDoArquivo(file);
    if (base.empty()) return false;
    const std::string table = base + "_dbf";
    if (!SR_EXISTTABLE(table)) {
        if (!G_CONF(std::string(kConfirmaArquivo) + table)) return false;
        if (!SR_EXISTTABLE(table)) {
            G_MENS(std::string(kNaoAchou) + table, true);
            rt::inkey(kPausaSegundos);
            return false;
        }
    }
    std::string pasta = rt::ALLTRIM(folder);
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    ImportNames names{pasta + base, rt::UPPER(table)};
    std::int64_t total = 0;
    ImportHooks hooks;
    hooks.opened = [&total](std::int64_t rows) { total = rows; };
    hooks.beforeRow = [&](std::int64_t n) {
        G_MENS("Arquivo:" + std::string(file) + "  " + " gravando " + std::to_string(n) + " de um total " +
               std::to_string(total));
    };
    const ImportOutcome out = importTableToDbf(names, SR_GETACTIVECONNECTION(), hooks);
    if (!out.ok) G_ERRO(out.problem);
    return out.ok;
}

}  // namespace rvz
