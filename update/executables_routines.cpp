// The executables table, build stamps and start actions, callable by name.
// Arguments the routines pass by reference are written back into the
// argument list.
#include "update/executables_routines.h"

#include <span>

#include "runtime/registry.h"
#include "update/build_stamp.h"
#include "update/executables.h"
#include "update/start_actions.h"

namespace rvz {
namespace {

// An index past the list or a non-string value reads as "".
std::string text(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}
rt::Value arg(std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value{}; }
// Writes past the end are ignored, so callers may pass fewer by-reference slots.
void put(std::span<rt::Value> a, std::size_t i, rt::Value v) {
    if (i < a.size()) a[i] = std::move(v);
}

// Writes a stamp into the by-reference arguments from `first` on.
void putStamp(std::span<rt::Value> a, std::size_t first, const CarimboDeCompilacao& c) {
    put(a, first, rt::Value(c.data));
    put(a, first + 1, rt::Value(c.hora));
    put(a, first + 2, rt::Value(c.versao));
    put(a, first + 3, rt::Value(c.arquivo));
    put(a, first + 4, rt::Value(c.bancoOuDbf));
    put(a, first + 5, rt::Value(c.plataforma));
}

std::string orDefault(std::string s, std::string_view d) { return s.empty() ? std::string(d) : s; }

}  // namespace

void registerExecutableRoutines() {
    rt::registerRoutine("EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS", [](std::span<rt::Value> a) {
        // Slot 3 is both input and output: its text seeds the routine kind, and mode "C"
        // overwrites it.
        std::string tipo = text(a, 3);
        rt::Value r = EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS(text(a, 0), arg(a, 1), arg(a, 2), &tipo);
        put(a, 3, rt::Value(tipo));
        return r;
    });
    rt::registerRoutine(
        "EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE",
        [](std::span<rt::Value> a) { return rt::Value(EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE(text(a, 0))); }, true);
    rt::registerRoutine("EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR", [](std::span<rt::Value> a) {
        EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR(arg(a, 0));
        return rt::Value{};
    });
    rt::registerRoutine("EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE", [](std::span<rt::Value> a) {
        CarimboDeCompilacao c;
        // Slots 7 to 9 default to "N" when missing or empty; ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL
        // passes "S", "N", "N" there.
        const bool ok = EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(
            text(a, 0), c, orDefault(text(a, 7), "N"), orDefault(text(a, 8), "N"), orDefault(text(a, 9), "N"));
        putStamp(a, 1, c);
        return rt::Value(ok);
    });
    rt::registerRoutine(
        "EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT",
        [](std::span<rt::Value> a) {
            CarimboDeCompilacao c;
            const bool ok = EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT(text(a, 0), c);
            putStamp(a, 1, c);
            return rt::Value(ok);
        },
        true);
    rt::registerRoutine("EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE", [](std::span<rt::Value> a) {
        return rt::Value(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(text(a, 0), text(a, 1)));
    });
    rt::registerRoutine(
        "EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO",
        [](std::span<rt::Value> a) {
            const std::string nome = EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(text(a, 0));
            // The name goes both into slot 1 by reference and into the return value.
            put(a, 1, rt::Value(nome));
            return rt::Value(nome);
        },
        true);
    rt::registerRoutine("KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES", [](std::span<rt::Value>) {
        KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES();
        return rt::Value{};
    });
    rt::registerRoutine("KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR", [](std::span<rt::Value> a) {
        std::string codigos;
        KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR(codigos);
        // The computed codes come back only through slot 0; the return value is nil.
        put(a, 0, rt::Value(codigos));
        return rt::Value{};
    });
    rt::registerRoutine("KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER", [](std::span<rt::Value> a) {
        return rt::Value(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(text(a, 0)));
    });
}

}  // namespace rvz
