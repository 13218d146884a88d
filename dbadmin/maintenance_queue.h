#pragma once
// The queue of numbered maintenance routines.
//
// A build that needs a schema change or a one-off data fix ships it as a
// numbered routine whose call text is "rotina_paralela_" + three digits +
// "()".  Each database keeps the queue in AO7 (m777: C883 situation, C884
// call text, C001 kind, C262/C263 date and time of registration) and the
// number of the first routine not yet registered in CG2's C501, so every
// routine is registered once per database and run until it answers true,
// by whichever program of the suite starts first.
//
// Situations: "A" registered, "I" claimed for a run or failed (tried first
// at the next pass), "F" finished, "S" superseded.  Kinds: "ATU" runs in a
// database transaction, "NBD" runs without one.
//
// Call texts come from a shared table, so they are evaluated as stored
// text: they may call only routines registered as safe, which is how the
// numbered routines are registered and nothing else that writes is.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// The numbers of the shipped routines, ascending; the mark moves to the
// last one + 1 once the last one is registered.
const std::vector<int>& numerosDasRotinasParalelas();
// "rotina_paralela_" + three digits + "()".
std::string textoDaRotinaParalela(int number);

// Opens AO7, registers the new routines, runs the pending ones, closes AO7
// when it opened it.
void ROTINA_PARALELA__CONFERIR();
// Registration pass: false when CG2 has no mark field and it cannot be
// added.
bool ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR();
// Run pass over the "I" rows and then the "A" rows; answers "".
std::string ROTINA_PARALELA__TEM_PARA_EXECUTAR();
// "S" when a row was added; "N" when a row with the same text (trimmed,
// upper case) is queued already.  Kind "NBD", anything else is "ATU".
std::string ROTINA_PARALELA__INCLUIR_ROTINA(std::string_view text, std::string_view kind = "ATU");
// Adds C501 C(5) to m3261 and sets it to "00001".
bool ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA();

// The browse screens of the queue and of the version-update pending items
// (AN1).  Pending item of type "001": its memo is an SQL statement.
void ROTINA_PARALELA__CONSULTAR(std::string_view situation);
void ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS(std::string_view situation);
// Buttons of the two browses over the line under the cursor: the
// description in the memo viewer; running the queue's routine (confirmed,
// claimed by its lock, finished on true, its line then removed).
void ROTINA_PARALELA__DESCRICAO();
bool ROTINA_PARALELA__EXECUTAR_PENDENCIA();
void ATUALIZACAO_DE_VERSAO__DESCRICAO();
// Runs a pending item: the current AN1 row (origin "A") or the line under
// the cursor of the pending-item browse (its line then removed).  Message
// "N" keeps quiet.
bool ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA(std::string_view origin, std::string_view message = "S");

// The numbered routines (maintenance_queue_routines.cpp).
bool ROTINA_PARALELA_001();
bool ROTINA_PARALELA_013();
bool ROTINA_PARALELA_014();
bool ROTINA_PARALELA_015();
bool ROTINA_PARALELA_017();
bool ROTINA_PARALELA_018();
bool ROTINA_PARALELA018_M842();
bool ROTINA_PARALELA018_M843();
bool ROTINA_PARALELA_019();
bool ROTINA_PARALELA_020();
bool ROTINA_PARALELA_021();
bool ROTINA_PARALELA_023();
bool ROTINA_PARALELA_024();
bool ROTINA_PARALELA_025();
bool ROTINA_PARALELA_026();
bool ROTINA_PARALELA_027();
bool ROTINA_PARALELA_028();
bool ROTINA_PARALELA_029();

// Registers the numbered routines (as safe, callable from the queue's
// stored texts) and the queue's entry points.
void registerMaintenanceQueueRoutines();
void registerMaintenanceQueueNumberedRoutines();
// All the database-maintenance routines: the queue, the index check and the
// purge.
void registerDbMaintenanceRoutines();

}  // namespace rvz
