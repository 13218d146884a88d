// The call-stack sampler task (row 8 of V__BKG): every few seconds it
// records, in a local work file, the levels of the call stack that changed
// since the previous sample.
#include <cctype>
#include <span>

#include "background/monitor.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "services/files.h"

namespace rvz {

namespace {

using rt::Value;

constexpr int kSamplerRow = 8;
constexpr std::int64_t kSamplerIntervalMs = 3000;
// Each tick stamps an end time 15 seconds ahead. Ticks every 3 seconds keep moving that stamp
// forward while the sampler runs.
constexpr double kSamplerLimitSecs = 15;
constexpr std::string_view kAliasName = "V__MONITOR_DE_EXECUCAO__ALIAS";

struct SamplerState {
    std::vector<SampleFrame> previous;
    long counter = 0;
    int task = 0;
};

// The sampler's own bookkeeping: one sampler per process.
SamplerState& sampler() {
    // Shared by the starter and every tick. Iniciar resets previous and counter, and samplerRun
    // advances them.
    static SamplerState s;
    return s;
}

std::string samplerAlias() {
    const std::string a = rt::nameText(kAliasName);
    // Falls back to the fixed alias when the name is empty. The starter opens the work file under
    // this same alias, so appendRows finds it.
    return a.empty() ? "MoniExec" : a;
}

void appendRows(const std::vector<SampleRow>& rows) {
    if (rows.empty()) return;
    // Switches to the sampler's area for this scope; if the alias is not open, nothing is written.
    rt::AreaSelect area{std::string_view(samplerAlias())};
    if (!area.ok()) return;
    for (const auto& r : rows) {
        // A failed append stops the loop at once.
        if (!rt::dbAppend()) return;
        rt::fieldPutByName("SEQUENCIA", r.sequence);
        // Texts are cut to the field widths the starter creates: 30 characters for ARQUIVO and 100
        // for FUNCAO.
        rt::fieldPutByName("ARQUIVO", r.frame.file.substr(0, 30));
        rt::fieldPutByName("FUNCAO", r.frame.function.substr(0, 100));
        rt::fieldPutByName("LINHA", r.frame.line);
    }
    rt::dbCommit();
}

void samplerRun() {
    SamplerState& s = sampler();
    // The task is marked inactive while the tick does its work and marked active again as the last
    // step.
    rt::setBackgroundTaskActive(s.task, false);
    // Redraws row 8's label and time before the stack is sampled.
    MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(kSamplerRow);
    Value date, time;
    stampAfter(kSamplerLimitSecs, date, time);
    setTableItem("V__BKG", kSamplerRow, bkg::EndDate, date);
    setTableItem("V__BKG", kSamplerRow, bkg::EndTime, time);
    appendRows(sampleStackChanges(s.previous, stackOutermostFirst(), s.counter));
    rt::setBackgroundTaskActive(s.task, true);
}

}  // namespace

bool Monitor__Rastro_De_Execucao__Iniciar(Value& task, Value& idle) {
    SamplerState& s = sampler();
    s.previous.clear();
    s.counter = 0;
    idle = 0;
    // The name tells whose trace it is: "kor" + the executable's first eight
    // characters in lower case + "_rastro_".
    std::string exe = rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 8);
    if (exe.empty()) exe = "roviveza";
    for (char& c : exe) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string file = ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(".dbf", "kor" + exe + "_rastro_");
    const Value structure = rt::arr({rt::arr({"SEQUENCIA", "C", 8, 0}), rt::arr({"ARQUIVO", "C", 30, 0}),
                                     rt::arr({"FUNCAO", "C", 100, 0}), rt::arr({"LINHA", "N", 8, 0})});
    {
        // Restores the current work area when the block ends, after dbCreate and dbUseArea have
        // run.
        rt::AreaSelect keep(rt::workAreas().current());
        if (!rt::dbCreate(file, structure) || !rt::dbUseArea(true, "", file, samplerAlias(), false)) {
            // If creating or opening the file fails, no task is added, task is set to 0 and the
            // result is false.
            task = 0;
            return false;
        }
    }
    // The file name and task handle are published as names, so other code can read them.
    rt::setName("V__MONITOR_DE_EXECUCAO__NOME_DBF", file);
    s.task = rt::addBackgroundTask(samplerRun, kSamplerIntervalMs);
    rt::setName("V__MONITOR_DE_EXECUCAO__TASK", s.task);
    task = s.task;
    return s.task > 0;
}

// Resets the sampler's seconds and switches its row on.
bool MONITOR__RASTRO_DE_EXECUCAO__ATIVAR_OU_NAO() {
    rt::setName("V_MONITOR_DE_EXECUCAO__SEGUNDOS", 0);
    std::string state;
    // The state text filled in by the switch-on call is ignored; only its boolean result is
    // returned.
    return SUPINT_ROTINA_LIGAR(kSamplerRow, "S", state);
}

void registerMonitorSamplerRoutines() {
    rt::registerRoutine("MONITOR__RASTRO_DE_EXECUCAO__ATIVAR_OU_NAO",
                        [](std::span<Value>) { return Value(MONITOR__RASTRO_DE_EXECUCAO__ATIVAR_OU_NAO()); });
    rt::registerRoutine("Monitor__Rastro_De_Execucao__Iniciar", [](std::span<Value> a) {
        Value task(0), idle(0);
        const bool ok = Monitor__Rastro_De_Execucao__Iniciar(task, idle);
        if (a.size() > 0) a[0] = task;
        if (a.size() > 1) a[1] = idle;
        return Value(ok);
    });
}

}  // namespace rvz
