/*
 * Saves and restores the position of a work area by alias: its index order, record number and
 * filter. The "novo" pair also saves whether the area was at end of file, and a seek key built
 * from a fixed table of aliases. Restoring tries several things in turn: the saved condition, a
 * goto to the record, then a seek on the key. Failed rounds are retried up to ten times with
 * commits and one-second pauses, and if all fail an alert is shown and a named error raised.
 * POSICIONAR_ALIAS positions on a key the same way and may append a stock row for "ES". The
 * registered wrappers pad missing arguments and write out-arguments back.
 */
#include "services/area_position.h"

#include <array>
#include <string>

#include "console/messages.h"
#include "runtime/clock.h"
#include "runtime/compare.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/alerts_silent.h"
#include "services/record_lock.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// A failed round waits through inkey(1.0), so ten failed rounds take at least about ten seconds.
constexpr int kFindRounds = 10;
// The condition compares the key expression with a private variable. Both retry routines declare
// kSeekKeyName as that private before evaluating. For "IT" the condition is "!eof() .and.
// w_nva_alias_seek == it->c012".
constexpr std::string_view kCondPrefix = "!eof() .and. w_nva_alias_seek == ";
constexpr std::string_view kNaoAchouAlias = "Nao Achou o Alias ";
constexpr std::string_view kNaFuncaoVarPorAlias = " na funcao var_por_alias() ";
constexpr std::string_view kErroVarPorAlias = "nao_achou_alias_em_var_por_alias_";
constexpr std::string_view kErroNovoVolta = "erro_em_novo_volta_alias_";
constexpr std::string_view kErroPosicionar = "erro_em_posicionar_alias_";
constexpr std::string_view kPosicaoZero = "A Posicao Nao pode ser Zero";

// Normalises an alias for the table lookup; " it " becomes "IT".
std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
// A value that is not a number gives 0, so an empty order slot selects order 0 and an empty recno
// slot gives record 0.
std::int64_t intOf(const rt::Value& v) { return v.isNumber() ? v.toInt() : 0; }

// Every caller stops early when this answers false.
bool selectAlias(std::string_view alias) { return rt::workAreas().select(rt::ALLTRIM(alias)); }

void setOrder(const rt::Value& order) {
    if (rt::WorkArea* w = rt::currentArea()) w->orderListFocus(rt::Value(intOf(order)));
}

void restoreOrder(const rt::Value& order) {
    // Calls orderListFocus only when the current order differs from the saved one.
    if (rt::indexOrd() != intOf(order)) setOrder(order);
}

bool truthy(const rt::Value& v) { return v.isLogical() && v.logical(); }

// An empty condition is false, and so is a result that is not a logical value.
bool evalCondition(const std::string& condition) {
    if (condition.empty()) return false;
    return truthy(rt::evalExpression(condition));
}

// A saved filter text comes back as a run-time filter when it needs the
// expression engine (a call, or the establishment test "EMP..."); a plain
// condition on an SQL area goes to the driver as an SQL filter.  Other
// areas have no SQL filter, so they always get the run-time filter.
void restoreFilter(const rt::Value& filter) {
    const std::string text = rt::ALLTRIM(textOf(filter));
    if (text.empty()) return;
    // "EMP" is matched anywhere, case-insensitively. "C012 == 'X'" goes to the driver on an SQL
    // area. "EMPTY(C012)" and any text holding "(" go through the expression engine.
    const bool needsEngine = rt::UPPER(text).find("EMP") != std::string::npos || text.find('(') != std::string::npos;
    if (!needsEngine && SR_GETWORKAREA() && rt::routineExists("SR_SETFILTER")) {
        std::array<rt::Value, 1> arg{text};
        rt::callRoutine("SR_SETFILTER", arg);
        return;
    }
    rt::CompiledExpression c = rt::compileExpression(text);
    // A filter that does not compile raises its error and leaves the area's filter as it was.
    if (!c.ok()) {
        rt::raise(c.error);
        return;
    }
    rt::dbSetFilter(c.block, text);
}

void goToRecord(const rt::Value& recno) {
    if (rt::recNo() != intOf(recno)) rt::dbGoTo(intOf(recno));
}

// The alert, then the error that names what could not be found.
void notFound(const std::string& message, const std::string& name) {
    ALERTA(message);
    erroVariavelConstruida(name);
}

}  // namespace

std::string ReposEntry::condition() const { return std::string(kCondPrefix) + keyExpr; }

const std::vector<ReposEntry>& reposTable() {
    // Each entry holds the alias, the index order used for the seek, and the key expression. Only
    // BA uses order 9.
    static const std::vector<ReposEntry> table = {
        {"BA", 9, "ba->c037+ba->c074+ba->c075"},
        {"ES", 1, "es->c108+es->c012"},
        {"IT", 1, "it->c012"},
        {"CO", 1, "co->c083"},
        {"MV", 1, "mv->C037+mv->C093+mv->C077"},
        {"EV", 1, "ev->C802+ev->C037+ev->C458+ev->C033"},
        {"EI", 1, "ei->C802+ei->C037+ei->C458+ei->C033+ei->C012+ei->C494"},
        {"CL", 1, "cl->c036"},
        {"FO", 1, "fo->c042"},
    };
    return table;
}

// On a match, the three out-values are filled and the result is "S". An unknown alias leaves them
// untouched and returns "N". Unless mayBeUnknown is "S" it first alerts and raises, for alias
// "XX", "nao_achou_alias_em_var_por_alias_XX".
std::string VAR_POR_ALIAS(std::string_view alias, rt::Value& condition, rt::Value& order, rt::Value& keyExpr,
                          std::string_view mayBeUnknown) {
    RT_ROUTINE("VAR_POR_ALIAS");
    const std::string a = upperTrim(alias);
    for (const ReposEntry& e : reposTable()) {
        if (e.alias != a) continue;
        condition = e.condition();
        order = e.order;
        keyExpr = e.keyExpr;
        return "S";
    }
    if (mayBeUnknown != "S") {
        const std::string name = std::string(kErroVarPorAlias) + a;
        notFound(std::string(kNaoAchouAlias) + a + std::string(kNaFuncaoVarPorAlias) + name, name);
    }
    return "N";
}

// If the alias cannot be selected, the out-values keep what the caller had.
void GUARDA_POSICAO_DO_ALIAS(std::string_view alias, rt::Value& order, rt::Value& recno, rt::Value& filter) {
    RT_ROUTINE("GUARDA_POSICAO_DO_ALIAS");
    if (!selectAlias(alias)) return;
    order = rt::indexOrd();
    recno = rt::recNo();
    filter = rt::dbFilter();
}

void VOLTA_POSICAO_DO_ALIAS(std::string_view alias, const rt::Value& order, const rt::Value& recno,
                            const rt::Value& filter) {
    RT_ROUTINE("VOLTA_POSICAO_DO_ALIAS");
    if (!selectAlias(alias)) return;
    // Order and filter are restored first, and the goto comes last so the saved record is current
    // once both are in place.
    restoreOrder(order);
    restoreFilter(filter);
    goToRecord(recno);
}

void NOVO_GUARDA_ALIAS(std::string_view alias, rt::Value& order, rt::Value& recno, rt::Value& filter, rt::Value& atEnd,
                       rt::Value& seekOrder, rt::Value& seekKey, rt::Value& seekCondition) {
    RT_ROUTINE("NOVO_GUARDA_ALIAS");
    if (!selectAlias(alias)) return;
    // The seek values are filled only for aliases in the table. The key is evaluated on the record
    // current at save time.
    atEnd = rt::isEof() ? "S" : "N";
    order = rt::indexOrd();
    recno = rt::recNo();
    filter = rt::dbFilter();
    rt::Value keyExpr;
    if (VAR_POR_ALIAS(alias, seekCondition, seekOrder, keyExpr) == "S") seekKey = rt::evalExpression(keyExpr.str());
}

void NOVO_VOLTA_ALIAS(std::string_view alias, const rt::Value& order, const rt::Value& recno, const rt::Value& filter,
                      const rt::Value& atEnd, const rt::Value& seekOrder, const rt::Value& seekKey,
                      const rt::Value& seekCondition) {
    RT_ROUTINE("NOVO_VOLTA_ALIAS");
    // The seek key stays declared under kSeekKeyName for this call, so the stored condition can
    // read it.
    rt::ScreenScope privadas;
    privadas.declare(kSeekKeyName, seekKey);
    const std::string condition = textOf(seekCondition);
    const bool wasAtEnd = textOf(atEnd) == "S";
    if (!selectAlias(alias)) return;
    // A position saved at end of file skips the search entirely. After order and filter are
    // restored it goes to the bottom and skips one, which brings it back to end of file.
    if (!wasAtEnd) {
        bool found = false;
        for (int round = 0; round < kFindRounds && !found; ++round) {
            selectAlias(alias);
            // A round succeeds when the current record already meets the condition or already has
            // the saved recno. Failing that, a goto to the recno is tried, then a seek under the
            // saved order.
            found = evalCondition(condition) || rt::recNo() == intOf(recno);
            if (!found) {
                rt::dbGoTop();
                rt::dbGoTo(intOf(recno));
                found = rt::recNo() == intOf(recno);
            }
            if (!found) {
                setOrder(seekOrder);
                rt::dbGoTop();
                if (rt::WorkArea* w = rt::currentArea()) w->seek(seekKey, false, false);
                found = evalCondition(condition);
            }
            if (!found) {
                // Before the pause and the next round, the area moves to the bottom and then the
                // top, with a commit that keeps locks after each move.
                rt::dbGoBottom();
                commitAllKeepingLocks();
                rt::dbGoTop();
                commitAllKeepingLocks();
                rt::inkey(1.0);
            }
        }
        if (!found) {
            const std::string a = upperTrim(alias);
            const std::string key = rt::displayText(seekKey);
            // With alias "it" and key "123" the name is "erro_em_novo_volta_alias_IT_123".
            const std::string name = std::string(kErroNovoVolta) + a + "_" + key;
            notFound("novo_volta_alias() Nao Conseguiu Posicionar o Alias " + rt::doubleQuoted(a) + " na chave " +
                         rt::doubleQuoted(key) + " Indice " + rt::ALLTRIM(rt::STR(rt::Value(intOf(seekOrder)))) +
                         " na Posicao Recno " + rt::ALLTRIM(rt::STR(rt::Value(intOf(recno)))) + "   " + name,
                     name);
        }
    }
    // The search may have switched to the seek order, so the saved order is set back afterwards.
    restoreOrder(order);
    restoreFilter(filter);
    if (wasAtEnd) {
        rt::dbGoBottom();
        rt::dbSkip(1);
    }
}

void POSICIONAR_ALIAS(std::string_view alias, const rt::Value& key, const rt::Value& minimum, const rt::Value& ideal,
                      rt::Value& stockAdded) {
    RT_ROUTINE("POSICIONAR_ALIAS");
    rt::Value condition, order, keyExpr;
    // The result is not checked. An unknown alias leaves the condition empty, so evalCondition is
    // false every round, and the error follows the tenth round.
    VAR_POR_ALIAS(alias, condition, order, keyExpr);
    rt::ScreenScope privadas;
    privadas.declare(kSeekKeyName, key);
    stockAdded = "N";
    const std::string a = upperTrim(alias);
    const std::string cond = textOf(condition);
    bool found = false;
    for (int round = 0; round < kFindRounds && !found; ++round) {
        // If the alias cannot be selected in any round, the routine returns with no alert.
        if (!selectAlias(alias)) return;
        found = evalCondition(cond);
        if (!found) {
            setOrder(order);
            if (rt::WorkArea* w = rt::currentArea()) w->seek(key, false, false);
            found = evalCondition(cond);
        }
        // The key is split 1-based: key "001ABC12345" gives room "001" and item "ABC12345". A row
        // is appended in every failed round, and the next round looks again.
        if (!found && a == "ES") {
            const std::string k = textOf(key);
            INCLUIR_ESTOQUE_DO_ITEM(rt::SUBSTR(k, 4, 8), rt::SUBSTR(k, 1, 3), minimum, ideal);
            stockAdded = "S";
        }
        if (!found) {
            rt::dbGoTop();
            commitAllKeepingLocks();
            rt::inkey(1.0);
        }
    }
    if (!found) {
        const std::string name = std::string(kErroPosicionar) + a + "_" + rt::displayText(key);
        notFound("Em posicionar_alias() Nao Conseguiu achar a chave no alias " + name, name);
    }
}

void INCLUIR_ESTOQUE_DO_ITEM(std::string_view item, std::string_view room, const rt::Value& minimum,
                             const rt::Value& ideal, const rt::Value& weightedPrice) {
    RT_ROUTINE("INCLUIR_ESTOQUE_DO_ITEM");
    // Returns silently when ES cannot be selected or the append fails. The three numbers are
    // written only when they are numeric.
    rt::AreaSelect es{"ES"};
    if (!es.ok()) return;
    if (!rt::dbAppend()) return;
    rt::fieldPutByName("C012", std::string(item));
    rt::fieldPutByName("C108", std::string(room));
    rt::fieldPutByName("C001", rt::nameText("VUSU"));
    rt::fieldPutByName("C262", rt::today());
    // Keeps hours and minutes: "14:32:07" becomes "14:32".
    rt::fieldPutByName("C263", rt::LEFT(rt::timeText(), 5));
    if (minimum.isNumber()) rt::fieldPutByName("C126", minimum);
    if (ideal.isNumber()) rt::fieldPutByName("C127", ideal);
    if (weightedPrice.isNumber()) rt::fieldPutByName("C427", weightedPrice);
    G_DESTRAVA();
}

// True only when the alias was selected and the goto reached that record. Otherwise G_ERRO names
// both the record and the alias.
bool G_ACHOU_GOTO(std::string_view alias, std::int64_t recno) {
    RT_ROUTINE("G_ACHOU_GOTO");
    if (selectAlias(alias)) {
        rt::dbGoTo(recno);
        if (rt::recNo() == recno) return true;
    }
    G_ERRO("Nao Achou a Posicao recno() " + rt::doubleQuoted(std::to_string(recno)) + " no alias " +
           rt::doubleQuoted(rt::ALLTRIM(alias)));
    return false;
}

bool ARQUIVOS__POSICIONAR_PELO_RECNO(std::string_view alias, std::int64_t recno, const rt::Value& key,
                                     const rt::Value& order, std::string_view keyExpr, std::string_view scan) {
    RT_ROUTINE("ARQUIVOS__POSICIONAR_PELO_RECNO");
    // A zero or negative record number alerts before any area is selected.
    if (recno <= 0) {
        ALERTA(kPosicaoZero);
        return false;
    }
    if (!selectAlias(alias)) return false;
    if (rt::recNo() == recno) return true;
    rt::dbGoBottom();
    rt::dbGoTop();
    rt::dbGoTo(recno);
    if (rt::recNo() == recno) return true;
    // A nil or empty-string key skips the seek. The seek is soft only when V_SOFT_SEEK_ON is a
    // true logical. Success here means the key expression on the record found equals the key
    // exactly, even if its recno is not the one asked for.
    if (!key.isNil() && !(key.isString() && key.str().empty())) {
        setOrder(order);
        if (rt::WorkArea* w = rt::currentArea())
            w->seek(key, truthy(rt::lookupName("V_SOFT_SEEK_ON").value_or(false)), false);
        if (!rt::isEof() && !keyExpr.empty() && rt::exactEquals(key, rt::evalExpression(keyExpr))) return true;
    }
    // Only scan "S" walks the whole area from the top and compares each recno.
    if (scan == "S") {
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
            if (rt::recNo() == recno) return true;
    }
    return false;
}

// Only slots the caller actually passed are written back. The VOLTA routines and
// INCLUIR_ESTOQUE_DO_ITEM take inputs only and write nothing back.
void registerAreaPositionRoutines() {
    // Out-arguments are written back into the caller's slots; missing slots
    // are padded so the routines always see their full argument list.
    auto padded = [](std::span<rt::Value> a, std::size_t n) {
        std::vector<rt::Value> v(a.begin(), a.end());
        if (v.size() < n) v.resize(n);
        return v;
    };
    auto writeBack = [](std::span<rt::Value> a, const std::vector<rt::Value>& v) {
        for (std::size_t i = 0; i < a.size() && i < v.size(); ++i) a[i] = v[i];
    };
    auto text = [](const rt::Value& v) { return textOf(v); };

    rt::registerRoutine("VAR_POR_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 5);
        std::string r = VAR_POR_ALIAS(text(v[0]), v[1], v[2], v[3], text(v[4]));
        writeBack(a, v);
        return rt::Value(r);
    });
    rt::registerRoutine("GUARDA_POSICAO_DO_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 4);
        GUARDA_POSICAO_DO_ALIAS(text(v[0]), v[1], v[2], v[3]);
        writeBack(a, v);
        return rt::Value{};
    });
    rt::registerRoutine("VOLTA_POSICAO_DO_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 4);
        VOLTA_POSICAO_DO_ALIAS(text(v[0]), v[1], v[2], v[3]);
        return rt::Value{};
    });
    rt::registerRoutine("NOVO_GUARDA_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 8);
        NOVO_GUARDA_ALIAS(text(v[0]), v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        writeBack(a, v);
        return rt::Value{};
    });
    rt::registerRoutine("NOVO_VOLTA_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 8);
        NOVO_VOLTA_ALIAS(text(v[0]), v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        return rt::Value{};
    });
    rt::registerRoutine("POSICIONAR_ALIAS", [=](std::span<rt::Value> a) {
        auto v = padded(a, 5);
        POSICIONAR_ALIAS(text(v[0]), v[1], v[2], v[3], v[4]);
        writeBack(a, v);
        return rt::Value{};
    });
    rt::registerRoutine("INCLUIR_ESTOQUE_DO_ITEM", [=](std::span<rt::Value> a) {
        auto v = padded(a, 5);
        INCLUIR_ESTOQUE_DO_ITEM(text(v[0]), text(v[1]), v[2], v[3], v[4]);
        return rt::Value{};
    });
    rt::registerRoutine("G_ACHOU_GOTO", [=](std::span<rt::Value> a) {
        auto v = padded(a, 2);
        return rt::Value(G_ACHOU_GOTO(text(v[0]), intOf(v[1])));
    });
    rt::registerRoutine("ARQUIVOS__POSICIONAR_PELO_RECNO", [=](std::span<rt::Value> a) {
        auto v = padded(a, 6);
        // An empty scan argument becomes "N".
        return rt::Value(ARQUIVOS__POSICIONAR_PELO_RECNO(text(v[0]), intOf(v[1]), v[2], v[3], text(v[4]),
                                                         text(v[5]).empty() ? "N" : text(v[5])));
    });
}

}  // namespace rvz
