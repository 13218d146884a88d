#pragma once
// Routines of the daily and monthly area that no run calls any more: the
// check that the scheduled backup happened, with the notices it leaves for
// the users who must know, the cancellation of expired quotations and
// orders, and the texts of the step types.  Each returns the text it adds
// to a run's log.
//
// Backup settings, first row of CG1:
//   C099 message added to the users' notices
//   C100, C101 date and time of the last backup
//   C102 folder, C103 FTP address, C104 device (where backups go)
//   C110 "S" when backups are used
//   C111 .. C117 "S" on the weekdays with a backup, Sunday to Saturday
//   C122 subject of the notices, C123 "S" to notify the users
// The users to notify are the rows of AH8 whose TIPO is "BKPU" (user code
// in C001).  A notice flags the user's row of US (C439 "M": messages
// waiting for Alt+M), appends a message to LC and a pending item to ED
// (both with C001 user, C262 date, C263 time; ASSUNTO and MENSAGEM in LC,
// DESCRICAO and SITUACAO "A" in ED).  Fields a table lacks are skipped.
//
// Grace days, first row of CG: C5019 days a quotation stays valid and C5023
// grace days after that, C5024 grace days of an order (0: never cancelled).
// Quotations (OR) and orders (PE) dated C262 and still open (SITUACAO "A")
// become "C" once their days have passed.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Step types of the inactive routines.
inline constexpr std::string_view kTipoBackup = "BKP";
inline constexpr std::string_view kTipoOrcamentos = "ORC";
inline constexpr std::string_view kTipoPedidos = "PED";

// Checks the last backup against the weekday schedule: "" when backups are
// not used or none is scheduled; else the OK line, or the missing-backup
// block (and the notices when C123 asks for them).
std::string ROTINA_CONTROLE_BACKUP_KORVO();
// The last day before `hoje` (at most a week back) whose weekday the
// schedule (seven "S"/"N", Sunday first) marks; the empty date when none.
rt::Date ACHOU_O_ULTIMO_BACKUP(std::string_view semana, rt::Date hoje);
// A notice of the missed backup of `data` for every user of AH8 of kind
// "BKPU"; the log lines.
std::string ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS(rt::Date data, std::string_view assunto = {},
                                                std::string_view mensagem = {});
// The notice of one user; the log lines of what was done.
std::string GRAVA_MENSAGEM_ERRO_DESTINO(std::string_view usuario, rt::Date data, std::string_view assunto = {},
                                        std::string_view mensagem = {});
// Nothing to report: "".
std::string GRAVAR_COMUNICACAO_COM_A_KORVO();
// Cancels the expired quotations and orders; the log blocks.
std::string CANC_PEDIDOS_VENCIDOS();
// The step type of the monthly run.
std::string TIPO_ROTINA_MENSAL();
// The description of a step type ("Nao Achou tipo " + type + "   " when
// unknown).
std::string DESC_TIPO_PROCESSO(std::string_view tipo);

void registerDailyInactiveRoutines();

}  // namespace rvz
