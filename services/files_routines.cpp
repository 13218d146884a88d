// The file routines by name: temporary names, run markers, dated and safety
// copies, copying and replacing, pruning, file facts, the retired run log
// and the leftovers of the family.
#include <span>

#include "runtime/registry.h"
#include "runtime/value.h"
#include "services/file_leftovers.h"
#include "services/files.h"
#include "services/run_log_dbf.h"

namespace rvz {
namespace {

using A = std::span<rt::Value>;

// Argument i as given, or nil when the caller passed fewer arguments; the receiving routine
// (extension, prefix, date bounds) decides itself what a non-text value means.
rt::Value at(const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); }
// Argument i as text; a missing argument, or one of any other type, becomes "", so a number passed
// where a path is expected reaches the routine as an empty path.
std::string text(const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); }
// A flag argument: its text, else the default.
std::string flag(const A& a, std::size_t i, const char* dflt) {
    // Only a missing or non-text argument takes the default; an empty text stays "" and is passed
    // on as it is.
    return i < a.size() && a[i].isString() ? a[i].str() : std::string(dflt);
}
// Numeric argument cut to int; a missing or non-numeric argument gives 0, which the pruning
// routines read as that rule being off.
int number(const A& a, std::size_t i) { return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].toInt()) : 0; }
// Turns a list of texts into an array value, one element per entry, in the same order.
rt::Value lines(const std::vector<std::string>& l) {
    rt::Array out(l.begin(), l.end());
    return rt::Value::array(std::move(out));
}
// Writes an output back into the caller's argument slot, which is how by-reference parameters
// receive results; when the caller passed fewer arguments the value is dropped.
void setRef(A& a, std::size_t i, rt::Value v) {
    if (i < a.size()) a[i] = std::move(v);
}

}  // namespace

// Binds each routine name to an adapter that converts the positional arguments, calls the C++
// function and turns its result into a value; routines without a result answer nil.
void registerFileRoutines() {
    rt::registerRoutine("ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO",
                        [](A a) { return rt::Value(ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(at(a, 0), at(a, 1))); });
    rt::registerRoutine("ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO", [](A a) {
        ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine(
        "ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME",
        [](A a) { return rt::Value(ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME(text(a, 0))); }, true);
    rt::registerRoutine(
        "ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME",
        [](A a) { return rt::Value(ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME(text(a, 0))); }, true);
    rt::registerRoutine(
        "PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO",
        [](A a) { return rt::Value(PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO(text(a, 0))); }, true);
    // The file name comes from slot 0, and date, time and size go back to slots 1 to 3 whether or
    // not the file exists; on false these slots get the nil values declared here unless the call
    // set them.
    rt::registerRoutine("ARQUIVOS__OBTER_DATA_HORA_TAMANHO", [](A a) {
        rt::Value date, time, size;
        const bool r = ARQUIVOS__OBTER_DATA_HORA_TAMANHO(text(a, 0), date, time, size);
        setRef(a, 1, date);
        setRef(a, 2, time);
        setRef(a, 3, size);
        return rt::Value(r);
    });
    // Missing move and safety flags default to "N" and "S", the same defaults the C++ declaration
    // has, so a two-argument call copies and keeps a safety copy of the target.
    rt::registerRoutine("ARQUIVOS__COPIAR", [](A a) {
        return rt::Value(ARQUIVOS__COPIAR(text(a, 0), text(a, 1), flag(a, 2, "N"), flag(a, 3, "S")));
    });
    // The third argument is forwarded as it is; the routine carries it without using it.
    rt::registerRoutine("ARQUIVOS__RENOMEAR",
                        [](A a) { return rt::Value(ARQUIVOS__RENOMEAR(text(a, 0), text(a, 1), at(a, 2))); });
    rt::registerRoutine("ARQUIVOS__NOME_DE_ARQUIVO_OLD",
                        [](A a) { return rt::Value(ARQUIVOS__NOME_DE_ARQUIVO_OLD(text(a, 0))); });
    rt::registerRoutine("ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX", [](A a) {
        ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(text(a, 0));
        return rt::Value();
    });
    // Slots 3 and 4 are the day and last-N counts; leaving them out gives 0, so the file is copied
    // without pruning.
    rt::registerRoutine("ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP", [](A a) {
        ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP(text(a, 0), flag(a, 1, "N"), flag(a, 2, "N"), number(a, 3),
                                                    number(a, 4));
        return rt::Value();
    });
    rt::registerRoutine(
        "ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR",
        [](A) { return lines(ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR()); }, true);
    // With both counts missing nothing is erased, because each rule applies only above 0.
    rt::registerRoutine("ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS", [](A a) {
        ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS(text(a, 0), text(a, 1), flag(a, 2, "N"), number(a, 3), number(a, 4),
                                               text(a, 5));
        return rt::Value();
    });
    rt::registerRoutine("ARQUIVOS__APAGAR_USANDO_DIAS_P_MANTER", [](A a) {
        ARQUIVOS__APAGAR_USANDO_DIAS_P_MANTER(text(a, 0), text(a, 1), number(a, 2), text(a, 3));
        return rt::Value();
    });
    // The four range bounds go through as they are, nil when left out.
    rt::registerRoutine("ARQUIVOS__TXT__ARRAY_ARQUIVOS_DA_PASTA_COM_FILTRO", [](A a) {
        return ARQUIVOS__TXT__ARRAY_ARQUIVOS_DA_PASTA_COM_FILTRO(text(a, 0), text(a, 1), flag(a, 2, "N"), at(a, 3),
                                                                 at(a, 4), at(a, 5), at(a, 6));
    });
    rt::registerRoutine("ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE", [](A a) {
        return lines(ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE(text(a, 0), flag(a, 1, "N")));
    });
    rt::registerRoutine("ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_READLINE", [](A a) {
        return lines(ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_READLINE(text(a, 0), flag(a, 1, "N")));
    });

    // The retired per-executable run log.
    rt::registerRoutine("ARQUIVOS__DBF__UM_POR_DIA__CRIAR_GRAVAR",
                        [](A) { return rt::Value(ARQUIVOS__DBF__UM_POR_DIA__CRIAR_GRAVAR()); });
    rt::registerRoutine("ARQUIVOS__DBF__UM_POR_DIA__GRAVAR",
                        [](A) { return rt::Value(ARQUIVOS__DBF__UM_POR_DIA__GRAVAR()); });
    rt::registerRoutine("ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR",
                        [](A) { return rt::Value(ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR()); });
    // Writes a run-log file set into three consecutive slots starting at `first`: the day log, the
    // lock file and the index files as an array.
    auto filesOut = [](A& a, std::size_t first, const RunLogFiles& f) {
        setRef(a, first, f.dayLog);
        setRef(a, first + 1, f.lockFile);
        setRef(a, first + 2, lines(f.indexFiles));
    };
    rt::registerRoutine("ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS", [=](A a) {
        RunLogFiles f;
        const bool r = ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS(f);
        filesOut(a, 0, f);
        return rt::Value(r);
    });
    // Slot 0 holds the input text, so the file set goes to slots 1 to 3.
    rt::registerRoutine("ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO", [=](A a) {
        RunLogFiles f;
        const bool r = ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(text(a, 0), f);
        filesOut(a, 1, f);
        return rt::Value(r);
    });
    rt::registerRoutine("ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL",
                        [](A a) { return rt::Value(ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL(text(a, 0))); });
    rt::registerRoutine("ARQUIVOS__DBF_LOCAL__INICIO_FINAL_DA_EXECUCAO",
                        [](A) { return rt::Value(ARQUIVOS__DBF_LOCAL__INICIO_FINAL_DA_EXECUCAO()); });
    rt::registerRoutine("ARQUIVOS__DBF_LOCAL__INICIO_FINAL__SOCKET",
                        [](A) { return rt::Value(ARQUIVOS__DBF_LOCAL__INICIO_FINAL__SOCKET()); });
    rt::registerRoutine("DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR",
                        [](A) { return rt::Value(DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR()); });

    // The installer's pending items.
    rt::registerRoutine(
        "PENDENCIAS__ARQUIVOS_PARA_GRAVAR", [](A) { return lines(PENDENCIAS__ARQUIVOS_PARA_GRAVAR()); }, true);
    rt::registerRoutine(
        "PENDENCIAS__PASTA_LOCAL__GRAVAR",
        [](A) {
            PENDENCIAS__PASTA_LOCAL__GRAVAR();
            return rt::Value();
        },
        true);
    rt::registerRoutine(
        "PENDENCIAS__PASTA_LOCAL__PROCURAR_SE_TEM",
        [](A) { return rt::Value(PENDENCIAS__PASTA_LOCAL__PROCURAR_SE_TEM()); }, true);
    rt::registerRoutine(
        "PENDENCIAS__PASTA_LOCAL__EXCLUIR",
        [](A) {
            PENDENCIAS__PASTA_LOCAL__EXCLUIR();
            return rt::Value();
        },
        true);
    rt::registerRoutine("PENDENCIAS__PASTA_LOCAL__RESOLVER", [](A a) {
        PENDENCIAS__PASTA_LOCAL__RESOLVER(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("PENDENCIAS__PASTA_LOCAL__KORVO_INI", [](A) {
        PENDENCIAS__PASTA_LOCAL__KORVO_INI();
        return rt::Value();
    });
    rt::registerRoutine(
        "APAGAR_ARQUIVOS_TEMPORARIOS_KORVOUSB",
        [](A) {
            APAGAR_ARQUIVOS_TEMPORARIOS_KORVOUSB();
            return rt::Value();
        },
        true);
}

}  // namespace rvz
