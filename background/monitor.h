#pragma once
// Diagnostic tools on the second task table (V__BKG): the call-stack
// sampler, the status-position display, and the deactivated routines that
// older code of the suite still calls by name.
#include <string>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// One level of a call-stack sample.
struct SampleFrame {
    std::string file;
    std::string function;
    int line = 0;
    friend bool operator==(const SampleFrame&, const SampleFrame&) = default;
};

// One row the sampler records: sequence as 8 digits from its counter.
struct SampleRow {
    std::string sequence;
    SampleFrame frame;
};

// The current call stack, outermost level first.
std::vector<SampleFrame> stackOutermostFirst();

// Compares `current` with `previous` level by level; from the first level
// that differs, one row per level of `current`, numbered from `counter`
// (advanced).  `previous` becomes `current`.
std::vector<SampleRow> sampleStackChanges(std::vector<SampleFrame>& previous, const std::vector<SampleFrame>& current,
                                          long& counter);

// Writes the row's label and the time at its status position: the
// standard colour while the row is active, the status colour otherwise.
// The cursor is put back.
void MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(int row);
// The same, only while V_BACKGROUND_TESTE is "S".
void MOSTRAR_BACKGROUND_EXECUCOES(int row);

// The sampler's starter: creates its work file (open under the alias in
// V__MONITOR_DE_EXECUCAO__ALIAS) and adds its task; true when the task
// handle is above 0.
bool Monitor__Rastro_De_Execucao__Iniciar(rt::Value& task, rt::Value& idle);
// Resets the sampler's seconds and switches its row on (true when on).
bool MONITOR__RASTRO_DE_EXECUCAO__ATIVAR_OU_NAO();
void registerMonitorSamplerRoutines();

// The monitor screen (refused by the background gate): true when shown.
bool MONITOR__BACKGROUND__INICIAR();
void registerMonitorScreenRoutines();

// Demonstration starters of rows 1 and 2 of V__BKG.
bool RotSegundosDecorridos(rt::Value& task, rt::Value& idle);
bool ContagemRegressiva(rt::Value& task, rt::Value& idle);
void registerMonitorDemoRoutines();

// Registers the monitor's routines and the deactivated routines by name.
void registerMonitorRoutines();

}  // namespace rvz
