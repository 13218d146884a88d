// This program's own build stamp, the answer-file name scheme and the
// answer format shared by the asking and the answering side.
#include "update/build_stamp.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

// Matched after trimming and upper-casing, so " datahora " also asks for the answer file.
constexpr std::string_view kParametroDataHora = "DATAHORA";
// Written after every field, the last one included.
constexpr std::string_view kSeparador = "=/=";
constexpr std::string_view kPrefixoResposta = "datahora_";
constexpr std::string_view kExtensaoResposta = ".kor";
// Removed from names so korvo005__novo.exe and korvo005.exe answer under the same file name.
constexpr std::string_view kGemeo = "__novo";

#ifdef _WIN32
// Windows builds report "D", all others "L"; this goes into V_LINUX_OU_DOS_OU_WINDOWS.
constexpr std::string_view kPlataforma = "D";
#else
constexpr std::string_view kPlataforma = "L";
#endif

// Overwrites a global that exists and declares one that does not, so filling twice in a run is
// harmless.
void definir(std::string_view nome, rt::Value valor) {
    if (rt::globalExists(nome)) rt::setName(nome, std::move(valor));
    else rt::declareGlobal(nome, std::move(valor));
}

// The version text of the start-up's version routine; the declared program
// version when that routine is not registered (a unit on its own).
std::string versaoDoPrograma() {
    // The routine is called with one empty-text argument; a non-text or empty answer falls back to
    // V_DEFINE_VERSAO.
    if (rt::routineExists("NUMERO_DA_VERSAO")) {
        std::vector<rt::Value> args{rt::Value(std::string())};
        const rt::Value v = rt::callRoutine("NUMERO_DA_VERSAO", args);
        if (v.isString() && !v.str().empty()) return v.str();
    }
    return rt::nameText("V_DEFINE_VERSAO");
}

}  // namespace

void carimboProprioPreencher() {
    auto& s = rt::settings();
    // The date settings change for the whole run before the globals are filled.
    s.dateFormat = "dd/mm/yyyy";
    s.century = true;
    const std::string h(kHoraDaCompilacao);
    definir("V_DATA_COMPILACAO", rt::STOD(kDataDaCompilacao));
    // "060841" becomes "06:08:41".
    definir("V_HORA_COMPILACAO", h.substr(0, 2) + ":" + h.substr(2, 2) + ":" + h.substr(4, 2));
    definir("V_VERSAO_COMPILACAO", versaoDoPrograma());
    definir("V_LINUX_OU_DOS_OU_WINDOWS", std::string(kPlataforma));
}

std::string carimboProprioTexto() {
    const rt::Value data = rt::getName("V_DATA_COMPILACAO");
    const std::string sep(kSeparador);
    // Any value other than "D" reports a database build "B".
    const std::string tipo = rt::nameText("V_DBF_OU_BD") == "D" ? "D" : "B";
    return rt::formatDate(data.date(), "dd/mm/yyyy") + sep + rt::nameText("V_HORA_COMPILACAO") + sep +
           rt::nameText("V_VERSAO_COMPILACAO") + sep + rt::nameText("V_ARQUIVO_EXECUTAVEL") + sep + tipo + sep +
           rt::nameText("V_LINUX_OU_DOS_OU_WINDOWS") + sep;
}

bool carimboProprioGravar() {
    namespace fs = std::filesystem;
    const std::string nome =
        EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(rt::nameText("V_ARQUIVO_EXECUTAVEL"));
    std::error_code ec;
    // The old answer is removed first, and the folder is created in case VTMP names one that does
    // not exist yet.
    fs::remove(nome, ec);
    const fs::path destino(nome);
    if (destino.has_parent_path()) fs::create_directories(destino.parent_path(), ec);
    // The asking program polls for the name: the content goes to a fresh
    // name first and is renamed into place whole.
    return rt::replaceFile(nome, carimboProprioTexto(), 0644).ok();
}

void EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR(const rt::Value& WPARAMETRO) {
    RT_ROUTINE("EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR");
    carimboProprioPreencher();
    // A non-text parameter becomes "" and the run goes on without writing.
    const std::string parametro = WPARAMETRO.isString() ? rt::UPPER(rt::trimBlanks(WPARAMETRO.str())) : std::string();
    if (parametro != kParametroDataHora) return;
    rt::quit(carimboProprioGravar() ? 0 : 1);
}

std::string EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(std::string_view W_EXE, std::string* WANTIGO) {
    // " C:\Prog\Korvo005__NOVO.EXE" becomes "korvo005__novo.exe" after the last slash,
    // "korvo005.exe" without "__novo", then "korvo005_exe", giving VTMP +
    // "datahora_korvo005_exe.kor".
    std::string nome = rt::LOWER(rt::trimBlanks(W_EXE));
    if (const auto barra = nome.find_last_of("/\\"); barra != std::string::npos) nome.erase(0, barra + 1);
    // Each pass searches from the start again, so every "__novo" is removed.
    for (auto p = nome.find(kGemeo); p != std::string::npos; p = nome.find(kGemeo)) nome.erase(p, kGemeo.size());
    for (char& c : nome)
        if (c == '.') c = '_';
    const std::string completo =
        rt::nameText("VTMP") + std::string(kPrefixoResposta) + nome + std::string(kExtensaoResposta);
    if (WANTIGO) *WANTIGO = completo;
    return completo;
}

bool EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT(std::string_view WDADOS, CarimboDeCompilacao& out) {
    out = {};
    std::vector<std::string> campos;
    std::string_view resto = WDADOS;
    // Stops at six fields so the separator after the sixth adds no empty seventh; resize then pads
    // a short answer with empty fields.
    while (campos.size() < 6 && !resto.empty()) {
        const auto p = resto.find(kSeparador);
        campos.emplace_back(resto.substr(0, p));
        if (p == std::string_view::npos) break;
        resto.remove_prefix(p + kSeparador.size());
    }
    campos.resize(6);
    out.data = rt::CTOD(rt::trimBlanks(campos[0]));
    out.hora = rt::trimBlanks(campos[1]);
    out.versao = rt::trimBlanks(campos[2]);
    out.arquivo = rt::trimBlanks(campos[3]);
    out.bancoOuDbf = rt::trimBlanks(campos[4]);
    out.plataforma = rt::trimBlanks(campos[5]);
    // File name, build kind and platform may be empty and still count as an answer.
    return !out.versao.empty() && !out.data.empty() && !out.hora.empty();
}

}  // namespace rvz
