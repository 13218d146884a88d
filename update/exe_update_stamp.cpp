// Stamps of candidate files: the file's own facts, the database group, the
// executable's own answer.
#include "update/exe_update_stamp.h"

#include <array>

#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/files.h"
#include "sqldriver/sqlconnection.h"
#include "update/exe_record.h"

namespace rvz {
namespace {

// Routine names are looked up in the registry when called, so this unit runs whether or not they
// are registered.
constexpr std::string_view kCalcularUsandoExe = "EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE";
constexpr std::string_view kPodeUsarExe = "EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE";

// A date handed back as a date, as "yyyymmdd" or in the date format.
rt::Date comoData(const rt::Value& v) {
    // Eight digits are read as yyyymmdd through STOD, and any other text through the date format
    // with CTOD. A value that is neither a date nor a string gives an empty date.
    if (v.isDate()) return v.date();
    if (!v.isString()) return {};
    const std::string t = rt::ALLTRIM(v.str());
    if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) return rt::STOD(t);
    return rt::CTOD(t);
}

}  // namespace

bool ATUAL_EXE__TEM_DATABASE() {
    // A connection number of zero or less means no database, without asking SR_GETCNN.
    const int n = static_cast<int>(rt::nameNumber("NCNN"));
    return n > 0 && SR_GETCNN(n) != nullptr;
}

CarimboDoExe ATUAL_EXE__CARIMBO_DO_ARQUIVO(const std::string& caminho) {
    CarimboDoExe c;
    rt::Value data, hora, tamanho;
    // A missing file or a failed query returns the default stamp with existe false.
    if (!fileExists(caminho) || !ARQUIVOS__OBTER_DATA_HORA_TAMANHO(caminho, data, hora, tamanho)) return c;
    c.existe = true;
    c.dataArquivo = data.date();
    c.horaArquivo = hora.str();
    c.tamanho = tamanho.toInt();
    return c;
}

std::optional<CarimboDoExe> ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL(const std::string& caminho) {
    if (!rt::routineExists(kCalcularUsandoExe)) return std::nullopt;
    // (exe, @date, @time, @version, @file, @kind, @platform, no-path, force,
    // keep-answer): the path is used as it stands.
    std::array<rt::Value, 10> args{rt::Value(caminho), {}, {}, {}, {}, {}, {}, rt::Value("S"), rt::Value("N"),
                                   rt::Value("N")};
    const rt::Value ok = rt::callRoutine(kCalcularUsandoExe, args);
    // Anything other than a logical true, nil included, means no answer.
    if (!ok.isLogical() || !ok.logical()) return std::nullopt;
    CarimboDoExe c;
    c.data = comoData(args[1]);
    c.hora = args[2].isString() ? rt::ALLTRIM(args[2].str()) : std::string();
    c.versao = args[3].isString() ? rt::ALLTRIM(args[3].str()) : std::string();
    // An answer lacking date or time is discarded, so OBTER_CARIMBO falls back to the file's own
    // date and time.
    if (c.data.empty() || c.hora.empty()) return std::nullopt;
    c.dados = true;
    return c;
}

bool ATUAL_EXE__PODE_PERGUNTAR(const std::string& caminho) {
    if (!rt::routineExists(kPodeUsarExe)) return true;
    std::array<rt::Value, 2> args{rt::Value(caminho), rt::Value("D")};
    const rt::Value ok = rt::callRoutine(kPodeUsarExe, args);
    // A non-logical answer counts as permission.
    return !ok.isLogical() || ok.logical();
}

// Tries three sources in order and stops at the first that works: the database group, then the
// executable's own answer, then the file's own date and time with an empty version. Every path
// that reaches the end sets dados.
void ATUAL_EXE__OBTER_CARIMBO(const std::string& caminho, std::string_view executavel, CarimboDoExe& carimbo) {
    if (!carimbo.existe) return;
    if (ATUAL_EXE__TEM_DATABASE()) {
        // The recorded date, time and size taken must all match the file's own, so a different
        // file under the same name is not given that group's build stamp.
        if (auto g = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(executavel);
            g && !g->dataPegou.empty() && g->dataPegou.julian == carimbo.dataArquivo.julian &&
            rt::ALLTRIM(g->horaPegou) == carimbo.horaArquivo && g->tamanho == carimbo.tamanho &&
            !g->dataCompilacao.empty()) {
            carimbo.versao = g->versao;
            carimbo.data = g->dataCompilacao;
            carimbo.hora = g->horaCompilacao;
            carimbo.dados = true;
            return;
        }
    }
    if (auto r = ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL(caminho)) {
        carimbo.versao = r->versao;
        carimbo.data = r->data;
        carimbo.hora = r->hora;
        carimbo.dados = true;
        return;
    }
    carimbo.versao.clear();
    carimbo.data = carimbo.dataArquivo;
    carimbo.hora = carimbo.horaArquivo;
    carimbo.dados = true;
}

}  // namespace rvz
