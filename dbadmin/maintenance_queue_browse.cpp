// The pending items of version updates (AN1) and the browse screens of the
// queue (AO7) and of those items.  The screens list copies of the rows
// ordered by date; each line keeps the record number of its row.
#include <algorithm>
#include <string>
#include <vector>

#include "console/frames.h"
#include "console/memo_edit.h"
#include "console/messages.h"
#include "console/picker.h"
#include "dbaccess/open_table.h"
#include "dbadmin/maintenance_queue.h"
#include "dbadmin/purge.h"
#include "errors/error_report.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

constexpr std::string_view kFila = "AO7";
constexpr std::string_view kPendencias = "AN1";
constexpr std::string_view kExecutado = "Comando Executado com Exito";
constexpr std::string_view kNaoExecutado = "Comando NAO Foi Executado com Exito";
constexpr std::string_view kSemTipo = "Nao achou o Tipo para Executar ";
constexpr std::string_view kConfirmaRodar = "Confirma Rodar esta Rotina";
constexpr std::string_view kNaoAchouRotina = "Nao achou a rotina";
constexpr std::string_view kTituloMemo = "[  Descricao da Pendencia]";
constexpr std::string_view kRodapeInicio = ">>> Ordenado pela Data";
constexpr std::string_view kEmAberto = "Em Aberto";
constexpr std::string_view kFinalizadas = "Finalizadas";

// One line of a browse: a copy of the row's date, title and description,
// its type or kind, and its record number.
struct Linha {
    // Date of registration (queue) or C842 (pending items); the lines are sorted on it.
    rt::Date data;
    std::string titulo;
    std::string descricao;
    // Shown in the Situation column: the group description for queue lines, the C847 type for
    // pending items.
    std::string tipo;
    // The situation code the line was listed under; queue lines in "F" cannot be run.
    std::string situacao;
    // Record number of the row, used to go back to it after the list was built.
    std::int64_t posicao = 0;
};

struct Tela {
    std::vector<Linha> linhas;
    // 1-based first visible line and cursor line, handed to G_DARRAY on each redraw.
    int primeiro = 1;
    int atual = 1;
    Linha* linhaAtual() {
        // nullptr for a cursor outside 1..size, which includes any cursor on an empty list.
        if (atual < 1 || atual > static_cast<int>(linhas.size())) return nullptr;
        return &linhas[static_cast<std::size_t>(atual - 1)];
    }
    void removerAtual() {
        if (linhaAtual()) linhas.erase(linhas.begin() + (atual - 1));
        if (atual > static_cast<int>(linhas.size())) atual = std::max(1, static_cast<int>(linhas.size()));
    }
};
// The browse on screen, for its buttons called by name.
Tela* telaDaFila = nullptr;
// Set only while a browse is open, through NaTela. Button routines called by name find their
// screen here and do nothing when it is null.
Tela* telaDePendencias = nullptr;

struct NaTela {
    // Points the slot at this screen for the scope and restores the earlier pointer on exit. A
    // nested browse therefore gives the outer one back.
    NaTela(Tela*& slot, Tela& tela) : slot_(slot), anterior_(slot) { slot_ = &tela; }
    ~NaTela() { slot_ = anterior_; }
    NaTela(const NaTela&) = delete;
    NaTela& operator=(const NaTela&) = delete;

private:
    Tela*& slot_;
    Tela* anterior_;
};

std::string padr(std::string s, std::size_t n) {
    // Pads with spaces or truncates to exactly n characters.
    s.resize(n, ' ');
    return s;
}
std::string texto(std::string_view campo) {
    const rt::Value v = rt::fieldGetByName(campo);
    return v.isString() ? v.str() : std::string();
}
rt::Date data(std::string_view campo) {
    const rt::Value v = rt::fieldGetByName(campo);
    return v.isDate() ? v.date() : rt::Date{};
}

bool executarComando(const std::string& sql) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c || rt::ALLTRIM(sql).empty()) return false;
    const int rc = c->Exec(sql, false);
    // Success, SuccessWithInfo and NoMoreData count as executed and are committed. Any other code
    // is rolled back and answered false.
    if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) {
        c->RollBack();
        return false;
    }
    c->Commit();
    return true;
}

std::string mostrar(const std::string& cabecalho, const std::string& titulo, const std::string& rodape,
                    std::string_view teclas, std::string_view barra, Tela& tela,
                    const std::vector<std::string>& linhas) {
    // Frame from row 2 to 23 and column 0 to 79, with the footer written on row 23 at column 10.
    G_MOLDUR(2, 0, 23, 79, cabecalho, titulo);
    rt::screen().say(23, 10, rodape);
    rt::ScreenScope escopo;
    escopo.declare("WARRAY", rt::Value::array(rt::Array(linhas.size())));
    // The block maps a 1-based index to its text and gives "" out of range, so G_DARRAY reads the
    // lines without copying them.
    rt::Value linha(rt::makeBlock([&linhas](std::span<const rt::Value> a) -> rt::Value {
        const std::int64_t i = a.empty() ? 0 : a[0].toInt();
        if (i < 1 || i > static_cast<std::int64_t>(linhas.size())) return rt::Value(std::string());
        return rt::Value(linhas[static_cast<std::size_t>(i - 1)]);
    }));
    // The cursor is clamped into the list: 5 on a 3-line list becomes 3.
    if (!linhas.empty()) tela.atual = std::clamp(tela.atual, 1, static_cast<int>(linhas.size()));
    std::optional<std::string_view> semItens;
    if (linhas.empty()) semItens = "";
    // Answers the key G_DARRAY returns, and the callers treat "27" as leaving.
    return G_DARRAY(2, 0, 23, 79, teclas, barra, linha, tela.primeiro, tela.atual, semItens);
}

void mostrarDescricao(const Linha& l) {
    // A copy is edited, so the line itself does not change.
    std::string memo = l.descricao;
    G_MEMOEDIT(memo, kTituloMemo, 5, 2, 21, 77, false);
}

// The E button of the queue: claims the row, runs its text, finishes it.
bool rodarLinhaDaFila(const Linha& l) {
    // Asks for confirmation, then checks that the record is still there before locking.
    if (!G_CONF(kConfirmaRodar)) return false;
    rt::AreaSelect sel(kFila);
    rt::dbGoTo(l.posicao);
    if (rt::isEof() || rt::recNo() != l.posicao) {
        G_ERRO(kNaoAchouRotina);
        return false;
    }
    // The lock is tried once, without waiting. If another program holds the row, nothing runs.
    if (!rt::dbRLock(l.posicao)) return false;
    // Marked "I" and committed before the run, as in the queue pass, so a failure leaves it "I".
    rt::fieldPutByName("C883", rt::Value("I"));
    rt::dbCommit();
    const std::string chamada = rt::ALLTRIM(texto("C884"));
    bool feito = false;
    const auto erro = rt::protect([&] {
        const rt::Value r = rt::callText(chamada, rt::Trust::Stored);
        feito = r.isLogical() && r.logical();
    });
    if (erro) MOSTRA_E_GRAVA_ERRO(*erro);
    rt::AreaSelect again(kFila);
    rt::dbGoTo(l.posicao);
    // Only a true answer marks the row "F". In every case the row is committed and unlocked, and
    // all work areas are committed.
    if (feito) {
        while (G_EM_USO()) {}
        rt::fieldPutByName("C883", rt::Value("F"));
    }
    rt::dbCommit();
    G_DESTRAVA();
    rt::workAreas().commitAll();
    return feito;
}

std::vector<Linha> linhasDaFila(std::string_view situacao) {
    std::vector<Linha> out;
    // "F" lists finished rows only. Any other value lists "A" rows, then "I" rows, each with its
    // description.
    const std::vector<std::pair<std::string, std::string>> grupos =
        situacao == "F"
            ? std::vector<std::pair<std::string, std::string>>{{"F", "Finalizada"}}
            : std::vector<std::pair<std::string, std::string>>{{"A", "Em Aberto"}, {"I", "Erro na Execucao"}};
    rt::AreaSelect sel(kFila);
    for (const auto& [sit, descr] : grupos) {
        rt::dbGoTop();
        while (!rt::isEof()) {
            if (rt::ALLTRIM(texto("C883")) == sit) {
                const std::string chamada = rt::ALLTRIM(texto("C884"));
                out.push_back({data("C262"), "Rotina da Versao " + chamada, chamada, descr, sit, rt::recNo()});
            }
            rt::dbSkip(1);
        }
    }
    // A stable sort on date keeps "A" lines ahead of "I" lines of the same date.
    std::stable_sort(out.begin(), out.end(), [](const Linha& a, const Linha& b) { return a.data < b.data; });
    return out;
}

std::vector<Linha> linhasDePendencias(std::string_view situacao) {
    std::vector<Linha> out;
    rt::AreaSelect sel(kPendencias);
    rt::dbGoTop();
    while (!rt::isEof()) {
        // C841 selects by situation, C842 is the date, C843 the title, C844 the text shown as
        // description and run as SQL, and C847 the type.
        if (rt::ALLTRIM(texto("C841")) == situacao)
            out.push_back({data("C842"), rt::ALLTRIM(texto("C843")), texto("C844"), rt::ALLTRIM(texto("C847")),
                           std::string(situacao), rt::recNo()});
        rt::dbSkip(1);
    }
    std::stable_sort(out.begin(), out.end(), [](const Linha& a, const Linha& b) { return a.data < b.data; });
    return out;
}

// Runs the AN1 row the area stands on.
bool executarPendenciaAtual(bool falar) {
    const std::string tipo = rt::ALLTRIM(texto("C847"));
    // Only type "001" can be run. Any other type is refused, and the message names it only when
    // falar is true.
    if (tipo != "001") {
        if (falar) G_ERRO(std::string(kSemTipo) + "\"" + tipo + "\"");
        return false;
    }
    // The record number is kept so the area can go back to the row before marking it "F".
    const std::int64_t recno = rt::recNo();
    if (!executarComando(texto("C844"))) {
        if (falar) ALERTA(kNaoExecutado);
        return false;
    }
    rt::dbGoTo(recno);
    while (G_EM_USO()) {}
    rt::fieldPutByName("C841", rt::Value("F"));
    rt::dbCommit();
    G_DESTRAVA();
    rt::workAreas().commitAll();
    if (falar) ALERTA(kExecutado);
    return true;
}

}  // namespace

bool ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA(std::string_view origin, std::string_view message) {
    RT_ROUTINE("ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA");
    // Messages are shown unless message trims and upper-cases to "N".
    const bool falar = rt::UPPER(rt::ALLTRIM(message)) != "N";
    rt::AreaSelect sel(kPendencias);
    if (!sel.ok()) return false;
    // Origin "A" runs the row the area stands on, and no browse line is removed. Any other origin
    // runs the line under the browse cursor.
    if (rt::UPPER(rt::ALLTRIM(origin)) == "A") return !rt::isEof() && executarPendenciaAtual(falar);
    Linha* l = telaDePendencias ? telaDePendencias->linhaAtual() : nullptr;
    if (!l) return false;
    rt::dbGoTo(l->posicao);
    if (rt::isEof() || rt::recNo() != l->posicao) return false;
    if (!executarPendenciaAtual(falar)) return false;
    // The line leaves the browse only after a successful run, and its row is then "F".
    telaDePendencias->removerAtual();
    return true;
}

void ROTINA_PARALELA__DESCRICAO() {
    if (Linha* l = telaDaFila ? telaDaFila->linhaAtual() : nullptr) mostrarDescricao(*l);
}

void ATUALIZACAO_DE_VERSAO__DESCRICAO() {
    if (Linha* l = telaDePendencias ? telaDePendencias->linhaAtual() : nullptr) mostrarDescricao(*l);
}

bool ROTINA_PARALELA__EXECUTAR_PENDENCIA() {
    RT_ROUTINE("ROTINA_PARALELA__EXECUTAR_PENDENCIA");
    Linha* l = telaDaFila ? telaDaFila->linhaAtual() : nullptr;
    // Finished lines are not run again.
    if (!l || l->situacao == "F") return false;
    if (!rodarLinhaDaFila(*l)) return false;
    telaDaFila->removerAtual();
    return true;
}

void ROTINA_PARALELA__CONSULTAR(std::string_view situationArg) {
    RT_ROUTINE("ROTINA_PARALELA__CONSULTAR");
    // Any situation other than "F" shows the open list.
    const std::string situacao = rt::UPPER(rt::ALLTRIM(situationArg)) == "F" ? "F" : "A";
    // The permission code depends on the list asked for, and without it nothing opens.
    if (!temPermissao(situacao == "F" ? "M563P2" : "M563P1")) return;
    const bool abriu = G_BD_ABRE(kFila);
    if (rt::workAreas().areaOfAlias(kFila) > 0) {
        Tela tela;
        tela.linhas = linhasDaFila(situacao);
        NaTela naTela(telaDaFila, tela);
        const std::string titulo = "Rotinas Paralelas " + std::string(situacao == "F" ? kFinalizadas : kEmAberto);
        // The finished list offers only the description, and the open list also offers running.
        const std::string teclas = situacao == "F" ? "D" : "DE";
        const std::string barra = situacao == "F" ? " D-Descricao  Esc-Sair" : " D-Descricao  E-Executar  Esc-Sair";
        for (;;) {
            std::vector<std::string> linhas;
            for (const Linha& l : tela.linhas)
                linhas.push_back("    " + rt::DTOC(l.data) + "    " + padr(l.titulo, 41) + "  " + l.tipo + " ");
            const std::string rodape =
                std::string(kRodapeInicio) + " - Rotinas.: " + std::to_string(tela.linhas.size()) + " <<<";
            const std::string k = mostrar("      Data      Titulo                                     Situacao", titulo,
                                          rodape, teclas, barra, tela, linhas);
            // "27" leaves the loop. Each other key redraws the list, now without any line removed
            // by a run.
            if (k == "27") break;
            if (k == "D") ROTINA_PARALELA__DESCRICAO();
            if (k == "E") ROTINA_PARALELA__EXECUTAR_PENDENCIA();
        }
    }
    A1_BD_CLOS_(kFila, abriu);
}

void ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS(std::string_view situationArg) {
    RT_ROUTINE("ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS");
    const std::string situacao = rt::UPPER(rt::ALLTRIM(situationArg)) == "F" ? "F" : "A";
    if (!temPermissao(situacao == "F" ? "M56372" : "M56371")) return;
    const bool abriu = G_BD_ABRE(kPendencias);
    if (rt::workAreas().areaOfAlias(kPendencias) > 0) {
        Tela tela;
        tela.linhas = linhasDePendencias(situacao);
        NaTela naTela(telaDePendencias, tela);
        const std::string titulo =
            "Pendencias Geradas na Atualizacao " + std::string(situacao == "F" ? kFinalizadas : kEmAberto);
        for (;;) {
            std::vector<std::string> linhas;
            for (const Linha& l : tela.linhas)
                linhas.push_back("    " + rt::DTOC(l.data) + "    " + padr(l.titulo, 50));
            const std::string rodape =
                std::string(kRodapeInicio) + " - Pendencias.: " + std::to_string(tela.linhas.size()) + " <<<";
            const std::string k = mostrar("       Data      Titulo  ", titulo, rodape, "DR",
                                          " D-Descricao  R-Corrigir  Esc-Sair", tela, linhas);
            if (k == "27") break;
            if (k == "D") ATUALIZACAO_DE_VERSAO__DESCRICAO();
            // R passes origin "B", so the line under the cursor is run with messages shown.
            if (k == "R") ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA("B", "S");
        }
    }
    A1_BD_CLOS_(kPendencias, abriu);
}

}  // namespace rvz
