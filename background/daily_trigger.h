#pragma once
// The trigger of the daily and monthly routines: a background task of the
// supervisor process (row 9 of the second task table) that notices that
// they are due and asks for them as routines 1001 (daily), 1002 (monthly)
// or 1003 (both), and the child-side entry that runs such a request.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The request for the routines due ("S"/"N" each): "ROTINAS" + "N" + code
// + "NSN" + "000000" + "G" + "000000" + code, code 1003 for both, 1001
// daily only, 1002 monthly only; "" when neither is due.
std::string pedidoDasRotinasDoDia(std::string_view diaria, std::string_view mensal);

// Completes the request with the user code VUSU, the establishment
// VCODIGUNIDA and the requester data, and asks for it through
// SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS.  False when nothing is due
// or the request was refused.
bool pedirRotinasDoDia(std::string_view diaria, std::string_view mensal);

// Starter of row 9: adds SUPINT_ROTINA_DO_K_CONFIG_CONFERE with the row's
// interval.  Refused (false, background tasks off) by the gate.
bool SUPINT_ROTINA_DO_K_CONFIG_INICIA(rt::Value& task, rt::Value& idle);
// The task: one check per activation, then row 9 switches itself off.
void SUPINT_ROTINA_DO_K_CONFIG_CONFERE();
// Runs "EXECUTA" + the request from position 8 in this process and ends
// the program; true at once when the gate refuses.
bool SUPINT_ROTINA_DO_K_CONFIG_EXECUTA(std::string_view pedido);

}  // namespace rvz
