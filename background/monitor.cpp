/*
 * Provides the call-stack comparison the sampler uses, the status-position painter for rows of
 * V__BKG, and the registry entries that bind routine names to functions. stackOutermostFirst
 * reverses the runtime stack so that sampleStackChanges can match shared outer levels by index.
 * The sampler task passes each new sample through these two. registerMonitorRoutines also
 * registers the sampler, screen and demo routines from the sibling files. It binds each fixed
 * legacy name to a stub that returns nil or false.
 */
#include "background/monitor.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rvz {

namespace {

using rt::Value;

// Non-numbers read as 0, so a missing table item or argument gives row 0 or task 0.
int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }

// Pads with zeros to eight digits, so 42 becomes "00000042". A counter with more digits prints
// wider.
std::string padded8(long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08ld", n);
    return buf;
}

// Routines reached by nothing any more, or still called as trace hooks by
// the supervisor, the process launcher and the executables table.  They
// keep their names so those calls resolve; they do nothing.
constexpr const char* kDoNothing[] = {
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__ATIVAR",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__DESATIVAR",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__ADICIONAR_SUPERVISO",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__INCLUIR_TAREFA_E_AT",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__EXCLUIR_TAREFA_E_DE",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__CHECAR_ROTINAS",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__GRAVA_TXT_TEXTE",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__APAGA_TXT_TEXTE",
    "DESATIVADO__BACKGROUND__SUPERVISOR_INTERNO__CRIAR_TXT_TEXTE",
    "DESATIVADO__SUPEXT_TESTANDO__CHAMADAS_RECURSIVAS",
    "DESATIVADO__BACKGROUND__TESTE",
    "DESATIVADO__BACKGROUND__INCLUIR_EXECUTAR_EXCLUIR_TESTE",
    "DESATIVADO__BACKGROUND__DBF_TESTE",
    "DESATIVADO__BACKGROUND__DBF_TEST_01",
    "DESATIVADO__BACKGROUND__DBF_TEST_02",
    "SUPINT_ROTINA_EXECUTAR_02_APOS_LIGAR",
};

// The older internal supervisor and background adder: false at once.
constexpr const char* kAnswerFalse[] = {
    "DESATIVADO__BACKGROUND__SUP_INTERNO__ATIVAR",
    "DESATIVADO__BACKGROUND__SUP_INTERNO__EXECUTAR",
    "DESATIVADO__BACKGROUND__SUP_INTERNO__CHECAR",
    "DESATIVADO__BACKGROUND__SUP_INTERNO__FINALIZAR_ROTINA",
    "DESATIVADO__BACKGROUND__SUP_INTERNO__FIM_EXE_PAI__VERIFICAR_ROT",
    "DESATIVADO__BACKGROUND__SUP_INTERNO__DESATIVAR",
    "DESATIVADO__BACKGROUND__INTERNA__ADICIONAR_ROTINA_BACKGROUND",
};

}  // namespace

// Walks rt::callStack backwards, so index 0 holds the outermost level. Null file or name pointers
// become empty strings, so frames can be compared with ==.
std::vector<SampleFrame> stackOutermostFirst() {
    std::vector<SampleFrame> out;
    const auto frames = rt::callStack();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        out.push_back({it->file ? it->file : "", it->name ? it->name : "", it->line});
    return out;
}

std::vector<SampleRow> sampleStackChanges(std::vector<SampleFrame>& previous, const std::vector<SampleFrame>& current,
                                          long& counter) {
    // Counts the shared prefix. For example, previous A,B,C and current A,B,D,E give first = 2, so
    // rows are made for D and E only.
    std::size_t first = 0;
    while (first < current.size() && first < previous.size() && current[first] == previous[first]) ++first;
    std::vector<SampleRow> rows;
    // Each row pre-increments the caller's counter, so numbering continues across calls and
    // restarts at 00000001 after the counter is reset to 0.
    for (std::size_t i = first; i < current.size(); ++i) rows.push_back({padded8(++counter), current[i]});
    // Stored even when nothing changed, so the next call compares against this sample.
    previous = current;
    return rows;
}

void MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(int row) {
    const Value pos = tableItem("V__BKG", row, bkg::Status);
    // A row without a status item of at least {row, column} draws nothing.
    if (!pos.isArray() || pos.size() < 2) return;
    // The status item carries {row, column, label, ...}; the row's own label
    // item stands in when the status item has none.
    const Value label = pos.size() > 2 && pos.at(2).isString() ? pos.at(2) : tableItem("V__BKG", row, bkg::Label);
    const int task = asInt(tableItem("V__BKG", row, bkg::Task));
    const bool active = task > 0 && rt::backgroundTaskActive(task);
    rt::Screen& s = rt::screen();
    const int r = asInt(pos.at(0)), c = asInt(pos.at(1));
    // Only the screen row is range-checked; the column goes to say unchanged.
    if (r < 0 || r > s.maxRow()) return;
    // The cursor is saved before say moves it, and it is restored after the old colour is put
    // back.
    const int curRow = s.row(), curCol = s.col();
    const std::string oldColour = s.setColor(rt::nameText(active ? "VCOR_PADRAO" : "VCOR_STATUS"));
    s.say(r, c, (label.isString() ? label.str() : std::string()) + " " + rt::timeText());
    s.setColor(oldColour);
    s.setPos(curRow, curCol);
}

void MOSTRAR_BACKGROUND_EXECUCOES(int row) {
    if (rt::nameIsYes("V_BACKGROUND_TESTE")) MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(row);
}

void registerMonitorRoutines() {
    // Each stub ignores its arguments. Names in kDoNothing answer nil and names in kAnswerFalse
    // answer false.
    for (const char* name : kDoNothing) rt::registerRoutine(name, [](std::span<Value>) { return Value(); });
    for (const char* name : kAnswerFalse) rt::registerRoutine(name, [](std::span<Value>) { return Value(false); });
    registerMonitorSamplerRoutines();
    registerMonitorScreenRoutines();
    registerMonitorDemoRoutines();
    rt::registerRoutine("MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA", [](std::span<Value> a) {
        // A missing or non-numeric first argument becomes row 0.
        MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(a.empty() ? 0 : asInt(a[0]));
        return Value();
    });
    rt::registerRoutine("MOSTRAR_BACKGROUND_EXECUCOES", [](std::span<Value> a) {
        MOSTRAR_BACKGROUND_EXECUCOES(a.empty() ? 0 : asInt(a[0]));
        return Value();
    });
}

}  // namespace rvz
