/*
 * Switches the rows of two run-time tables, V_BKGR and V__BKG, on and off. A row is started by
 * calling its starter routine by name, which returns a task handle and an idle handle; the row
 * then records those handles, state "A" and its start and end stamps. The active tests ask the
 * run-time whether the task still runs, and clear any row whose task is gone. The SUPINT_CONFERIR
 * check task switches off V_BKGR rows that are past their end, then switches itself off once none
 * is left within its time. SUPINT_CHECAR only counts V__BKG rows and publishes the result as a
 * name.
 */
#include "background/supervisor.h"

#include <vector>

#include "background/gate.h"
#include "background/task_tables.h"
#include "console/unattended.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rvz {

namespace {

using rt::Value;

// Names under which the run-time holds the two task tables. V_BKGR rows use the bkgr:: columns and
// V__BKG rows use the bkg:: columns, and both are indexed from 1 to tableRows.
constexpr std::string_view kBkgr = "V_BKGR";
constexpr std::string_view kBkg = "V__BKG";
// Period of the SUPINT_CONFERIR task when the SupInt row's Interval item is not a number. The
// SUPINT_CHECAR task always runs every 2000 ms.
constexpr int kSupIntIntervalMs = 10000;
constexpr int kChecarIntervalMs = 2000;

// Texts for ALERTA and G_CONF, which are used only when the all flag works out to "N".
constexpr std::string_view kJaIncluida = "Esta Rotina Ja Foi Incluida e Esta Ativada";
constexpr std::string_view kConfirmaIncluir = "Confirma Incluir Esta Rotina";
constexpr std::string_view kConfirmaExcluir = "Confirma Excluir";

// Only the exact text "N" forbids the internal supervisor; any other text allows it.
bool podeUsarSupervisorInterno() { return rt::nameText("V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR") != "N"; }

// A non-number counts as 0, which every caller treats as "no handle". A number is truncated toward
// zero.
int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }

// The alert and the yes/no prompt live in the console subsystem; reach them
// by name so this unit needs only the run-time.  No prompt means no.
void alerta(std::string_view text) {
    if (!rt::routineExists("ALERTA")) return;
    std::vector<Value> args{Value(text)};
    rt::callRoutine("ALERTA", args);
}

bool confirma(std::string_view text) {
    if (!rt::routineExists("G_CONF")) return false;
    std::vector<Value> args{Value(text)};
    const Value r = rt::callRoutine("G_CONF", args);
    return r.isLogical() && r.logical();
}

// "P" behaves like "S". Any other text, the empty one included, gives "N", which means ask for
// confirmation and show the alert.
std::string allFlag(std::string_view all) { return all == "S" || all == "P" ? "S" : "N"; }

// Calls a starter by name with the task and idle handles by reference.
// A starter that does not exist fails.
bool callStarter(const Value& name, Value& task, Value& idle) {
    if (!name.isString() || name.str().empty() || !rt::routineExists(name.str())) return false;
    // Both slots start at 0 and are read back after the call, so a starter that sets nothing
    // leaves task 0 and fails.
    std::vector<Value> args{Value(0), Value(0)};
    const Value r = rt::callRoutine(name.str(), args);
    task = args[0];
    idle = args[1];
    // A logical result must be true and the task handle must be positive. For any other result
    // only the handle counts: a starter that returns nothing but sets task 7 succeeds.
    if (r.isLogical()) return r.logical() && asInt(task) > 0;
    return asInt(task) > 0;
}

// Zero and non-numeric handles are skipped, so clearing a row that is already clear deletes
// nothing.
void deleteHandles(const Value& task, const Value& idle) {
    if (asInt(task) > 0) rt::deleteBackgroundTask(asInt(task));
    if (asInt(idle) > 0) rt::deleteIdleCallback(asInt(idle));
}

// Clears a V_BKGR row: handles 0, state "D", stamps and per-task data empty.
void clearBkgrRow(int row) {
    setTableItem(kBkgr, row, bkgr::Task, 0);
    setTableItem(kBkgr, row, bkgr::Idle, 0);
    setTableItem(kBkgr, row, bkgr::State, "D");
    for (int i = bkgr::StartDate; i <= bkgr::EndTime; ++i) setTableItem(kBkgr, row, i, "");
    // Items from 13 up to Items hold per-task data and are reset to an empty Value rather than "".
    for (int i = 13; i <= bkgr::Items; ++i) setTableItem(kBkgr, row, i, Value());
}

// Stores the handles and state "A", writes the current stamp at startItem and startItem+1, and
// writes the end stamp at startItem+2 and startItem+3. The end stamp is empty when MaxSecs is not
// a positive number; for example, MaxSecs 600 puts the end 600 s after the start.
void markOn(std::string_view table, int row, int taskItem, int idleItem, int stateItem, int maxItem, int startItem,
            const Value& task, const Value& idle) {
    setTableItem(table, row, taskItem, task);
    setTableItem(table, row, idleItem, idle);
    setTableItem(table, row, stateItem, "A");
    Value d, t;
    stampAfter(0, d, t);
    setTableItem(table, row, startItem, d);
    setTableItem(table, row, startItem + 1, t);
    const double maxSecs = tableItem(table, row, maxItem).isNumber() ? tableItem(table, row, maxItem).num() : 0;
    if (maxSecs > 0) {
        stampAfter(maxSecs, d, t);
        setTableItem(table, row, startItem + 2, d);
        setTableItem(table, row, startItem + 3, t);
    } else {
        setTableItem(table, row, startItem + 2, "");
        setTableItem(table, row, startItem + 3, "");
    }
}

rt::Screen& tela() { return rt::screen(); }

void say(int row, int col, std::string_view text) {
    // Text aimed below the screen's last row is dropped.
    if (row <= tela().maxRow()) tela().say(row, col, text);
}

// Shows a V__BKG row's status at its status position.
void mostrarStatus(int row) {
    const Value pos = tableItem(kBkg, row, bkg::Status);
    // The Status item must be an array {row, col, label}; anything shorter draws nothing.
    if (!pos.isArray() || pos.size() < 3) return;
    const std::string label = pos.at(2).isString() ? pos.at(2).str() : std::string();
    const std::string state = tableItem(kBkg, row, bkg::State).isString() ? tableItem(kBkg, row, bkg::State).str() : "";
    say(asInt(pos.at(0)), asInt(pos.at(1)), label + " " + state + " " + rt::timeText());
}

// Active test shared by both tables.
bool ativa(std::string_view table, int row, int taskItem, int idleItem, std::string& state, void (*clear)(int)) {
    const Value task = tableItem(table, row, taskItem);
    bool on = false;
    if (handleValid(table, row, task)) {
        if (rt::backgroundTaskActive(asInt(task))) {
            on = true;
        } else {
            // The run-time no longer runs it: forget the handles.
            deleteHandles(task, tableItem(table, row, idleItem));
        }
    }
    state = on ? "A" : "D";
    if (!on && row >= 1 && row <= tableRows(table)) clear(row);
    return on;
}

void clearBkgRow(int row) {
    setTableItem(kBkg, row, bkg::Task, 0);
    setTableItem(kBkg, row, bkg::Idle, 0);
    setTableItem(kBkg, row, bkg::State, "D");
    for (int i = bkg::StartDate; i <= bkg::EndTime; ++i) setTableItem(kBkg, row, i, "");
}

// The tables are declared at start-up of the processes that run background
// work; a first use in any other start declares them here.
void ensureTables() {
    auto t = rt::lookupName(kBkgr);
    // A table that is missing, is not an array, or is empty gets declared. V_BKGR needs both
    // SUPINT_GLOBAIS and SUPINT_ARRAY_ROTINAS.
    if (!t || !t->isArray() || t->size() == 0) {
        SUPINT_GLOBAIS();
        SUPINT_ARRAY_ROTINAS();
    }
    auto b = rt::lookupName(kBkg);
    if (!b || !b->isArray() || b->size() == 0) SUPINT_VAR_GLOBAIS();
}

}  // namespace

// ---- V_BKGR ---------------------------------------------------------------

bool SUPINT_ROTINA_ATIVA(int row, std::string& state) {
    return ativa(kBkgr, row, bkgr::Task, bkgr::Idle, state, clearBkgrRow);
}

void SUPINT_DESLIGAR_ROTINA(int row) {
    // Out-of-range rows are ignored, and no confirmation is asked, unlike SUPINT_ROTINA_DESLIGAR.
    if (row < 1 || row > tableRows(kBkgr)) return;
    deleteHandles(tableItem(kBkgr, row, bkgr::Task), tableItem(kBkgr, row, bkgr::Idle));
    clearBkgrRow(row);
}

bool SUPINT_LIGAR_ROTINA(int row, std::string_view allIn, std::string& state) {
    // Preset so that every early return leaves "D".
    state = "D";
    if (BACKGROUND_NAO_RODAR()) return false;
    ensureTables();
    if (row < 1 || row > tableRows(kBkgr)) return false;
    const std::string all = allFlag(allIn);
    // A row that is already running counts as success. The alert appears only for interactive
    // calls.
    if (SUPINT_ROTINA_ATIVA(row, state)) {
        if (all != "S") alerta(kJaIncluida);
        return true;
    }
    if (all != "S" && !confirma(kConfirmaIncluir)) return false;
    Value task, idle;
    // On failure, any handles the starter did create are deleted and the row is cleared, so no
    // stale handle stays in the table.
    if (!callStarter(tableItem(kBkgr, row, bkgr::Starter), task, idle)) {
        deleteHandles(task, idle);
        clearBkgrRow(row);
        state = "D";
        return false;
    }
    markOn(kBkgr, row, bkgr::Task, bkgr::Idle, bkgr::State, bkgr::MaxSecs, bkgr::StartDate, task, idle);
    state = "A";
    SUPINT_ROTINA_SET_BACKGROUND(true);
    const Value maxSecs = tableItem(kBkgr, row, bkgr::MaxSecs);
    std::string supState;
    // A row with a time limit needs the check task of row SupInt to switch it off later, so that
    // row is started here without a prompt, unless this row is SupInt itself or SupInt already
    // runs. The nested call reaches the else branch for SupInt and starts the background tasks
    // there.
    if (maxSecs.isNumber() && maxSecs.num() > 0 && row != bkgr::SupInt &&
        !SUPINT_ROTINA_ATIVA(bkgr::SupInt, supState)) {
        SUPINT_LIGAR_ROTINA(bkgr::SupInt, "S", supState);
    } else {
        rt::runBackgroundTasks(true);
    }
    return true;
}

bool SupInt_Ativar(Value& task, Value& idle) {
    // Starter of the SupInt row, reached by name through callStarter.
    if (BACKGROUND_NAO_RODAR() || !podeUsarSupervisorInterno()) return false;
    const Value interval = tableItem(kBkgr, bkgr::SupInt, bkgr::Interval);
    task = rt::addBackgroundTask(SUPINT_CONFERIR,
                                 interval.isNumber() ? static_cast<std::int64_t>(interval.num()) : kSupIntIntervalMs);
    // No idle callback is used, so only the task handle ever needs deleting.
    idle = 0;
    return asInt(task) > 0;
}

void SUPINT_CONFERIR() {
    // Screen rows 1 to 3 show the tick, the row being checked, and the check's own switch-off.
    say(1, 1, "supint " + rt::timeText());
    std::vector<int> limited;
    for (int row = 1; row <= tableRows(kBkgr); ++row) {
        const Value maxSecs = tableItem(kBkgr, row, bkgr::MaxSecs);
        const Value task = tableItem(kBkgr, row, bkgr::Task);
        // Only rows with a positive MaxSecs, state "A" and a valid task handle are limited. Rows
        // without a limit are never switched off here.
        if (maxSecs.isNumber() && maxSecs.num() > 0 && tableItem(kBkgr, row, bkgr::State).isString() &&
            tableItem(kBkgr, row, bkgr::State).str() == "A" && handleValid(kBkgr, row, task))
            limited.push_back(row);
    }
    int stillWithin = 0;
    for (int row : limited) {
        say(2, 1, std::to_string(row));
        // A positive secondsPast switches the row off; zero or less counts the row as still within
        // its time.
        if (secondsPast(tableItem(kBkgr, row, bkgr::EndDate), tableItem(kBkgr, row, bkgr::EndTime)) > 0)
            SUPINT_DESLIGAR_ROTINA(row);
        else ++stillWithin;
    }
    // This is also reached when no row was limited at all. The check task then switches its own
    // row off and turns background tasks off.
    if (stillWithin == 0) {
        say(3, 1, "supint-desat");
        SUPINT_DESLIGAR_ROTINA(bkgr::SupInt);
        SUPINT_ROTINA_SET_BACKGROUND(false);
    }
}

// ---- V__BKG ---------------------------------------------------------------

bool SUPINT_ROTINA_ESTA_ATIVADA(int row, std::string& state) {
    return ativa(kBkg, row, bkg::Task, bkg::Idle, state, clearBkgRow);
}

// Same flow as SUPINT_LIGAR_ROTINA, but only rows of Kind "B" may start, the internal-supervisor
// permission is required, and no check task is started for limited rows.
bool SUPINT_ROTINA_LIGAR(int row, std::string_view allIn, std::string& state) {
    state = "D";
    if (BACKGROUND_NAO_RODAR() || !podeUsarSupervisorInterno()) return false;
    ensureTables();
    if (row < 1 || row > tableRows(kBkg)) return false;
    const Value kind = tableItem(kBkg, row, bkg::Kind);
    if (!kind.isString() || kind.str() != "B") return false;
    const std::string all = allFlag(allIn);
    if (SUPINT_ROTINA_ESTA_ATIVADA(row, state)) {
        if (all != "S") alerta(kJaIncluida);
        return true;
    }
    if (all != "S" && !confirma(kConfirmaIncluir)) return false;
    Value task, idle;
    // state is not reset here because it still holds "D" from the failed active test.
    if (!callStarter(tableItem(kBkg, row, bkg::Starter), task, idle)) {
        deleteHandles(task, idle);
        clearBkgRow(row);
        return false;
    }
    markOn(kBkg, row, bkg::Task, bkg::Idle, bkg::State, bkg::MaxSecs, bkg::StartDate, task, idle);
    state = "A";
    mostrarStatus(row);
    SUPINT_ROTINA_SET_BACKGROUND(true);
    rt::runBackgroundTasks(true);
    return true;
}

bool SUPINT_ROTINA_DESLIGAR(int row, std::string_view all) {
    if (row < 1 || row > tableRows(kBkg)) return false;
    // Unlike SUPINT_DESLIGAR_ROTINA, this asks for confirmation unless all is "S" or "P".
    if (allFlag(all) != "S" && !confirma(kConfirmaExcluir)) return false;
    deleteHandles(tableItem(kBkg, row, bkg::Task), tableItem(kBkg, row, bkg::Idle));
    clearBkgRow(row);
    // Finisher survives clearBkgRow, which resets only the handles, the state and the stamps.
    const Value finisher = tableItem(kBkg, row, bkg::Finisher);
    if (finisher.isString() && !finisher.str().empty() && rt::routineExists(finisher.str()))
        rt::callRoutine(finisher.str());
    mostrarStatus(row);
    return true;
}

bool SupInt_Ligar(Value& task, Value& idle) {
    if (BACKGROUND_NAO_RODAR() || !podeUsarSupervisorInterno()) return false;
    // The check task's handle is kept under V__BKG__TASK. Any earlier task is deleted first, so a
    // repeated start replaces it instead of adding a second.
    const int old = asInt(rt::lookupName("V__BKG__TASK").value_or(Value(0)));
    if (old > 0) rt::deleteBackgroundTask(old);
    task = rt::addBackgroundTask(SUPINT_CHECAR, kChecarIntervalMs);
    idle = 0;
    rt::setName("V__BKG__TASK", task);
    return asInt(task) > 0;
}

void SUPINT_DESLIGAR() {
    const int task = asInt(rt::lookupName("V__BKG__TASK").value_or(Value(0)));
    if (task > 0) rt::deleteBackgroundTask(task);
    rt::setName("V__BKG__TASK", 0);
}

void SUPINT_CHECAR() {
    // Row 3 is shown as the supervisor's status. Rows 1, 2, 3 and 8 are left out of the count.
    constexpr int kVbkgSuper = 3;
    mostrarStatus(kVbkgSuper);
    int considered = 0, within = 0;
    for (int row = 1; row <= tableRows(kBkg); ++row) {
        if (row == 1 || row == 2 || row == 3 || row == 8) continue;
        const Value kind = tableItem(kBkg, row, bkg::Kind);
        const Value maxSecs = tableItem(kBkg, row, bkg::MaxSecs);
        const Value task = tableItem(kBkg, row, bkg::Task);
        const Value st = tableItem(kBkg, row, bkg::State);
        // Counted rows are Kind "B", state "A", with a positive MaxSecs and a valid handle. within
        // counts those whose end has not passed.
        if (!kind.isString() || kind.str() != "B" || !st.isString() || st.str() != "A") continue;
        if (!maxSecs.isNumber() || maxSecs.num() <= 0 || !handleValid(kBkg, row, task)) continue;
        ++considered;
        if (secondsPast(tableItem(kBkg, row, bkg::EndDate), tableItem(kBkg, row, bkg::EndTime)) <= 0) ++within;
    }
    // 10 when no counted row is within its time, including when none was counted, and 0 otherwise.
    rt::setName("V__BKG_TEMPO_SEM_ROTINAS", within == 0 ? 10 : 0);
}

// ---- Switch and shut-down -------------------------------------------------

bool SUPINT_ROTINA_SET_BACKGROUND(bool on) {
    // With the gate shut, the switch is forced off and V__BKG_SETBACK is recorded as false,
    // whatever on asks for.
    if (BACKGROUND_NAO_RODAR()) {
        rt::setName("V__BKG_SETBACK", false);
        rt::setBackgroundTasksOn(false);
        return false;
    }
    rt::setBackgroundTasksOn(on);
    if (rt::nameIsYes("V_BACKGROUND_TESTE"))
        say(23, 1, on ? ">>> Set BackGround Tasks ON <<<" : ">>> Set BackGround Tasks OFF <<<");
    return true;
}

void SUPINT_ROTINA_FINALIZAR_TODAS() {
    const auto table = rt::lookupName(kBkgr);
    // Nothing to do when the table was never declared.
    if (!table || !table->isArray()) return;
    const SilentRoles silent;
    const int rows = tableRows(kBkgr);
    auto off = [](int row) {
        // Handles are deleted only when one of them is valid, but the row is cleared either way.
        if (handleValid(kBkgr, row, tableItem(kBkgr, row, bkgr::Task)) ||
            handleValid(kBkgr, row, tableItem(kBkgr, row, bkgr::Idle)))
            deleteHandles(tableItem(kBkgr, row, bkgr::Task), tableItem(kBkgr, row, bkgr::Idle));
        clearBkgrRow(row);
    };
    for (int row = 1; row <= rows; ++row)
        if (row != bkgr::SupInt) off(row);
    // The SupInt row goes last, after every other row, and only when the table reaches it. The
    // switch is then turned off directly, without the gate test of SUPINT_ROTINA_SET_BACKGROUND.
    if (rows >= bkgr::SupInt) off(bkgr::SupInt);
    rt::setBackgroundTasksOn(false);
}

}  // namespace rvz
