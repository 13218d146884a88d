/*
 * Writes one row of a form to its table inside a single transaction. In insert mode it first takes
 * the insert lock and appends the row with its key. In both modes it then evaluates each field's
 * expression into its field, stamps the user, date and time, and runs the form's function. Finally
 * it commits, writes the screen log and commits the transaction. Any error raised inside the
 * protected block is rolled back and shown, and the insert lock is released after the transaction
 * ends.
 */
#include "form/form_write.h"

#include <cstdlib>

#include "console/messages.h"
#include "errors/error_report.h"
#include "form/form_helpers.h"
#include "form/form_insert_lock.h"
#include "form/form_lookup.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/connection_arg.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {
std::string texto(const rt::Value& linha, std::size_t col) {
    // The column is 1-based. A row that is not an array, or is too short, gives empty text.
    if (!linha.isArray() || col > linha.size()) return {};
    const rt::Value& v = linha.at(col - 1);
    return v.isString() ? v.str() : std::string();
}

void falha(std::string descricao) {
    rt::Error e;
    // The raised error is caught by rt::protect in gravarFormulario, which rolls the transaction
    // back.
    e.genCode = rt::gencode::Write;
    e.subSystem = "LER_CAMPOS";
    e.description = std::move(descricao);
    rt::raise(e);
}

// Shows and records a write that failed (the operator is told nothing was
// saved; the report keeps the error's codes and call stack).
void mostrarErro(const rt::Error& e, std::string_view modulo) { MOSTRA_E_GRAVA_ERRO(e, modulo); }

// Stamp fields are written when the table has them.
void carimbo(std::string_view campo, const rt::Value& valor) {
    // A blank field name, or a field the table lacks, is skipped without error.
    if (!rt::trimBlanks(campo).empty() && rt::fieldPos(campo) > 0) rt::fieldPutByName(campo, valor);
}
}  // namespace

rt::Value chaveDoFormulario(const rt::Value& valor, std::string_view numerico, int tamanho) {
    // "n" with blanks also counts as "N"; anything else returns the value unchanged.
    if (rt::UPPER(rt::trimBlanks(numerico)) != "N") return valor;
    std::int64_t n =
        valor.isNumber() ? valor.toInt() : (valor.isString() ? std::atoll(rt::trimBlanks(valor.str()).c_str()) : 0);
    // The sign is dropped and the number is padded: -7 with tamanho 3 gives "007", and 42 with
    // tamanho 6 gives "000042".
    std::string t = std::to_string(n < 0 ? -n : n);
    // A tamanho of 0 or less means no padding, and a longer number is kept whole.
    const std::size_t w = tamanho > 0 ? static_cast<std::size_t>(tamanho) : t.size();
    if (t.size() < w) t.insert(0, w - t.size(), '0');
    return rt::Value(t);
}

bool gravarFormulario(const LerCampos& a) {
    RT_ROUTINE("LER_CAMPOS");
    const std::string modo = rt::UPPER(rt::trimBlanks(a.WPAR1));
    const rt::Value& campos = a.WSAYINC1;
    if (campos.size() == 0) return false;
    const rt::Value& primeiro = campos.at(0);
    rt::AreaSelect sel(a.W1ALIAS);
    if (!sel.ok() || !rt::currentArea()) return false;
    PosicaoGuardada guarda;
    // The first form row describes the key: its column 8 names the key field, and the element at
    // index 1 holds the key value.
    const std::string campoChave = texto(primeiro, 8);
    bool gravou = false;
    bool travouInclusao = false;

    SR_BEGINTRANSACTION();
    std::optional<rt::Error> erro = rt::protect([&] {
        if (modo == "I") {
            rt::Value codigo = chaveDoFormulario(primeiro.at(1), a.W1NUMERICO, a.W1TAMANHO);
            std::int64_t registro = 0;
            const bool livre = TRAVA_ARQUIVO_P_GRAVAR_TABELA(a.W1ALIAS, codigo, registro);
            // The lock has selected other areas, so the form's table is selected again here.
            rt::AreaSelect volta(a.W1ALIAS);
            if (!livre) {
                const std::string c = codigo.isString() ? rt::trimBlanks(codigo.str()) : transfCampoTexto(codigo, "");
                G_ERRO("ja existe o Codigo " + c + " cadastrado na tabela.");
                return;
            }
            // This is set only on success, because a refused lock has already released everything
            // it took.
            travouInclusao = true;
            // The lock may have handed out another, free code: it is field 1's
            // value from now on.
            if (primeiro.at(1).isNumber() && codigo.isString())
                primeiro.arr()->at(1) = rt::Value::integer(std::atoll(codigo.str().c_str()));
            else if (!primeiro.at(1).isNumber()) primeiro.arr()->at(1) = codigo;
            if (!rt::dbAppend(false)) falha("LER_CAMPOS: could not append a record to " + a.W1ALIAS);
            while (G_EM_USO()) {}
            if (!rt::trimBlanks(campoChave).empty())
                rt::fieldPutByName(campoChave, chaveDoFormulario(primeiro.at(1), a.W1NUMERICO, a.W1TAMANHO));
        } else {
            if (rt::isEof()) falha("LER_CAMPOS: no current record in " + a.W1ALIAS);
            while (G_EM_USO()) {}
        }
        // Row 0 is skipped because it is the key row, already written on insert. Rows marked "B"
        // in column 24 are skipped too, and so are rows lacking a field name (column 8) or an
        // expression (column 9).
        for (std::size_t i = 1; i < campos.size(); ++i) {
            const rt::Value& l = campos.at(i);
            if (rt::UPPER(rt::trimBlanks(texto(l, 24))) == "B") continue;
            const std::string campo = rt::trimBlanks(texto(l, 8)), expr = rt::trimBlanks(texto(l, 9));
            if (campo.empty() || expr.empty()) continue;
            rt::Value v = rt::evalExpression(expr);
            rt::fieldPutByName(campo, v);
        }
        carimbo(a.WC001, rt::Value(rt::nameText("VUSU")));
        carimbo(a.WC262, rt::Value(rt::today()));
        carimbo(a.WC263, rt::Value(rt::timeText().substr(0, 5)));
        chamarTexto(a.WFUNCAO_P_EXECUTAR);
        {
            rt::AreaSelect volta(a.W1ALIAS);
            // The table is committed and the row unlocked before the log is written.
            rt::dbCommit();
            G_DESTRAVA();
        }
        if (rt::UPPER(a.W_NAO_GRAVAR_LOG) != "S" && rt::routineExists("GRAVA_LOGS_TELAS_INC_ALT_EXC")) {
            rt::Value chave;
            {
                rt::AreaSelect volta(a.W1ALIAS);
                // The key is read back from the stored row, so the log shows the code actually
                // written, including any free code the lock handed out.
                if (!rt::trimBlanks(campoChave).empty()) chave = rt::fieldGetByName(campoChave);
            }
            // The log receives the module, "INC" or "ALT", the authorization text and the key.
            rt::Value args[] = {rt::Value(a.WMODULO), rt::Value(std::string(modo == "I" ? "INC" : "ALT")),
                                rt::Value(a.W_LOG_AUTORIZACAO_PARA_ADICIONAR), chave};
            rt::callRoutine("GRAVA_LOGS_TELAS_INC_ALT_EXC", args);
        }
        rt::workAreas().commitAll();
        // A commit the database refused must not pass for a written record
        // (a DBF table without a connection has nothing to commit).
        if (ConnArg().get() && !SR_COMMITTRANSACTION())
            falha("LER_CAMPOS: the database did not commit the record of " + a.W1ALIAS);
        gravou = true;
    });
    if (erro) {
        // The rollback comes first, then the row is unlocked in the form's table, and only then is
        // the error shown.
        SR_ROLLBACKTRANSACTION();
        {
            rt::AreaSelect volta(a.W1ALIAS);
            if (rt::currentArea()) G_DESTRAVA();
        }
        mostrarErro(*erro, a.WMODULO);
        gravou = false;
    }
    // The transaction is always ended, and the insert lock is released after it. The
    // PosicaoGuardada then puts the table's order and record back when it leaves scope.
    SR_ENDTRANSACTION();
    if (travouInclusao) DESTRAVA_ARQUIVO_P_GRAVAR_TABELA(a.W1ALIAS);
    return gravou;
}

}  // namespace rvz
