// Names and places of the update walk.
#include "update/exe_update_names.h"

#include <filesystem>
#include <system_error>

#include "console/messages.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

// The executables whose twin takes a double underscore.
constexpr std::string_view kNovoDuplo[] = {"RARUZIZU.EXE", "VARIVODA.EXE", "KORVO005.EXE", "KCOLINUX",
                                           "KORVO005",     "KORVO001.EXE", "KORVO003.EXE"};
// The running program's name is cut to its first eight characters and upper-cased before it is
// matched here, so each entry is exactly eight characters long: "raruzizu.exe" becomes "RARUZIZU"
// and matches.
constexpr std::string_view kVerificam[] = {"RARUZIZU", "KCOLINUX", "KORVO005", "KORVO003",
                                           "KORVO002", "KORVO001", "VARIVODA"};

// Keeps the text after the last '/' or '\\', so Linux and Windows paths both split. A path with no
// separator comes back whole, and a trailing separator gives "". For example, "a/b\\c.exe" gives
// "c.exe".
std::string baseDe(std::string_view caminho) {
    const auto p = caminho.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? caminho : caminho.substr(p + 1));
}

}  // namespace

// The list is built once on the first call, as a function-local static, and returned by reference,
// so every caller shares the same vector. Its order is the walk order.
const std::vector<ExeDaLista>& ATUAL_EXE__LISTA_FIXA() {
    static const std::vector<ExeDaLista> lista = {
        {'C', "raruzizu.exe", true, false},  {'W', "VarivOda.EXE", true, false},  {'5', "korvo005.exe", true, false},
        {'N', "kcolinux", true, false},      {'6', "korvo005", true, false},      {'1', "korvo001.exe", false, false},
        {'3', "korvo003.exe", false, false}, {'F', "korvofis.exe", false, false}, {'I', "korvoiex.exe", false, false},
        {'O', "korvofol.exe", false, false}, {'P', "korvopro.exe", false, false}, {'L', "roviveza.exe", false, false},
        {'2', "korvo002", false, true},      {'S', "korvofis", false, true},      {'X', "korvoiex", false, true},
        {'H', "korvofol", false, true},      {'R', "korvopro", false, true},      {'Q', "sqlkorvo", false, true},
    };
    return lista;
}

// Worked example: " /x/KORVO005.EXE " trims to the base name "KORVO005.EXE", which is in
// kNovoDuplo, so the result is "korvo005__novo.exe". Only that doubled branch lower-cases.
// "Korvofis.exe" keeps its case and becomes "Korvofis_novo.exe".
std::string ATUAL_EXE__NOME_DO_NOVO(std::string_view arquivo) {
    const std::string nome = baseDe(rt::ALLTRIM(arquivo));
    const std::string maiusculo = rt::UPPER(nome);
    bool duplo = false;
    // The whole upper-cased name, extension included, must match an entry, so "KORVO005.BAK" or
    // "KORVO002" gets only a single underscore.
    for (std::string_view n : kNovoDuplo) duplo = duplo || maiusculo == n;
    // Only the last dot splits off the extension: "a.b.exe" has the base "a.b". A name without a
    // dot gets "_novo" or "__novo" at its end.
    const auto ponto = nome.rfind('.');
    const std::string base = ponto == std::string::npos ? nome : nome.substr(0, ponto);
    const std::string ext = ponto == std::string::npos ? std::string() : nome.substr(ponto);
    if (duplo) return rt::LOWER(base + "__novo" + ext);
    return base + "_novo" + ext;
}

bool ATUAL_EXE__PROGRAMA_VERIFICA_EXECUTAVEIS() {
    // A setting shorter than eight characters is compared whole, so "KORVO00" matches nothing.
    const std::string k = rt::UPPER(rt::LEFT(rt::ALLTRIM(rt::nameText("V_ARQUIVO_EXECUTAVEL")), 8));
    for (std::string_view n : kVerificam)
        if (k == n) return true;
    return false;
}

// Only an exact "L" counts, with no upper-casing, unlike the server check below.
bool ATUAL_EXE__NO_LINUX() { return rt::ALLTRIM(rt::nameText("V_LINUX_OU_DOS_OU_WINDOWS")) == "L"; }

bool ATUAL_EXE__ESTACAO_E_O_SERVIDOR() {
    // Case does not matter here: "s" and "S" both mean the server.
    return rt::UPPER(rt::ALLTRIM(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"))) == "S";
}

// On Linux, "/srv/korvo" becomes "/srv/korvo/". Elsewhere, the folder "korvo" with the letter "F"
// becomes "F:\\korvo\\". An empty letter or "N" means no share, so the result is "".
std::string ATUAL_EXE__PASTA_DO_SERVIDOR() {
    std::string pasta = rt::ALLTRIM(rt::nameText("V_KORVO_INI_DIR_SERVIDOR"));
    if (pasta.empty()) return {};
    const char sep = ATUAL_EXE__NO_LINUX() ? '/' : '\\';
    // Either separator already at the end is accepted, so no second one is added.
    if (pasta.back() != '/' && pasta.back() != '\\') pasta += sep;
    if (!ATUAL_EXE__NO_LINUX()) {
        const std::string letra = rt::LEFT(rt::ALLTRIM(rt::nameText("V_KORVO_INI_LETRAMAPEAMENTO")), 1);
        if (letra.empty() || rt::UPPER(letra) == "N") return {};
        // Makes the folder start at the drive's root once the letter and ":" are put in front.
        if (pasta.front() != '\\') pasta.insert(pasta.begin(), '\\');
        pasta = letra + ":" + pasta;
    }
    return pasta;
}

std::string ATUAL_EXE__ATUALIZAR__MAPEADO_NO_SERVIDOR() {
    // The server is ruled out before the folder is read, so the server never shows the message.
    if (ATUAL_EXE__ESTACAO_E_O_SERVIDOR()) return {};
    const std::string pasta = ATUAL_EXE__PASTA_DO_SERVIDOR();
    if (pasta.empty()) return {};
    // A server folder that is the program folder itself is no second copy:
    // comparing a file with itself would only delete its twin.
    std::error_code ec;
    // With the error_code form, a folder that cannot be compared, for example one that does not
    // exist, counts as different, and it is still returned.
    if (std::filesystem::equivalent(pasta, std::filesystem::current_path(ec), ec)) return {};
    // The message is shown only when a distinct server folder is handed back.
    G_MENS("Mapeado no Servido");
    return pasta;
}

bool ATUAL_EXE__E_O_PROPRIO_PROGRAMA(std::string_view caminho) {
    // The protected name is the upper-cased base name of the running program's setting. If that
    // setting is empty, no path is ever the running program.
    const std::string proprio = rt::UPPER(baseDe(rt::ALLTRIM(rt::nameText("V_ARQUIVO_EXECUTAVEL"))));
    if (proprio.empty()) return false;
    const std::string c(caminho);
    // A bare name is taken to be in the program folder. A path with a separator must first lie in
    // the current folder.
    if (c.find_first_of("/\\") != std::string::npos) {
        std::error_code ec;
        const auto pasta = std::filesystem::path(c).parent_path();
        if (!std::filesystem::equivalent(pasta, std::filesystem::current_path(ec), ec)) return false;
    }
    // The comparison ignores case: "KORVO005.exe" matches "korvo005.EXE".
    return rt::UPPER(baseDe(c)) == proprio;
}

}  // namespace rvz
