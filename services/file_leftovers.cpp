/*
 * Line readers that load a text file whole and can erase it afterwards, a creator for a one-row
 * local table, and installer placeholders, most of which do nothing. Both readers go through
 * readLines; the second then cuts every line into 60-character pieces.
 */
#include "services/file_leftovers.h"

#include <fstream>

#include "console/alias_scope.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/files.h"

namespace rvz {
namespace {

constexpr std::size_t kReadLineWidth = 60;

// The file is read in binary so each line's trailing CR is stripped by hand; it is closed before
// any erase, and a missing file returns before the erase test, so nothing is erased. The erase
// flag is trimmed and upper-cased, so " s" counts.
std::vector<std::string> readLines(const std::string& file, std::string_view erase) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in) return lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    in.close();
    if (rt::UPPER(rt::trimBlanks(erase)) == "S") eraseFile(file);
    return lines;
}

}  // namespace

std::vector<std::string> ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE(const std::string& file,
                                                                              std::string_view erase) {
    return readLines(file, erase);
}

std::vector<std::string> ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_READLINE(const std::string& file,
                                                                             std::string_view erase) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(file, erase)) {
        // An empty line is kept as one blank so it still takes an entry; a 130-character line
        // gives pieces of 60, 60 and 10.
        if (line.empty()) {
            out.emplace_back(" ");
            continue;
        }
        for (std::size_t p = 0; p < line.size(); p += kReadLineWidth) out.push_back(line.substr(p, kReadLineWidth));
    }
    return out;
}

bool DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR() {
    RT_ROUTINE("DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR");
    const std::string file = rt::trimBlanks(rt::nameText("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO"));
    // A blank name or an existing file returns false without touching anything.
    if (file.empty() || fileExists(file)) return false;
    // Each field is name, type, width and 0.
    auto f = [](const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); };
    const rt::Value fields = rt::arr({f("SITUACAO", "C", 1), f("DATAINICIO", "D", 8), f("HORAINICIO", "C", 6),
                                      f("NRODOPID", "C", 12), f("EXECUTAVEL", "C", 30), f("SEGUNDOS", "N", 14),
                                      f("DATACHECA", "D", 8), f("HORACHECA", "C", 6), f("PORTSOCKET", "N", 6)});
    rt::AreaSelect keep(rt::workAreas().current());
    if (!rt::dbCreate(file, fields, "DBFNTX")) return false;
    if (!rt::dbUseArea(true, "DBFNTX", file, "SupExt", false)) return false;
    // The append's result is what is returned; the commit and the close of SupExt run either way.
    const bool ok = rt::dbAppend();
    rt::dbCommit();
    rt::workAreas().closeAlias("SupExt");
    return ok;
}

void PENDENCIAS__PASTA_LOCAL__GRAVAR() {}
bool PENDENCIAS__PASTA_LOCAL__PROCURAR_SE_TEM() { return false; }
void PENDENCIAS__PASTA_LOCAL__EXCLUIR() {}

void PENDENCIAS__PASTA_LOCAL__RESOLVER(std::string_view code) {
    // Trimmed, so " 001 " also matches.
    if (rt::trimBlanks(code) == "001") PENDENCIAS__PASTA_LOCAL__KORVO_INI();
}

void PENDENCIAS__PASTA_LOCAL__KORVO_INI() { AliasScope av2("AV2"); }

void APAGAR_ARQUIVOS_TEMPORARIOS_KORVOUSB() {}

}  // namespace rvz
