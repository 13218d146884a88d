// Which of the station and server copies of an executable wins.
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "services/files.h"
#include "update/exe_record.h"
#include "update/exe_update.h"
#include "update/exe_update_compare.h"

namespace rvz {
namespace {

// One pair (file, twin): "0" none, the file's letter, or "2" the twin.  A
// twin no newer than its file is deleted.
std::string escolherDoPar(const std::string& arquivo, const std::string& novo, const std::string& exe, char letra,
                          CarimboDoExe& cArq, CarimboDoExe& cNovo, CarimboDoExe& escolha) {
    if (cArq.existe && cNovo.existe) {
        const std::string r = ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL(arquivo, novo, exe, cArq, cNovo);
        if (r == "2") {
            escolha = cNovo;
            return "2";
        }
        eraseFile(novo);
        cNovo = CarimboDoExe{};
        escolha = cArq;
        return std::string(1, letra);
    }
    if (cNovo.existe) {
        ATUAL_EXE__OBTER_CARIMBO(novo, exe, cNovo);
        escolha = cNovo;
        return "2";
    }
    if (cArq.existe) {
        ATUAL_EXE__OBTER_CARIMBO(arquivo, exe, cArq);
        escolha = cArq;
        return std::string(1, letra);
    }
    return "0";
}

}  // namespace

DecisaoDoExe EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO(const std::string& arquivo, bool siteLiberado) {
    RT_ROUTINE("EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO");
    DecisaoDoExe d;
    const std::string novo = ATUAL_EXE__NOME_DO_NOVO(arquivo);
    d.arquivoEstacao = arquivo;
    d.novoEstacao = novo;
    const std::string servidor = ATUAL_EXE__ATUALIZAR__MAPEADO_NO_SERVIDOR();
    if (!servidor.empty()) {
        d.arquivoServidor = servidor + arquivo;
        d.novoServidor = servidor + novo;
    }
    d.estacao = ATUAL_EXE__CARIMBO_DO_ARQUIVO(d.arquivoEstacao);
    d.estacaoNovo = ATUAL_EXE__CARIMBO_DO_ARQUIVO(d.novoEstacao);
    if (!servidor.empty()) {
        d.servidor = ATUAL_EXE__CARIMBO_DO_ARQUIVO(d.arquivoServidor);
        d.servidorNovo = ATUAL_EXE__CARIMBO_DO_ARQUIVO(d.novoServidor);
    }

    CarimboDoExe escolhaEst, escolhaSrv;
    d.escolhaEstacao =
        escolherDoPar(d.arquivoEstacao, d.novoEstacao, arquivo, 'A', d.estacao, d.estacaoNovo, escolhaEst);
    if (!servidor.empty())
        d.escolhaServidor =
            escolherDoPar(d.arquivoServidor, d.novoServidor, arquivo, 'C', d.servidor, d.servidorNovo, escolhaSrv);

    std::string r = "0";
    if (d.escolhaEstacao != "0" && d.escolhaServidor != "0") {
        r = ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(rt::Value(escolhaEst.versao), rt::Value(escolhaEst.data),
                                                              escolhaEst.hora, rt::Value(escolhaSrv.versao),
                                                              rt::Value(escolhaSrv.data), escolhaSrv.hora);
    } else if (d.escolhaServidor != "0") {
        r = "2";
    } else if (d.escolhaEstacao != "0") {
        r = "1";
    }

    if (r == "2") {
        d.codigo = d.escolhaServidor == "2" ? "N" : d.escolhaServidor == "0" ? "0" : "C";
        d.escolhido = escolhaSrv;
    } else if (r == "1") {
        // Without a server pair (on the server itself) the "server twin" is
        // the station twin: a newer twin replaces the file here, or it would
        // never be put in place.
        const bool semServidor = servidor.empty();
        d.codigo = d.escolhaEstacao == "2" ? (semServidor ? "I" : "J") : d.escolhaEstacao == "0" ? "0" : "A";
        d.escolhido = escolhaEst;
    } else if (r == "9") {
        d.codigo = d.escolhaEstacao == "2" ? "I" : "A";
        d.escolhido = escolhaEst;
    } else {
        d.codigo = "0";
    }

    if (d.codigo == "0") {
        // Nothing usable anywhere: the record says so (the decision stands
        // without it), and only the site can bring the executable.
        if (ATUAL_EXE__TEM_DATABASE())
            (void)EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(arquivo, rt::Value(rt::Date{}), rt::Value(""),
                                                               rt::Value(""), rt::Value(0), rt::Value(rt::Date{}),
                                                               rt::Value(""), "N", "N");
        d.forcarSite = siteLiberado;
    }
    return d;
}

}  // namespace rvz
