#pragma once
// Record locks with waiting: the lock/unlock pair every writer of a shared
// table uses (G_EM_USO / G_DESTRAVA), the waiting loop of exclusive opens,
// and the close operations by alias that give the "NV" row back.
//
// Callers write the pair as
//     while (G_EM_USO()) {}      // wait until the record is ours
//     ... write the record ...
//     G_DESTRAVA();
// G_EM_USO answers false once the current record is locked by this area and
// true when it could not be locked after its whole round of tries (the
// record is then NOT ours and must not be written): the loop above calls
// again, so a row is never written without its lock.
//
// Unattended runs (BKP, EXP, routine processes) have nobody at the screen:
// the waiting notice goes to the run's log, and the endless waits of
// exclusive opens give up after a bounded number of rounds with a run-time
// error, so a scheduled run that cannot get its table ends (non-zero)
// instead of hanging.
#include <functional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Tries of G_EM_USO after the first one, the try from which the waiting box
// shows, and the last try that still passes without an error.
inline constexpr int kLockTries = 35;
inline constexpr int kLockBoxFromTry = 6;
inline constexpr int kLockTriesBeforeError = 32;

// Locks the current record of the current work area, waiting about one
// second between tries, with the waiting box from the sixth try on.  After
// the 32nd failed try (and after each later one) it raises the run-time
// error whose text names "w_erro_nao_conseguiu_travar_registro_no_arquivo_"
// + alias.  False: the record is locked.  True: still in use by another.
bool G_EM_USO();

// Releases the record locks of the current work area.
void G_DESTRAVA();

// Writes the pending changes of every open work area.  A database commit is
// sent only on connections where no open area holds a record or table lock
// and no driver transaction is open: committing would end those row locks
// (the database keeps them until the end of its transaction), and another
// area's held lock must survive this area's waiting.
void commitAllKeepingLocks();

// The waiting loop of exclusive opens and of the "NV" row: repeats
// `attempt` every 0.1 second until it succeeds; each time the count of
// failed tries passes 80 the message is shown (G_ERRO) and counting starts
// again at 1.  Interactive runs wait without limit; unattended runs log the
// message and give up after kUnattendedWaitRounds rounds, raising a
// run-time error that names `what`.  Answers whether `attempt` succeeded.
inline constexpr int kWaitTriesPerRound = 80;
inline constexpr int kUnattendedWaitRounds = 4;
[[nodiscard]] bool esperarAteConseguir(const std::function<bool()>& attempt, std::string_view message,
                                       std::string_view what);

// Close operations by alias.  In SQL mode "NV" stays open for the whole
// run: closing it means releasing its row lock and committing.
//   A1_CLOS_       only "NV" is acted on; other aliases are left alone
//   A1_NOVO_CLOS_  SQL: "NV" unlocked and committed, others left open;
//                  DBF: the alias closed when the flag is true (default)
//   A1_NV_CLOS_    the same as A1_NOVO_CLOS_
//   A1_CLOS_NV_VD  SQL: unlock and commit the alias; DBF: close it
void A1_CLOS_(std::string_view alias, const rt::Value& fechar = {});
void A1_NOVO_CLOS_(std::string_view alias, const rt::Value& fechar = {});
void A1_NV_CLOS_(std::string_view alias, const rt::Value& fechar = {});
void A1_CLOS_NV_VD(std::string_view alias);

// True when the tables are SQL tables (VLINUXBD not set to false).
bool modoSql();

// The user-access lock on table AH1 is no longer taken; kept for callers.
bool TRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_(const rt::Value& descricao = {}, const rt::Value& podeSair = {},
                                            const rt::Value& usuario = {});
void DESTRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_();

// Registers the routines of this unit by name.
void registerRecordLockRoutines();

}  // namespace rvz
