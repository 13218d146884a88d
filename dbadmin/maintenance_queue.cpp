// The queue of numbered maintenance routines: registration and run passes.
#include "dbadmin/maintenance_queue.h"

#include <optional>
#include <string>
#include <vector>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "dbadmin/index_check.h"
#include "dbadmin/purge.h"
#include "dbadmin/structure.h"
#include "errors/error_report.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

// Alias of the queue table, whose C883 holds the situation, C884 the call text and C001 the kind.
constexpr std::string_view kFila = "AO7";
constexpr std::string_view kConfig = "CG2";
// The CG2 field holding, as five digits, the number from which routines still have to be
// registered.
constexpr std::string_view kCampoMarca = "C501";
constexpr std::string_view kTituloErro = "Erro ao Executar Rotinas Paralelas";
// Number of go-to attempts in irParaRegistro before it gives up.
constexpr int kTentativasDePosicionar = 4;

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
std::string fieldText(std::string_view name) {
    const rt::Value v = rt::fieldGetByName(name);
    return v.isString() ? v.str() : std::string();
}

// Shows a failed routine and queues its error report; the queue goes on
// with the next row.
void reportarErro(const rt::Error& e, const std::string& rotina) {
    // The report code joins the prefix with the time without colons, so 14:05:09 gives
    // "0011PARALELA140509". The sub-code is the routine text, "_" and today's date in DTOS form.
    const std::string codigo = "0011PARALELA" + rt::STRTRAN(rt::TIME(), ":", "");
    const std::string sub = rotina + "_" + rt::DTOS(rt::today());
    MOSTRA_E_GRAVA_ERRO(e, {}, "S", codigo, sub, kTituloErro);
}

// Waits for the current row's lock (the callers' G_EM_USO loop).
void travarEsperando() {
    // Spins with no pause and no limit while G_EM_USO answers true.
    while (G_EM_USO()) {}
}

// Goes to a record; when the area does not land on it (a page read before
// another program appended), refreshes by going to the last and first rows
// and tries again, up to four tries.
bool irParaRegistro(std::int64_t recno) {
    for (int tentativa = 0; tentativa < kTentativasDePosicionar; ++tentativa) {
        rt::dbGoTo(recno);
        if (!rt::isEof() && rt::recNo() == recno) return true;
        rt::dbGoBottom();
        rt::dbGoTop();
    }
    return false;
}

// Record numbers are collected in one full pass before any row is claimed or run. Claiming and
// running move the area, and the routines called may change it, so scanning while running would
// lose the place.
std::vector<std::int64_t> registrosNaSituacao(std::string_view situacao) {
    std::vector<std::int64_t> out;
    rt::dbGoTop();
    while (!rt::isEof()) {
        if (rt::ALLTRIM(fieldText("C883")) == situacao) out.push_back(rt::recNo());
        rt::dbSkip(1);
    }
    return out;
}

void marcarSituacao(std::int64_t recno, std::string_view situacao) {
    // A record that cannot be reached after the retries is left as it is, with no report.
    if (!irParaRegistro(recno)) return;
    travarEsperando();
    rt::fieldPutByName("C883", rt::Value(situacao));
    rt::dbCommit();
    G_DESTRAVA();
}

// Claims a row for this program: locked at once or skipped, and still in
// the situation it was collected in (another program may have run it in
// the meantime).  Answers the call text and kind of a claimed row.
std::optional<std::pair<std::string, std::string>> reivindicar(std::int64_t recno, std::string_view situacao) {
    if (!irParaRegistro(recno)) return std::nullopt;
    // The lock is tried once, without waiting, so a row another program holds is skipped in this
    // pass. The situation is checked again only after the lock is held, because it may have
    // changed since the scan.
    if (!rt::dbRLock(recno)) return std::nullopt;
    if (rt::ALLTRIM(fieldText("C883")) != situacao) {
        G_DESTRAVA();
        return std::nullopt;
    }
    // The row is marked "I" and committed before its text runs. A run that fails or stops
    // therefore leaves it "I", and the next pass tries it first.
    rt::fieldPutByName("C883", rt::Value("I"));
    rt::dbCommit();
    std::pair<std::string, std::string> out{rt::ALLTRIM(fieldText("C884")), upperTrim(fieldText("C001"))};
    G_DESTRAVA();
    return out;
}

// Runs one call text; true when it ran to the end and answered true.
bool executarTexto(const std::string& texto, const std::string& tipo) {
    bool resultado = false;
    // "NBD" texts run outside any transaction. An error is reported and the answer is false.
    if (tipo == "NBD") {
        const auto erro = rt::protect([&] {
            const rt::Value r = rt::callText(texto, rt::Trust::Stored);
            resultado = r.isLogical() && r.logical();
        });
        if (erro) {
            reportarErro(*erro, texto);
            return false;
        }
        return resultado;
    }
    bool executou = false;
    SR_BEGINTRANSACTION();
    // "ATU" texts run inside a transaction. All work areas are committed before the transaction,
    // and a refused commit makes executou false, so the answer needs both a true result and a kept
    // commit.
    const auto erro = rt::protect([&] {
        const rt::Value r = rt::callText(texto, rt::Trust::Stored);
        resultado = r.isLogical() && r.logical();
        rt::workAreas().commitAll();
        executou = SR_COMMITTRANSACTION();
    });
    // After an error the transaction is rolled back and executou cleared, whatever the text
    // answered before the error.
    if (erro) {
        SR_ROLLBACKTRANSACTION();
        reportarErro(*erro, texto);
        executou = false;
    }
    SR_ENDTRANSACTION();
    return executou && resultado;
}

bool temCampo(std::string_view alias, std::string_view campo) {
    rt::AreaSelect sel(alias);
    return sel.ok() && rt::fieldPos(campo) > 0;
}

}  // namespace

const std::vector<int>& numerosDasRotinasParalelas() {
    // Only these numbers are ever registered. Numbers missing here, such as 2 to 12, 16 and 22,
    // get no row.
    static const std::vector<int> numeros = {1, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29};
    return numeros;
}

std::string textoDaRotinaParalela(int number) {
    // The number is left-padded to three digits, so 13 gives "rotina_paralela_013()".
    return "rotina_paralela_" + rt::PADL(std::to_string(number), 3, '0') + "()";
}

std::string ROTINA_PARALELA__INCLUIR_ROTINA(std::string_view text, std::string_view kind) {
    RT_ROUTINE("ROTINA_PARALELA__INCLUIR_ROTINA");
    const bool abriu = G_BD_ABRE(kFila);
    std::string answer = "N";
    {
        rt::AreaSelect sel(kFila);
        const std::string procurado = upperTrim(text);
        bool existe = false;
        rt::dbGoTop();
        // Linear scan comparing trimmed, upper-case texts. A row already there in any situation,
        // "F" included, blocks a second row with the same text.
        while (!rt::isEof() && !existe) {
            existe = upperTrim(fieldText("C884")) == procurado;
            rt::dbSkip(1);
        }
        if (!existe && rt::dbAppend()) {
            // A new row starts as "A" and is stamped with today's date and the current time. Any
            // kind other than "NBD" is stored as "ATU".
            rt::fieldPutByName("C883", rt::Value("A"));
            rt::fieldPutByName("C884", rt::Value(rt::ALLTRIM(text)));
            rt::fieldPutByName("C001", rt::Value(upperTrim(kind) == "NBD" ? "NBD" : "ATU"));
            rt::fieldPutByName("C262", rt::Value(rt::today()));
            rt::fieldPutByName("C263", rt::Value(rt::TIME()));
            rt::dbCommit();
            G_DESTRAVA();
            answer = "S";
        }
    }
    A1_BD_CLOS_(kFila, abriu);
    return answer;
}

bool ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA() {
    RT_ROUTINE("ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA");
    // The structure change needs the table closed in this program.
    if (int n = rt::workAreas().areaOfAlias(kConfig); n > 0) rt::workAreas().close(n);
    // The field spec is name, type, width and decimals: C501, character, 5, 0.
    const rt::Value campos = rt::Value::array({rt::Value::array({"C501", "C", 5, 0})});
    if (!TABELAS__ALTERAR_TABELA("m3261", campos)) return false;
    const bool abriu = G_BD_ABRE(kConfig);
    bool ok = false;
    {
        rt::AreaSelect sel(kConfig);
        if (sel.ok() && rt::fieldPos(kCampoMarca) > 0) {
            rt::dbGoTop();
            // The single configuration row; a table without one gets it.
            if (rt::isEof()) {
                rt::dbAppend();
            } else {
                travarEsperando();
            }
            // "00001" is read back as mark 1. Since the pass skips only numbers below the mark,
            // every routine, number 1 included, is registered at the next pass.
            rt::fieldPutByName(kCampoMarca, rt::Value("00001"));
            rt::dbCommit();
            G_DESTRAVA();
            ok = true;
        }
    }
    A1_BD_CLOS_(kConfig, abriu);
    return ok;
}

bool ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR() {
    RT_ROUTINE("ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR");
    // Without the configuration table there is no mark to keep; opening a
    // missing table would stop the program at start.
    if (!TABELAS__EXISTE("m3261") || !TABELAS__EXISTE("m777")) return false;
    bool abriu = G_BD_ABRE(kConfig);
    // When the mark field is missing, the table is closed, the field is added and the table
    // reopened. abriu is cleared first, so a failed addition returns without closing twice.
    if (!temCampo(kConfig, kCampoMarca)) {
        A1_BD_CLOS_(kConfig, abriu);
        abriu = false;
        if (!ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA()) return false;
        abriu = G_BD_ABRE(kConfig);
    }
    std::int64_t marca = 0;
    {
        rt::AreaSelect sel(kConfig);
        if (sel.ok()) {
            rt::dbGoTop();
            // The mark is the numeric value of the field text. For example "00020" gives 20.
            marca = rt::VAL(fieldText(kCampoMarca)).toInt();
        }
    }
    A1_BD_CLOS_(kConfig, abriu);

    const auto& numeros = numerosDasRotinasParalelas();
    SR_BEGINTRANSACTION();
    const auto erro = rt::protect([&] {
        bool ultimaIncluida = false;
        for (int k : numeros) {
            // Numbers below the mark were registered in an earlier pass. With mark 20, numbers 1
            // to 19 are skipped and 20 onward are offered again.
            if (marca > k) continue;
            const std::string r = ROTINA_PARALELA__INCLUIR_ROTINA(textoDaRotinaParalela(k), "ATU");
            // Routine 1 runs straight away, whether or not its row was just added. This only
            // happens while the mark is at most 1.
            if (k == 1) ROTINA_PARALELA_001();
            // The mark moves only when the last number's row is newly added in this pass. If that
            // row already existed ("N"), the mark stays and the next pass offers the same numbers
            // again, which the duplicate check turns away.
            if (k == numeros.back()) ultimaIncluida = r == "S";
        }
        if (ultimaIncluida) {
            const bool abriuCg2 = G_BD_ABRE(kConfig);
            {
                rt::AreaSelect sel(kConfig);
                rt::dbGoTop();
                travarEsperando();
                // With 29 as the last number, the mark becomes 30, stored as "00030", so later
                // passes skip every current number.
                rt::fieldPutByName(kCampoMarca, rt::Value(rt::PADL(std::to_string(numeros.back() + 1), 5, '0')));
                rt::dbCommit();
                G_DESTRAVA();
            }
            A1_BD_CLOS_(kConfig, abriuCg2);
        }
        rt::workAreas().commitAll();
        // A registration the database did not keep is reported like any
        // other failure; the mark stays, so the next pass registers again.
        if (!SR_COMMITTRANSACTION()) {
            rt::Error e;
            e.subSystem = "KORVO";
            e.description = "Falha ao confirmar o registro das rotinas paralelas";
            e.operation = "ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR";
            rt::raise(std::move(e));
        }
    });
    // On an error the whole registration, mark included, is rolled back and reported. The function
    // still answers true.
    if (erro) {
        SR_ROLLBACKTRANSACTION();
        reportarErro(*erro, "ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR");
    }
    SR_ENDTRANSACTION();
    return true;
}

std::string ROTINA_PARALELA__TEM_PARA_EXECUTAR() {
    RT_ROUTINE("ROTINA_PARALELA__TEM_PARA_EXECUTAR");
    if (!TABELAS__EXISTE("m777")) return "";
    const bool abriu = G_BD_ABRE(kFila);
    // Without an AO7 area after opening there is nothing to scan.
    if (rt::workAreas().areaOfAlias(kFila) == 0) return "";
    // "I" rows, those claimed earlier or failed, are tried before new "A" rows. A row that fails
    // in the "A" loop becomes "I" and is not retried until the next call.
    for (std::string_view situacao : {std::string_view("I"), std::string_view("A")}) {
        std::vector<std::int64_t> registros;
        {
            rt::AreaSelect sel(kFila);
            registros = registrosNaSituacao(situacao);
        }
        // Each row is claimed under its own area selection. The text runs outside it, so the
        // called routine chooses its own areas.
        for (std::int64_t recno : registros) {
            std::optional<std::pair<std::string, std::string>> linha;
            {
                rt::AreaSelect sel(kFila);
                linha = reivindicar(recno, situacao);
            }
            if (!linha) continue;
            // A failed or false run leaves the row "I", as the claim set it.
            if (!executarTexto(linha->first, linha->second)) continue;
            rt::AreaSelect sel(kFila);
            marcarSituacao(recno, "F");
        }
    }
    A1_BD_CLOS_(kFila, abriu);
    return "";
}

void ROTINA_PARALELA__CONFERIR() {
    RT_ROUTINE("ROTINA_PARALELA__CONFERIR");
    if (!TABELAS__EXISTE("m777")) return;
    const bool abriu = G_BD_ABRE(kFila);
    // Registration comes before the run pass, so routines registered now run in the same call.
    ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR();
    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    A1_BD_CLOS_(kFila, abriu);
}

bool ROTINA_PARALELA_001() {
    RT_ROUTINE("ROTINA_PARALELA_001");
    const bool abriu = G_BD_ABRE(kFila);
    {
        rt::AreaSelect sel(kFila);
        const std::string propria = upperTrim(textoDaRotinaParalela(1));
        rt::dbGoTop();
        // Texts and the own text are compared upper-cased. The own row becomes "F", and rows whose
        // text does not start with "ROTI" and are neither "S" nor "F" become "S".
        while (!rt::isEof()) {
            const std::string texto = upperTrim(fieldText("C884"));
            const std::string situacao = rt::ALLTRIM(fieldText("C883"));
            std::string nova;
            if (texto == propria) {
                if (situacao != "F") nova = "F";
            } else if (texto.rfind("ROTI", 0) != 0 && situacao != "S" && situacao != "F") {
                nova = "S";
            }
            if (!nova.empty()) {
                travarEsperando();
                rt::fieldPutByName("C883", rt::Value(nova));
                rt::dbCommit();
                G_DESTRAVA();
            }
            rt::dbSkip(1);
        }
    }
    A1_BD_CLOS_(kFila, abriu);
    return true;
}

}  // namespace rvz

namespace rvz {

void registerMaintenanceQueueRoutines() {
    // Argument i as a string, or "" when it is absent or not a string.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    rt::registerRoutine("ROTINA_PARALELA__CONFERIR", [](std::span<rt::Value>) {
        ROTINA_PARALELA__CONFERIR();
        return rt::Value();
    });
    rt::registerRoutine("ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR",
                        [](std::span<rt::Value>) { return rt::Value(ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR()); });
    rt::registerRoutine("ROTINA_PARALELA__TEM_PARA_EXECUTAR",
                        [](std::span<rt::Value>) { return rt::Value(ROTINA_PARALELA__TEM_PARA_EXECUTAR()); });
    rt::registerRoutine("ROTINA_PARALELA__INCLUIR_ROTINA", [text](std::span<rt::Value> a) {
        return rt::Value(ROTINA_PARALELA__INCLUIR_ROTINA(text(a, 0), text(a, 1)));
    });
    rt::registerRoutine("ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA",
                        [](std::span<rt::Value>) { return rt::Value(ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA()); });
    rt::registerRoutine("ROTINA_PARALELA__CONSULTAR", [text](std::span<rt::Value> a) {
        ROTINA_PARALELA__CONSULTAR(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS", [text](std::span<rt::Value> a) {
        ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA", [text](std::span<rt::Value> a) {
        const std::string msg = text(a, 1);
        // An empty or missing second argument means "S", so messages are shown.
        return rt::Value(ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA(text(a, 0), msg.empty() ? "S" : msg));
    });
    rt::registerRoutine("ROTINA_PARALELA__DESCRICAO", [](std::span<rt::Value>) {
        ROTINA_PARALELA__DESCRICAO();
        return rt::Value();
    });
    rt::registerRoutine("ROTINA_PARALELA__EXECUTAR_PENDENCIA",
                        [](std::span<rt::Value>) { return rt::Value(ROTINA_PARALELA__EXECUTAR_PENDENCIA()); });
    rt::registerRoutine("ATUALIZACAO_DE_VERSAO__DESCRICAO", [](std::span<rt::Value>) {
        ATUALIZACAO_DE_VERSAO__DESCRICAO();
        return rt::Value();
    });
    registerMaintenanceQueueNumberedRoutines();
}

void registerDbMaintenanceRoutines() {
    registerMaintenanceQueueRoutines();
    registerIndexCheckRoutines();
    registerPurgeRoutines();
}

}  // namespace rvz
