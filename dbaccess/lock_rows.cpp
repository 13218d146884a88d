/*
 * Row locks serve as exclusivity between processes. A process claims the row of a process code in
 * AV7, creating that row once under the table's lock, or claims the reserved "KOR" row of US; it
 * releases either by the record number the claim returned. ESTACAO__CALCULAR_NOVO_CODIGO holds the
 * US row while it appends the next station code to AV2 inside a transaction, then closes only the
 * tables it opened itself. ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD creates a missing table with
 * numbered index tags and opens it exclusively on NCNN. The registrations write results back into
 * the caller's argument slots.
 */
#include "dbaccess/lock_rows.h"

#include <unistd.h>

#include <array>
#include <vector>

#include "dbaccess/open_table.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/rdd.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/append_once.h"
#include "services/area_position.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

// Each process code has one row here, and holding that row's lock is the exclusivity for that
// code.
constexpr std::string_view kAliasProcessos = "AV7";
constexpr std::string_view kAliasUsuarios = "US";
constexpr std::string_view kAliasEstacoes = "AV2";
// The user code whose US row serializes station-code allocation, so that two stations never
// compute the same next code.
constexpr std::string_view kUsuarioReservado = "KOR";
constexpr std::string_view kRotinaEstacao = "ESTACAO__CALCULAR_NOVO_CODIGO";

// A missing or wrongly typed value reads as "" here (and as 0 in intOf), so registered routines
// called with too few arguments see empty values instead of failing.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
std::int64_t intOf(const rt::Value& v) { return v.isNumber() ? v.toInt() : 0; }

// The named global, or the given default when no such name is set.
rt::Value global(std::string_view name, rt::Value deflt) { return rt::lookupName(name).value_or(std::move(deflt)); }

bool softSeekOn() {
    const rt::Value v = global("V_SOFT_SEEK_ON", false);
    // A logical setting is used as it is; any other value turns soft seek on only when it is the
    // text "S", so an unset setting means off.
    return v.isLogical() ? v.logical() : textOf(v) == "S";
}

// The waiting counter the operator sees while a lock row is busy.
void showCounter(int counter) { rt::screen().say(kCounterRow, kCounterCol, rt::STR(rt::Value(counter), 10)); }

// One second between tries (the run-time's clock, so tests do not wait).
void waitASecond() {
    // KORVO__DELAY is called with 1 when it is registered; otherwise the run-time's clock sleeps
    // 1000 ms.
    if (rt::routineExists("KORVO__DELAY")) {
        std::array<rt::Value, 1> a{1};
        rt::callRoutine("KORVO__DELAY", a);
    } else {
        rt::clock().sleepMs(1000);
    }
}

// A failure these routines cannot carry on after: raised as the suite's own
// error of severity 2, so the caller's protect reports it and rolls back.
void raiseKorvoError(std::string description, std::string_view operation) {
    rt::Error e;
    e.severity = 2;
    e.subSystem = "KORVO";
    e.description = std::move(description);
    e.operation = std::string(operation);
    rt::raise(e);
}

bool selectOpen(std::string_view alias) {
    rt::WorkAreas& areas = rt::workAreas();
    // Never opens anything: false both when the alias is not open and when selecting it fails.
    return areas.byAlias(alias) != nullptr && areas.select(alias);
}

// Opens the alias when it is not open (telling whether this call opened
// it) and makes it current.
bool openAndSelect(std::string_view alias, bool& opened) {
    // opened is later handed to A1_BD_CLOS_, so only tables this call opened get closed again.
    opened = G_BD_ABRE(alias);
    return selectOpen(alias);
}

void setOrder(int order) {
    if (rt::WorkArea* w = rt::currentArea()) w->orderListFocus(rt::Value(order));
}

bool seekKey(std::string_view key) {
    rt::WorkArea* w = rt::currentArea();
    // With soft seek on, a miss can leave the area on a following row instead of at EOF, so
    // callers compare the key again after seeking.
    return w && w->seek(rt::Value(std::string(key)), softSeekOn(), false);
}

std::string fieldText(std::string_view name) { return textOf(rt::fieldGetByName(name)); }

// Writes who holds the process row.
void writeHolder() {
    // V_PID_ATUAL when it is set, else the operating system's pid of this process.
    const rt::Value pid = global("V_PID_ATUAL", rt::Value(static_cast<long long>(::getpid())));
    rt::fieldPutByName("NOMEDOPC", rt::Value(textOf(global("V_KORVO_INI_NOME_DO_PC", ""))));
    rt::fieldPutByName("NRODOPID", rt::Value(static_cast<long long>(intOf(pid))));
    rt::fieldPutByName("LOGIN", rt::Value(textOf(global("V_LOGIN_USU", ""))));
    rt::fieldPutByName("C001", rt::Value(textOf(global("VUSU", ""))));
    rt::fieldPutByName("C262", rt::Value(rt::today()));
    rt::fieldPutByName("C263", rt::Value(rt::timeText()));
}

bool claimProcess(std::string_view code, std::string_view description, std::int64_t& recno, bool& opened) {
    RT_ROUTINE("ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO");
    recno = 0;
    if (!openAndSelect(kAliasProcessos, opened)) return false;
    setOrder(1);
    // Both sides are right-trimmed because the stored field is blank-padded to its width.
    auto rowFound = [code] {
        seekKey(code);
        return !rt::isEof() && rt::RTRIM(fieldText("PROCESSO")) == rt::RTRIM(code);
    };
    // A code's first claim creates its row, under the table's lock: two
    // processes claiming a new code together would otherwise each append a
    // row of their own and both hold "the" row.
    bool appended = false;
    const bool exists = appendOnceUnderTableLock(
        rowFound,
        [&] {
            rt::fieldPutByName("PROCESSO", rt::Value(std::string(code)));
            rt::fieldPutByName("DESCRICAO", rt::Value(std::string(description)));
        },
        &appended);
    // False means no row for the code could be found or appended, so nothing is locked and recno
    // stays 0.
    if (!exists) return false;
    // The row this call appended is normally taken at once; only when
    // another process took it meanwhile does the waiting below show.
    bool held = appended && rt::dbRLock();
    // The counter is shown before each try and each failed try waits a second. With a limit of 3
    // the tries run at counters 1, 2 and 3, and the loop gives up after the wait that follows the
    // third.
    for (int counter = 1; !held; ++counter) {
        showCounter(counter);
        if (rt::dbRLock()) {
            held = true;
            break;
        }
        waitASecond();
        if (counter >= kProcessClaimTries) break;
    }
    if (!held) return false;
    // Written only after the lock is held, so the holder fields always describe the process that
    // holds the row.
    writeHolder();
    // The release needs this number to find the row again.
    recno = rt::recNo();
    return true;
}

bool releaseProcess(std::string_view code, std::int64_t recno, bool& opened) {
    RT_ROUTINE("ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO");
    opened = false;
    // AV7 is opened only when it is not open already, so opened reports true only for an open done
    // here.
    if (!rt::workAreas().byAlias(kAliasProcessos) && !openAndSelect(kAliasProcessos, opened)) return false;
    if (!ARQUIVOS__POSICIONAR_PELO_RECNO(kAliasProcessos, recno, rt::Value(std::string(code)), rt::Value(1),
                                         "AV7->PROCESSO", "S"))
        return false;
    // After positioning, AV7 is selected again so the unlock applies to its current row.
    selectOpen(kAliasProcessos);
    rt::dbUnlock();
    // A row lock lasts until its session commits, so this commit is what lets other processes take
    // the row.
    commitAllKeepingLocks();
    return true;
}

// Makes the reserved row current: "KOR", else the first code beginning
// with "KOR", else the first row of order 1.  False when US has no rows.
bool findReservedRow() {
    // Tries an exact "KOR" first, then scans for a code beginning with "KOR", then falls back to
    // the first row of order 1.
    setOrder(1);
    seekKey(kUsuarioReservado);
    if (!rt::isEof() && rt::RTRIM(fieldText("C001")) == kUsuarioReservado) return true;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        if (fieldText("C001").starts_with(kUsuarioReservado)) return true;
    rt::dbGoTop();
    return !rt::isEof();
}

bool claimReserved(std::int64_t& recno, std::string& userCode, bool& opened) {
    RT_ROUTINE("ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR");
    recno = 0;
    if (!openAndSelect(kAliasUsuarios, opened)) return false;
    if (!findReservedRow()) return false;  // an empty US table: nothing to lock
    // Unlike the process claim there is no limit: the loop returns only once the row is locked.
    for (int counter = 1;; ++counter) {
        showCounter(counter);
        if (rt::dbRLock()) break;
        waitASecond();
    }
    recno = rt::recNo();
    // Always "KOR", even when the fallback locked a row with another code.
    userCode = std::string(kUsuarioReservado);
    return true;
}

bool releaseReserved(std::int64_t recno) {
    RT_ROUTINE("ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR");
    // A recno of 0 or less means nothing was claimed.
    if (recno <= 0 || !selectOpen(kAliasUsuarios)) return false;
    // Repositions only when the area is not already on that record; a record that cannot be
    // reached is not unlocked.
    if (rt::recNo() != recno || rt::isEof()) {
        rt::dbGoTo(recno);
        if (rt::isEof() || rt::recNo() != recno) return false;
    }
    // No commit happens here; ESTACAO__CALCULAR_NOVO_CODIGO commits right after it.
    rt::dbUnlock();
    return true;
}

// Shows and records an error of the station-code allocation.
void reportError(const rt::Error& error) {
    const std::string text = rt::errorText(error);
    // MOSTRA_E_GRAVA_ERRO receives the error text and this routine's name; without it the text
    // only goes to an alert.
    if (rt::routineExists("MOSTRA_E_GRAVA_ERRO")) {
        std::array<rt::Value, 2> a{text, std::string(kRotinaEstacao)};
        rt::callRoutine("MOSTRA_E_GRAVA_ERRO", a);
    } else {
        ALERTA(text);
    }
}

}  // namespace

bool ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO(std::string_view action, std::string_view processCode,
                                                 std::string_view description, std::int64_t& recno, bool& opened) {
    // "T" takes, "D" releases, and any other action returns false without touching a table.
    if (action == "T") return claimProcess(processCode, description, recno, opened);
    if (action == "D") return releaseProcess(processCode, recno, opened);
    return false;
}

bool ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR(std::string_view action, std::int64_t& recno, std::string& userCode,
                                           bool& opened) {
    if (action == "T") return claimReserved(recno, userCode, opened);
    if (action == "D") return releaseReserved(recno);
    return false;
}

std::string ESTACAO__CALCULAR_NOVO_CODIGO() {
    RT_ROUTINE("ESTACAO__CALCULAR_NOVO_CODIGO");
    std::string code;
    bool usOpened = false;
    bool av2Opened = false;
    SR_BEGINTRANSACTION();
    const std::optional<rt::Error> failure = rt::protect([&] {
        std::int64_t usRecno = 0;
        std::string userCode;
        // This fails only when US cannot be opened or is empty; otherwise it waits for the lock as
        // long as needed.
        if (!claimReserved(usRecno, userCode, usOpened)) {
            raiseKorvoError("Nao ha registro no arquivo de usuarios para travar a criacao do codigo da estacao",
                            kRotinaEstacao);
            return;
        }
        if (!openAndSelect(kAliasEstacoes, av2Opened)) {
            raiseKorvoError("Nao conseguiu abrir o arquivo de estacoes", kRotinaEstacao);
            return;
        }
        setOrder(1);
        rt::dbGoBottom();
        // The highest code is on the last row of order 1, and an empty table counts as 0. A last
        // code "000041" gives 42, which becomes "000042" plus 14 blanks, 20 characters in all.
        const std::int64_t last = rt::isEof() ? 0 : rt::VAL(rt::ALLTRIM(fieldText("CODIGESTAC"))).toInt();
        const std::string text = rt::STRZERO(rt::Value(static_cast<long long>(last + 1)), 6) + rt::SPACE(14);
        rt::dbAppend();
        while (G_EM_USO()) {}
        rt::fieldPutByName("CODIGESTAC", rt::Value(text));
        G_DESTRAVA();
        // The US row is unlocked before the commit, and that commit is what makes the release
        // visible to other sessions.
        releaseReserved(usRecno);
        commitAllKeepingLocks();
        if (!SR_COMMITTRANSACTION()) {
            raiseKorvoError("Nao conseguiu gravar o novo codigo da estacao", kRotinaEstacao);
            return;
        }
        code = text;
    });
    // On any raised error the transaction is rolled back, no code is returned and the error is
    // reported; SR_ENDTRANSACTION runs on both paths.
    if (failure) {
        SR_ROLLBACKTRANSACTION();
        code.clear();
        reportError(*failure);
    }
    SR_ENDTRANSACTION();
    // Each table is closed only if this call opened it, so areas the caller had open stay open.
    A1_BD_CLOS_(kAliasEstacoes, rt::Value(av2Opened));
    A1_BD_CLOS_(kAliasUsuarios, rt::Value(usOpened));
    return code;
}

bool ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD(std::string_view action, std::string_view table, std::string_view alias,
                                          const rt::Value& fields, const rt::Value& indexes) {
    RT_ROUTINE("ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD");
    rt::WorkAreas& areas = rt::workAreas();
    // Creation only when the table is missing; each index gets a tag numbered from "01" in the bag
    // table + "_x". Table "abc" with two indexes gets tags "01" and "02" in "abc_x".
    if (!SR_EXISTTABLE(table)) {
        SR_BEGINTRANSACTION();
        const std::optional<rt::Error> failure = rt::protect([&] {
            if (!rt::dbCreate(table, fields, "SQLDRV", true, alias)) {
                raiseKorvoError("Nao conseguiu criar a tabela " + std::string(table),
                                "ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD");
                return;
            }
            rt::WorkArea* w = rt::currentArea();
            for (std::size_t i = 0; w && i < indexes.size(); ++i) {
                rt::OrderCreateInfo order;
                order.bag = std::string(table) + "_x";
                order.tag = rt::STRZERO(rt::Value(static_cast<long long>(i + 1)), 2);
                order.keyText = textOf(indexes.at(i));
                w->orderCreate(order);
            }
            // Closed after creation so that the exclusive open below starts from a closed alias.
            areas.close(areas.areaOfAlias(alias));
            if (!SR_COMMITTRANSACTION())
                raiseKorvoError("Nao conseguiu criar a tabela " + std::string(table),
                                "ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD");
        });
        if (failure) {
            SR_ROLLBACKTRANSACTION();
            SR_ENDTRANSACTION();
            if (areas.byAlias(alias)) areas.close(areas.areaOfAlias(alias));
            std::array<rt::Value, 2> a{rt::errorText(*failure), std::string("ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD")};
            if (rt::routineExists("MOSTRA_E_GRAVA_ERRO")) rt::callRoutine("MOSTRA_E_GRAVA_ERRO", a);
            else ALERTA(rt::errorText(*failure));
            return false;
        }
        SR_ENDTRANSACTION();
    }
    // "D" ensures the table exists, then only closes the alias.
    if (action == "D") {
        if (areas.byAlias(alias)) areas.close(areas.areaOfAlias(alias));
        return true;
    }
    // The previous exclusive-management setting is restored once the open's transaction has ended.
    const bool previous = SR_SETEXCLUSIVEMANAGEMENT(true);
    // Any earlier open of the alias is closed and pending work committed before the exclusive open
    // is attempted on NCNN.
    if (areas.byAlias(alias)) areas.close(areas.areaOfAlias(alias));
    commitAllKeepingLocks();
    const int connection = static_cast<int>(intOf(global("NCNN", 0)));
    SR_BEGINTRANSACTION();
    const bool opened = rt::dbUseArea(true, "SQLDRV", table, alias, false, false, connection);
    const bool committed = SR_COMMITTRANSACTION();
    SR_ENDTRANSACTION();
    SR_SETEXCLUSIVEMANAGEMENT(previous);
    // An exclusive open whose transaction the database did not keep holds
    // nothing it can trust: closed again, and no exclusivity is claimed.
    if (opened && !committed && areas.byAlias(alias)) areas.close(areas.areaOfAlias(alias));
    // The answer is whether the alias is open at this point.
    return areas.byAlias(alias) != nullptr;
}

// Exclusivity on a DBF is not provided: always false.
bool ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_DBF() { return false; }

void registerLockRowsRoutines() {
    using A = std::span<rt::Value>;
    // A missing argument reads as an empty value.
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    rt::registerRoutine("ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO", [=](A a) -> rt::Value {
        std::int64_t recno = intOf(at(a, 3));
        bool opened = false;
        const bool ok = ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO(textOf(at(a, 0)), textOf(at(a, 1)),
                                                                    textOf(at(a, 2)), recno, opened);
        // Slots 3 and 4 act as by-reference arguments: recno and opened are written back only when
        // the caller passed those slots.
        if (a.size() > 3) a[3] = rt::Value(static_cast<long long>(recno));
        if (a.size() > 4) a[4] = rt::Value(opened);
        return ok;
    });
    rt::registerRoutine("ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR", [=](A a) -> rt::Value {
        std::int64_t recno = intOf(at(a, 1));
        std::string user;
        bool opened = false;
        const bool ok = ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR(textOf(at(a, 0)), recno, user, opened);
        if (a.size() > 1) a[1] = rt::Value(static_cast<long long>(recno));
        // The user code is written back only when the claim produced one.
        if (a.size() > 2 && !user.empty()) a[2] = rt::Value(user);
        if (a.size() > 3) a[3] = rt::Value(opened);
        return ok;
    });
    rt::registerRoutine("ESTACAO__CALCULAR_NOVO_CODIGO",
                        [](A) -> rt::Value { return ESTACAO__CALCULAR_NOVO_CODIGO(); });
    // (action, table, alias, folder, fields, index name, indexes, ...)
    rt::registerRoutine("ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD", [=](A a) -> rt::Value {
        // Slot 3 (folder) and slot 5 (index name) are passed over; only the fields and the index
        // list are used.
        return ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD(textOf(at(a, 0)), textOf(at(a, 1)), textOf(at(a, 2)), at(a, 4),
                                                    at(a, 6));
    });
    rt::registerRoutine("ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_DBF", [](A) -> rt::Value { return false; });
}

}  // namespace rvz
