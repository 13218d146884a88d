#pragma once
// The internal supervisor: switching the rows of the task tables on and
// off, the check task that switches off rows past their time, the
// background-tasks switch, the one-off task slots, the on-screen clock and
// the shut-down of every task.  Every entry asks the gate first.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// V_BKGR rows.  `all` "S" or "P" switches on without asking and without the
// "already included" alert.  `state` receives "A" or "D".
bool SUPINT_LIGAR_ROTINA(int row, std::string_view all, std::string& state);
bool SUPINT_ROTINA_ATIVA(int row, std::string& state);
// Switches a V_BKGR row off (task and idle handle deleted, row cleared).
void SUPINT_DESLIGAR_ROTINA(int row);

// V__BKG rows.
bool SUPINT_ROTINA_LIGAR(int row, std::string_view all, std::string& state);
bool SUPINT_ROTINA_DESLIGAR(int row, std::string_view all);
bool SUPINT_ROTINA_ESTA_ATIVADA(int row, std::string& state);

// Starters (called by name with the task and idle handle by reference).
bool SupInt_Ativar(rt::Value& task, rt::Value& idle);
bool SupInt_Ligar(rt::Value& task, rt::Value& idle);
void SUPINT_DESLIGAR();
// The check tasks.
void SUPINT_CONFERIR();
void SUPINT_CHECAR();

// Background tasks on or off; false when the gate is shut.
bool SUPINT_ROTINA_SET_BACKGROUND(bool on);
// Shut-down: every row off, the internal supervisor last.
void SUPINT_ROTINA_FINALIZAR_TODAS();

// One-off task slots.  Returns the slot number used (0 when refused).
int SUPINT_AVULSAS_ADD(std::string_view origin, int task, int idle, double limitSecs, std::string_view address,
                       int port, std::string_view text, std::string_view requestCode, std::string_view routine,
                       int intervalMs);
void SUPINT_AVULSAS_DEL(int slot);
void SUPINT_AVULSAS_PEGA_POSICAO();
// The communication code that follows `last` (9999999999 wraps to 1), as
// the 10 digits stored in the configuration table.
std::string SUPINT_PROXIMO_CODIGO_COMUNICACAO(double last);

// The clock.
bool SupInt_Relogio_Ativar(rt::Value& task, rt::Value& idle);
void SUPINT_RELOGIO_DESATIVAR();
bool SUPINT_RELOGIO_INICIO();
// Draws the clock once (the clock task's body).
void SUPINT_RELOGIO_MOSTRAR();

void registerBackgroundRoutines();

}  // namespace rvz
