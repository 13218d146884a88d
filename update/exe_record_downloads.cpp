// Downloads recorded in AV0 and help requests closed in AV3.
#include <functional>

#include "dbaccess/open_table.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"
#include "update/exe_record.h"

namespace rvz {
namespace {

// AV0 holds the download rows and AV3 the help requests; both aliases are opened and closed per
// call.
constexpr std::string_view kBaixados = "AV0";
constexpr std::string_view kAjudas = "AV3";
// An "A" row whose situation would not change must not keep the marking
// loop going: no executable has this many current rows.
constexpr int kMaxLinhasAtuais = 1000;

// A trimmed string field; a field of any other type reads as "".
std::string texto(std::string_view nome) {
    const rt::Value v = rt::fieldGetByName(nome);
    return v.isString() ? rt::ALLTRIM(v.str()) : std::string();
}

// The first five characters of TIME(), so "14:05:33" is stored as "14:05".
std::string horaMinuto() { return rt::LEFT(rt::TIME(), 5); }

// Runs `corpo` in the alias inside one transaction; false when the alias is
// not open or the body failed (everything rolled back).
bool emTransacao(std::string_view alias, const std::function<bool()>& corpo) {
    const bool comConexao = SR_GETCNN(0) != nullptr;
    if (comConexao) SR_BEGINTRANSACTION();
    bool ok = false;
    // commitAll runs even when the body returned false, and the rollback below then undoes the
    // work where there is a connection. Without a connection there is no transaction, so anything
    // the body already committed stays.
    auto falha = rt::protect([&] {
        rt::AreaSelect sel(alias);
        if (!sel.ok()) return;
        ok = corpo();
        rt::workAreas().commitAll();
        if (ok && comConexao) ok = SR_COMMITTRANSACTION();
    });
    if (falha || !ok) {
        ok = false;
        if (comConexao) SR_ROLLBACKTRANSACTION();
    }
    if (comConexao) SR_ENDTRANSACTION();
    return ok;
}

}  // namespace

bool EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(const ArquivoBaixado& a) {
    RT_ROUTINE("EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO");
    // When AV0 cannot be opened the call returns false before any write.
    const bool abriu = G_BD_ABRE(kBaixados);
    if (rt::workAreas().areaOfAlias(kBaixados) == 0) return false;
    const std::string exe = rt::UPPER(rt::ALLTRIM(a.executavel));
    // The build kind is cut or padded to one character, so "" becomes " ".
    const std::string tipo = rt::PADR(rt::ALLTRIM(a.bdOuDbf), 1);
    const bool ok = emTransacao(kBaixados, [&] {
        rt::ordSetFocus(rt::Value(1));
        // The seek key is "A" + kind + name padded to 22, and order 1 must index rows in that
        // shape. "A" + "B" + "KORVO005.EXE" gives 14 characters plus 8 blanks.
        const rt::Value chave(rt::PADR("A" + tipo + exe, 22));
        // Each row found is set to "F", so it no longer matches and the next seek finds the next
        // current row. With soft seek off, only exact matches count.
        for (int i = 0; i < kMaxLinhasAtuais && rt::dbSeek(chave, false); ++i) {
            while (G_EM_USO()) {}
            rt::fieldPutByName("SITUACAO", rt::Value("F"));
            rt::dbCommit();
            G_DESTRAVA();
        }
        // A failed append returns false, and the markings made above are rolled back along with
        // it.
        if (!rt::dbAppend()) return false;
        rt::fieldPutByName("SITUACAO", rt::Value("A"));
        rt::fieldPutByName("BDOUDBF", rt::Value(tipo));
        rt::fieldPutByName("EXECUTAVEL", rt::Value(exe));
        rt::fieldPutByName("COMPIVERSA", rt::Value(rt::ALLTRIM(a.versaoSite)));
        rt::fieldPutByName("COMPIDATA", rt::Value(a.dataSite));
        rt::fieldPutByName("COMPIHORA", rt::Value(a.horaSite));
        rt::fieldPutByName("TAMANBYTES", rt::Value::integer(a.tamanho));
        rt::fieldPutByName("DATAGRAVAD", rt::Value(a.dataArquivo));
        rt::fieldPutByName("HORAGRAVAD", rt::Value(a.horaArquivo));
        rt::fieldPutByName("NOSERVESTA",
                           rt::Value(rt::LEFT(rt::ALLTRIM(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO")), 1)));
        rt::fieldPutByName("CODIGESTAC", rt::Value(rt::ALLTRIM(rt::nameText("V_KORVO_INI_CODIGO_ESTACAO"))));
        rt::fieldPutByName("SITEATUVER", rt::Value("B"));
        // NOMEPC is written only when the column exists.
        if (rt::fieldPos("NOMEPC") > 0)
            rt::fieldPutByName("NOMEPC", rt::Value(rt::ALLTRIM(rt::nameText("V_KORVO_INI_NOME_DO_PC"))));
        // User, today and "hh:mm" go into C001, C262 and C263.
        rt::fieldPutByName("C001", rt::Value(rt::nameText("VUSU")));
        rt::fieldPutByName("C262", rt::Value(rt::DATE()));
        rt::fieldPutByName("C263", rt::Value(horaMinuto()));
        rt::dbCommit();
        G_DESTRAVA();
        return true;
    });
    A1_BD_CLOS_(kBaixados, rt::Value(abriu));
    return ok;
}

int ATUAL_EXE__AJUDA__FECHAR_PEDIDOS(std::span<const std::string> codigos) {
    RT_ROUTINE("ATUAL_EXE__AJUDA__FECHAR_PEDIDOS");
    std::vector<double> numeros;
    // Each code becomes a number through VAL, so "0006" and "6" both become 6.
    for (const std::string& c : codigos) numeros.push_back(rt::VAL(rt::ALLTRIM(c)).num());
    const bool abriu = G_BD_ABRE(kAjudas);
    // Returns -1 before any change when AV3 cannot be opened.
    if (rt::workAreas().areaOfAlias(kAjudas) == 0) return -1;
    int fechados = 0;
    const bool ok = emTransacao(kAjudas, [&] {
        fechados = 0;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
            // Only open requests ("A") with origin "L" are candidates.
            if (texto("SITUACAO") != "A" || texto("ORIGEM") != "L") continue;
            const std::string codigo = texto("CODIGO");
            const double n = rt::VAL(codigo).num();
            bool pedido = false;
            // A row with an empty CODIGO never matches, even if 0 was among the requested codes.
            for (double x : numeros) pedido = pedido || (!codigo.empty() && x == n);
            if (!pedido) continue;
            while (G_EM_USO()) {}
            rt::fieldPutByName("SITUACAO", rt::Value("C"));
            rt::fieldPutByName("RESOLDATA", rt::Value(rt::DATE()));
            rt::fieldPutByName("RESOLHORA", rt::Value(horaMinuto()));
            rt::fieldPutByName("RESOLIPPC", rt::Value(rt::ALLTRIM(rt::nameText("V_KORVO_INI_IP_PC_LOCAL"))));
            rt::fieldPutByName("RESOLNOMPC", rt::Value(rt::ALLTRIM(rt::nameText("V_KORVO_INI_NOME_DO_PC"))));
            rt::fieldPutByName("RESOLESTAC", rt::Value(rt::ALLTRIM(rt::nameText("V_KORVO_INI_CODIGO_ESTACAO"))));
            rt::dbCommit();
            G_DESTRAVA();
            // Counts the rows changed; if the transaction then fails, the caller gets -1 instead
            // of the count.
            ++fechados;
        }
        return true;
    });
    A1_BD_CLOS_(kAjudas, rt::Value(abriu));
    return ok ? fechados : -1;
}

}  // namespace rvz
