/*
 * Locks the current record with a bounded, visible wait, repeats any attempt for exclusive opens,
 * closes or releases areas by alias, and registers these routines by name. G_EM_USO tries once at
 * once, then loops. Before each retry, commitAllKeepingLocks writes every area's pending changes,
 * but sends no commit on connections that still hold a lock or transaction. From the sixth try a
 * waiting box is drawn, or in unattended runs a log line is written. Whether an alias is closed or
 * only unlocked and committed depends on modoSql, which reads VLINUXBD at each call.
 */
#include "services/record_lock.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/frames.h"
#include "console/messages.h"
#include "console/unattended.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerts_silent.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// Texts of the waiting box.
constexpr std::string_view kTravado1 = ">> Registro Travado Em Uso por outro Usuario - Arquivo.: ";
constexpr std::string_view kTravado2 = " <<";
constexpr std::string_view kDadosEmUso = ">>> Dados Do Registro Em Uso Por Outro Uusario <<<";
constexpr std::string_view kTentativas = "Tentativas para Destravar o Registro Acima do Arquivo.:";
constexpr std::string_view kErroTravar = "w_erro_nao_conseguiu_travar_registro_no_arquivo_";
// At most this many leading fields of the table are shown in the box; a table with fewer shows all
// of its fields.
constexpr int kFieldsShown = 6;

// One lock attempt on the current record of the current area; true when the lock is held.
bool tryLockCurrent() { return rt::dbRLock(0); }

// The box drawn at the sixth try: the table and the values of its first
// fields, so the operator can tell a colleague which record to leave.
// Answers the row of the try counter.
int drawWaitingBox(const std::string& alias, const std::vector<std::string>& names) {
    rt::Screen& s = rt::screen();
    G_CAIXA(2, 3, 22, 75);
    s.tone(900, 2);
    s.say(4, 8, std::string(kTravado1) + alias + std::string(kTravado2));
    s.say(5, 8, std::string(62, '-'));
    s.say(8, 10, kDadosEmUso);
    s.say(9, 10, std::string(50, '-'));
    // The row is counted up before each value. With six fields the values go on rows 11 to 16, the
    // rule on 17 and the counter on 20, inside the box that ends at row 22.
    int row = 10;
    for (const std::string& name : names) {
        ++row;
        s.say(row, 10, rt::displayText(rt::fieldGetByName(name)));
    }
    // The rule goes under the last value (not over it: every value shown
    // must stay readable), and the counter three rows below the rule.
    ++row;
    s.say(row, 10, std::string(58, '-'));
    return row + 3;
}

}  // namespace

bool modoSql() {
    std::optional<rt::Value> v = rt::lookupName("VLINUXBD");
    // Only an existing logical false in VLINUXBD selects DBF mode; a missing name or a value of
    // another type counts as SQL.
    return !(v && v->isLogical() && !v->logical());
}

void commitAllKeepingLocks() {
    rt::WorkAreas& areas = rt::workAreas();
    // The first pass completes the whole list of holding connections before any area is written.
    // That way an area listed before the locking area on the same connection is also kept from
    // committing.
    const std::vector<int> used = areas.usedAreas();
    // Connections on which a commit would end row locks some area holds.
    std::vector<SR_CONNECTION*> holding;
    for (int n : used) {
        SR_WORKAREA* o = SR_GETWORKAREA(n);
        // Areas with no driver work area or no connection never hold a connection back; the second
        // pass flushes them.
        if (!o || !o->oSql) continue;
        if (!o->aLocked.empty() || o->lTableLocked || o->oSql->nTransacCount > 0) holding.push_back(o->oSql);
    }
    for (int n : used) {
        rt::WorkArea* w = areas.area(n);
        if (!w) continue;
        SR_WORKAREA* o = SR_GETWORKAREA(n);
        if (o && std::find(holding.begin(), holding.end(), o->oSql) != holding.end()) {
            // Write the buffer inside the open transaction; its commit comes
            // with the unlock that ends it.
            w->goCold();
        } else {
            w->flush();
        }
    }
}

bool G_EM_USO() {
    RT_ROUTINE("G_EM_USO");
    // The first try goes out with no commit, no wait and no box, so a free record answers at once.
    if (tryLockCurrent()) return false;

    rt::WorkArea* area = rt::currentArea();
    if (!area) return true;  // the run-time has already reported "no table"
    const std::string alias = area->alias();
    std::vector<std::string> names;
    // Field numbers are 1-based; up to kFieldsShown names are taken, fewer when the table has
    // fewer fields.
    for (int i = 1; i <= std::min(kFieldsShown, area->fieldCount()); ++i) names.push_back(area->fieldName(i));

    const bool semTela = runShowsNoScreen();
    rt::Screen& s = rt::screen();
    std::optional<rt::ScreenRegion> saved;
    int counterRow = 0;
    bool locked = false;
    // Up to 35 more tries about one second apart. The notice appears from try 6, and each failure
    // of tries 32 to 35 raises the error, since 32 + 1 > 32.
    for (int tentativa = 1; tentativa <= kLockTries; ++tentativa) {
        if (tentativa >= kLockBoxFromTry) {
            if (semTela) {
                // Unattended runs log the notice only once, at try 6, rather than on every try.
                if (tentativa == kLockBoxFromTry)
                    logUnattended(std::string(kTravado1) + alias + std::string(kTravado2));
            } else {
                // The screen is saved and the box drawn only once; later tries only rewrite the
                // counter.
                if (!saved) {
                    saved = s.saveAll();
                    counterRow = drawWaitingBox(alias, names);
                }
                s.say(counterRow, 10, std::string(kTentativas) + rt::STR(rt::Value(tentativa), 3));
            }
        }
        // Pending writes of every area go out before each try, while locks held by other areas of
        // this process are kept.
        commitAllKeepingLocks();
        if (tryLockCurrent()) {
            locked = true;
            break;
        }
        rt::inkey(1.0);
        if (tentativa + 1 > kLockTriesBeforeError) erroVariavelConstruida(std::string(kErroTravar) + alias);
    }
    // The saved screen comes back whether the lock was won or not; when the box never showed,
    // nothing is restored.
    if (saved) s.restore(*saved);
    return !locked;
}

void G_DESTRAVA() {
    RT_ROUTINE("G_DESTRAVA");
    rt::dbUnlock();
}

bool esperarAteConseguir(const std::function<bool()>& attempt, std::string_view message, std::string_view what) {
    const bool semTela = runShowsNoScreen();
    int rounds = 0;
    int count = 0;
    // Each failed attempt sleeps 100 ms. The first round ends at the 81st failure and each later
    // one 80 failures on, because count restarts at 1. Unattended runs reach round 4 at failure
    // 321, about 32 seconds of sleep, and give up after logging the message a fourth time.
    while (!attempt()) {
        rt::clock().sleepMs(100);
        if (++count <= kWaitTriesPerRound) continue;
        count = 1;
        ++rounds;
        if (semTela) {
            logUnattended(message);
            if (rounds >= kUnattendedWaitRounds) {
                // Nobody can free the table for a scheduled run: it ends with
                // an error instead of waiting for ever.
                erroVariavelConstruida("w_erro_esperando_destravar_" + std::string(what));
                return false;
            }
        } else {
            // Interactive runs show the message once per round and keep trying with no limit.
            G_ERRO(message);
        }
    }
    return true;
}

// ---- close operations by alias ---------------------------------------------

namespace {

// Blanks and case are ignored, so " nv" also matches.
bool isNv(std::string_view alias) { return rt::UPPER(rt::ALLTRIM(alias)) == "NV"; }

void unlockAndCommit(std::string_view alias) {
    // An alias that is not open is skipped with nothing unlocked or committed.
    rt::AreaSelect sel{alias};
    if (!sel.ok()) return;
    rt::dbUnlock();
    rt::dbCommit();
}

// A missing flag counts as true; any other value except a logical true, numbers included, counts
// as false.
bool flagTrue(const rt::Value& v) { return v.isNil() || (v.isLogical() && v.logical()); }

}  // namespace

// The flag is ignored; in DBF mode only NV is closed.
void A1_CLOS_(std::string_view alias, const rt::Value&) {
    RT_ROUTINE("A1_CLOS_");
    if (!isNv(alias)) return;
    if (modoSql()) unlockAndCommit(alias);
    else rt::workAreas().closeAlias(alias);
}

void A1_NOVO_CLOS_(std::string_view alias, const rt::Value& fechar) {
    RT_ROUTINE("A1_NOVO_CLOS_");
    if (modoSql()) {
        if (isNv(alias)) unlockAndCommit(alias);
        return;
    }
    // Here any alias, not only NV, is closed when the flag allows.
    if (flagTrue(fechar)) rt::workAreas().closeAlias(alias);
}

void A1_NV_CLOS_(std::string_view alias, const rt::Value& fechar) { A1_NOVO_CLOS_(alias, fechar); }

void A1_CLOS_NV_VD(std::string_view alias) {
    RT_ROUTINE("A1_CLOS_NV_VD");
    if (modoSql()) unlockAndCommit(alias);
    else rt::workAreas().closeAlias(alias);
}

// The arguments are ignored and the answer is always true.
bool TRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_(const rt::Value&, const rt::Value&, const rt::Value&) { return true; }

void DESTRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_() {}

void registerRecordLockRoutines() {
    // A missing or non-string alias argument becomes "", and a missing flag becomes nil, which the
    // close routines read as true.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    auto arg = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value{}; };
    rt::registerRoutine("G_EM_USO", [](std::span<rt::Value>) { return rt::Value(G_EM_USO()); });
    rt::registerRoutine("G_DESTRAVA", [](std::span<rt::Value>) {
        G_DESTRAVA();
        return rt::Value{};
    });
    rt::registerRoutine("A1_CLOS_", [=](std::span<rt::Value> a) {
        A1_CLOS_(text(a, 0), arg(a, 1));
        return rt::Value{};
    });
    rt::registerRoutine("A1_NOVO_CLOS_", [=](std::span<rt::Value> a) {
        A1_NOVO_CLOS_(text(a, 0), arg(a, 1));
        return rt::Value{};
    });
    rt::registerRoutine("A1_NV_CLOS_", [=](std::span<rt::Value> a) {
        A1_NV_CLOS_(text(a, 0), arg(a, 1));
        return rt::Value{};
    });
    rt::registerRoutine("A1_CLOS_NV_VD", [=](std::span<rt::Value> a) {
        A1_CLOS_NV_VD(text(a, 0));
        return rt::Value{};
    });
    rt::registerRoutine("TRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_",
                        [](std::span<rt::Value>) { return rt::Value(TRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_()); });
    rt::registerRoutine("DESTRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_", [](std::span<rt::Value>) {
        DESTRAVAR_ARQUIVO_AH1_ACESSO_DE_USUARIOS_();
        return rt::Value{};
    });
}

}  // namespace rvz
