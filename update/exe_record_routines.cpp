// The record routines by name.
#include <span>

#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "update/exe_record.h"

namespace rvz {

void registerExeRecordRoutines() {
    using A = std::span<rt::Value>;
    auto arg = [](A a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto txt = [](A a, std::size_t i, std::string_view padrao) {
        return i < a.size() && a[i].isString() && !rt::ALLTRIM(a[i].str()).empty() ? rt::ALLTRIM(a[i].str())
                                                                                   : std::string(padrao);
    };
    // (exe, build date, build time, version, size, date taken, time taken,
    // downloaded, server updated); only the name: the file's own stamp.
    rt::registerRoutine("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE", [=](A a) {
        return rt::Value(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(txt(a, 0, ""), arg(a, 1), arg(a, 2), arg(a, 3),
                                                                      arg(a, 4), arg(a, 5), arg(a, 6), txt(a, 7, "N"),
                                                                      txt(a, 8, "S")));
    });
    rt::registerRoutine("EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE", [=](A a) {
        return rt::Value(EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE(txt(a, 0, "")));
    });
    // (exe, @build date, @build time, @version, @size, @date taken, @time
    // taken, @station kind, @pair flag) -> found.
    rt::registerRoutine("EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE", [=](A a) {
        const auto d = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(txt(a, 0, ""));
        if (!d) return rt::Value(false);
        const rt::Value saidas[] = {rt::Value(d->dataCompilacao), rt::Value(d->horaCompilacao),
                                    rt::Value(d->versao),         rt::Value::integer(d->tamanho),
                                    rt::Value(d->dataPegou),      rt::Value(d->horaPegou),
                                    rt::Value(d->tipoEstacao),    rt::Value(d->servidorEstacao)};
        for (std::size_t i = 0; i < std::size(saidas) && i + 1 < a.size(); ++i) a[i + 1] = saidas[i];
        return rt::Value(true);
    });
}

}  // namespace rvz
