/*
 * Establishment restrictions, a key check, a plant deletion, a customer's running balance, a price
 * lookup, a screen's column order, a movement-type filter and the report designer's font copy, all
 * exposed to scripts by name. Most routines open their tables through AliasScope, select them with
 * AreaSelect and walk rows with matchingRows. matchingRows records the matching record numbers
 * first, so later moves and writes do not disturb the scan. Each writer wraps its changes in
 * SR_BEGINTRANSACTION, commits, rolls back when the commit fails and then calls SR_ENDTRANSACTION.
 * The two font routines share the TMP_AL6 work area: CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441 must run
 * first to create it, and GRAVAR_FONTE_NO_KORVO_K5441 reads and updates it.
 */
#include "services/library_leftovers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "console/alias_scope.h"
#include "console/messages.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/rdd.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/files.h"
#include "services/money_words.h"
#include "services/record_lock.h"
#include "services/text_ops.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/workarea_functions.h"

namespace rvz {
namespace {

// Texts shown by G_ERRO, G_CONF and G_MENS; kAliasFontesTmp names the work area the two font
// routines share.
constexpr std::string_view kSemEstabelecimento = "Este Usuario Nao esta Associado a Nenhum Estabelecimento";
constexpr std::string_view kRegistroInexistente = "Nao existe este registro cadastrado neste arquivo...";
constexpr std::string_view kConfirmaExclusao = "Confirma a Exclusao";
constexpr std::string_view kPlantaComLocal = "Nao pode excluir, pois possui Local dentro desta Planta";
constexpr std::string_view kProcessando = "Espere, processando...";
constexpr std::string_view kOrigemKorvo = "Tabela no Korvo";
constexpr std::string_view kAliasFontesTmp = "TMP_AL6";

// Non-text values read as "", so numeric or nil fields compare as blank.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
// A field of the current area by name, trimmed; code comparisons use it so the padding of
// fixed-width fields does not matter.
std::string fieldText(std::string_view name) { return rt::trimBlanks(textOf(rt::fieldGetByName(name))); }

// Only non-empty codes made of letters and digits pass; since no quote or operator can appear in
// them, G_SO_EST can put the codes straight inside quoted filter text.
bool plainCode(const std::string& code) {
    return !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Writes the current row under its record lock and releases it.
template <class Write>
void writeLocked(Write write) {
    // Calls G_EM_USO repeatedly until it answers false and only then runs the write; G_DESTRAVA
    // always follows the write.
    while (G_EM_USO()) {}
    write();
    G_DESTRAVA();
}

// Rows of the current area (record order) that pass `keep`, as record numbers.
template <class Keep>
std::vector<std::int64_t> matchingRows(Keep keep) {
    // The scan starts at the top and ends at EOF, so callers must move with dbGoTo before reading
    // a collected row; collecting first keeps the callers' own moves and writes out of the loop.
    std::vector<std::int64_t> rows;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        if (keep()) rows.push_back(rt::recNo());
    return rows;
}

// Asks the registered G_PERMIS routine about the module code and takes its logical answer.
bool permitted(std::string_view module) {
    std::array<rt::Value, 1> args{std::string(module)};
    return rt::callRoutine("G_PERMIS", args).logical();
}

}  // namespace

// Duplicates are dropped, keeping the first, so {"01","02","01"} gives {"01","02"}; an empty array
// yields no codes, and VCODIGUNIDA is used only when `given` is neither an array nor text (nil,
// for instance).
std::vector<std::string> estabelecimentosDoUsuario(const rt::Value& given) {
    std::vector<std::string> codes;
    auto add = [&codes](const rt::Value& v) {
        const std::string c = rt::trimBlanks(textOf(v));
        if (plainCode(c) && std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    };
    if (given.isArray())
        for (const rt::Value& v : *given.arr()) add(v);
    else if (given.isString()) add(given);
    else add(rt::Value(rt::nameText("VCODIGUNIDA")));
    return codes;
}

std::string G__SO_EST_BD(std::string_view alias, rt::Value& params, const rt::Value& codes) {
    // A nil `codes` becomes an empty array, so this routine never falls back to the run's
    // establishment; without codes it answers "" and leaves params untouched.
    const std::vector<std::string> list = estabelecimentosDoUsuario(codes.isNil() ? rt::Value::array() : codes);
    if (list.empty()) return {};
    if (!params.isArray()) params = rt::Value::array();
    // Example: alias " NP " with codes {"01"} gives "np.c037 = ?" and appends "01"; with
    // {"01","02"} it gives "np.c037 IN ( ? )" and appends the array {"01","02"} as one parameter.
    const std::string a = rt::LOWER(rt::trimBlanks(alias));
    if (list.size() == 1) {
        params.arr()->push_back(list.front());
        return a + ".c037 = ?";
    }
    rt::Array values(list.begin(), list.end());
    params.arr()->push_back(rt::Value::array(std::move(values)));
    return a + ".c037 IN ( ? )";
}

std::string G_BD_SO_DO_EST(std::string_view alias, rt::Value& params, const rt::Value& codes) {
    RT_ROUTINE("G_BD_SO_DO_EST");
    // Here a nil `codes` reaches estabelecimentosDoUsuario directly, so the run's VCODIGUNIDA is
    // used when no codes are given.
    const std::vector<std::string> list = estabelecimentosDoUsuario(codes);
    if (list.empty()) {
        G_ERRO(kSemEstabelecimento);
        return {};
    }
    // The cleaned list is passed as an array, so G__SO_EST_BD keeps it unchanged and cannot fall
    // back to anything else.
    rt::Array values(list.begin(), list.end());
    return G__SO_EST_BD(alias, params, rt::Value::array(std::move(values)));
}

bool G_SO_EST(std::string_view alias, const rt::Value& codes) {
    RT_ROUTINE("G_SO_EST");
    const std::vector<std::string> list = estabelecimentosDoUsuario(codes);
    if (list.empty()) {
        G_ERRO(kSemEstabelecimento);
        return false;
    }
    // Only an alias that already has a work area is filtered; nothing is opened here.
    if (!rt::workAreas().byAlias(alias)) return false;
    rt::AreaSelect here(alias);
    std::string filter;
    // Codes {"01","02"} give ALLTRIM(C037) == "01" .OR. ALLTRIM(C037) == "02".
    for (const std::string& c : list)
        filter += (filter.empty() ? "" : " .OR. ") + std::string("ALLTRIM(C037) == \"") + c + "\"";
    rt::CompiledExpression compiled = rt::compileExpression(filter);
    // A filter that fails to compile raises the compiler's error and leaves the area without the
    // filter.
    if (!compiled.ok()) {
        rt::raise(compiled.error);
        return false;
    }
    // The area is then put on its first row that passes the new filter.
    rt::dbSetFilter(compiled.block, filter);
    rt::dbGoTop();
    return true;
}

bool G_CON_ARQ(std::string_view alias, const rt::Value& key) {
    RT_ROUTINE("G_CON_ARQ");
    AliasScope open(alias);
    if (open.ok()) {
        rt::AreaSelect here(alias);
        // A missing current area after the selection counts as not found, the same as a failed
        // seek.
        if (rt::currentArea() && rt::dbSeek(key)) return true;
    }
    G_ERRO(kRegistroInexistente);
    return false;
}

bool E_P31() {
    RT_ROUTINE("E_P31");
    // Permission is checked before the confirmation, so a user without P31 is never asked.
    if (!permitted("P31") || !G_CONF(kConfirmaExclusao)) return false;
    std::string plant;
    {
        rt::AreaSelect np(std::string_view("NP"));
        // A closed NP, a missing area or NP at EOF means there is no plant to delete: false
        // without any message.
        if (!np.ok() || !rt::currentArea() || rt::isEof()) return false;
        plant = textOf(rt::fieldGetByName("C333"));
    }
    SR_CONNECTION* c = SR_GETCNN(0);
    if (!c) return false;
    rt::Value found;
    // The plant code is quoted for the connection's database kind, and only rows whose deletion
    // column is blank count.
    const std::string probe =
        "SELECT c333 FROM m323_dbf WHERE c333 = " + SR_SQLQUOTEDSTRING(rt::Value(plant), c->nSystemID) + " AND " +
        rt::LOWER(SR_DELETEDNAME()) + " = ' '";
    if (execGuarded(*c, probe, &found) != sqlrc::Success) return false;
    // Any returned row means a location still names the plant, which blocks the deletion.
    if (found.isArray() && found.size() > 0) {
        G_ERRO(kPlantaComLocal);
        return false;
    }
    SR_BEGINTRANSACTION();
    // The plant is bound as a statement parameter rather than written into the SQL text.
    std::array<rt::Value, 2> args{std::string("DELETE FROM m322_dbf WHERE c333 = ?"), rt::arr({plant})};
    const bool ran = rt::callRoutine("EXEC__OLD__COMANDO_SQL", args).logical();
    // The commit is tried only when the statement ran; if it did not run or the commit fails, the
    // transaction is rolled back, and it is ended in both cases.
    const bool done = ran && SR_COMMITTRANSACTION();
    if (!done) SR_ROLLBACKTRANSACTION();
    SR_ENDTRANSACTION();
    // The plant's work area still holds the row in its cache.
    if (done) {
        rt::AreaSelect np(std::string_view("NP"));
        if (np.ok() && rt::currentArea()) SR_DBREFRESH();
    }
    return done;
}

bool M1261_FO_CRE(const rt::Value& customer) {
    RT_ROUTINE("M1261_FO_CRE");
    AliasScope h4("H4");
    if (!h4.ok()) return false;
    rt::AreaSelect here(std::string_view("H4"));
    G_MENS(kProcessando);
    const std::string who = rt::trimBlanks(textOf(customer));
    struct Movement {
        std::int64_t recno;
        std::string when;
        double value;
    };
    std::vector<Movement> rows;
    // Rows are matched by trimmed C036 against the trimmed customer text; a blank customer matches
    // rows with a blank C036.
    for (std::int64_t r : matchingRows([&] { return fieldText("C036") == who; })) {
        rt::dbGoTo(r);
        const rt::Value d = rt::fieldGetByName("C262");
        const rt::Value v = rt::fieldGetByName("VALOR");
        // The sort key is DTOS of C262 followed by the text of C263, e.g. "20221110" + "06:08"; a
        // row without a date gets eight blanks, which sort before any digit, so undated rows come
        // first.
        rows.push_back({r, (d.isDate() ? rt::DTOS(d.date()) : std::string(8, ' ')) + textOf(rt::fieldGetByName("C263")),
                        v.isNumber() ? v.num() : 0.0});
    }
    // stable_sort keeps record order among rows with the same date and time.
    std::stable_sort(rows.begin(), rows.end(), [](const Movement& a, const Movement& b) { return a.when < b.when; });
    SR_BEGINTRANSACTION();
    double balance = 0;
    for (const Movement& m : rows) {
        // Each row's SALDO is the sum up to and including it, rounded to two places at every step:
        // amounts 100.10 then -30.05 give 100.10 and 70.05.
        balance = rt::roundHalfAway(balance + m.value, 2);
        rt::dbGoTo(m.recno);
        writeLocked([&] { rt::fieldPutByName("SALDO", rt::Value(balance)); });
    }
    // Pending row writes are committed before the transaction; the answer reflects only the
    // transaction's commit.
    commitAllKeepingLocks();
    const bool done = SR_COMMITTRANSACTION();
    if (!done) SR_ROLLBACKTRANSACTION();
    SR_ENDTRANSACTION();
    G_MENS(" ");
    return done;
}

rt::Value G_VALVEN(const rt::Value& prices, const rt::Value& type) {
    // Type becomes a number directly, or from trimmed text through VAL, e.g. " 2" gives 2 and so
    // item 2 of prices; any other type gives 0.
    const std::int64_t n =
        type.isNumber() ? type.toInt() : (type.isString() ? rt::VAL(rt::trimBlanks(type.str())).toInt() : 0);
    // Types below 1 or past the end of the list, and prices that are not an array, answer 0; so
    // does an item that is not a number.
    if (!prices.isArray() || n < 1 || static_cast<std::size_t>(n) > prices.size()) return rt::Value(0);
    const rt::Value& v = prices.at(static_cast<std::size_t>(n - 1));
    return v.isNumber() ? v : rt::Value(0);
}

bool VER_SE_TEM_CONFIG_COLUNAS_POR_TELA(std::string_view module, rt::Value& columns) {
    RT_ROUTINE("VER_SE_TEM_CONFIG_COLUNAS_POR_TELA");
    const std::string mod = rt::UPPER(rt::trimBlanks(module));
    // Without a user name AD8 is not searched, and only the general setup can apply.
    const std::string user = rt::trimBlanks(rt::nameText("VUSU"));
    rt::Array found;
    {
        // The AD8 scope ends with this block, before AD7 is tried.
        AliasScope ad8("AD8");
        if (ad8.ok() && !user.empty()) {
            rt::AreaSelect here(std::string_view("AD8"));
            for (std::int64_t r :
                 matchingRows([&] { return rt::UPPER(fieldText("C753")) == mod && fieldText("C001_") == user; })) {
                rt::dbGoTo(r);
                // Rows with a blank column are skipped; the user's columns keep AD8 record order.
                if (const std::string col = fieldText("C831"); !col.empty()) found.emplace_back(col);
            }
        }
    }
    // The general setup is read only when the user has no non-blank column of their own.
    if (found.empty()) {
        AliasScope ad7("AD7");
        if (ad7.ok()) {
            rt::AreaSelect here(std::string_view("AD7"));
            std::vector<std::pair<std::string, std::string>> general;  // {position, column}
            for (std::int64_t r :
                 matchingRows([&] { return rt::UPPER(fieldText("C753")) == mod && fieldText("C001_").empty(); })) {
                rt::dbGoTo(r);
                // Positions are left-padded with zeros to three places so text order matches
                // number order: "2" becomes "002" and sorts before "010".
                if (const std::string col = fieldText("C754"); !col.empty())
                    general.emplace_back(rt::PADL(fieldText("C755"), 3, '0'), col);
            }
            std::stable_sort(general.begin(), general.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& g : general) found.emplace_back(g.second);
        }
    }
    // columns is always replaced, with an empty array when nothing was found.
    columns = rt::Value::array(found);
    return !found.empty();
}

rt::Value MONTA_ARRAY_COLUNAS_TELA(std::string_view module, const rt::Value& fields) {
    rt::Value columns;
    // Fields that are not an array, or a module without a setup, come back unchanged.
    if (!fields.isArray() || !VER_SE_TEM_CONFIG_COLUNAS_POR_TELA(module, columns)) return fields;
    return ORDENAR_ARRAY_POR_ARRAY(fields, columns);
}

bool FILTRAR_TM_K_FILES4(std::string_view kind) {
    // Without a current area the row is rejected.
    if (!rt::currentArea() || rt::UPPER(fieldText("C349")) != "A") return false;
    const std::string k = rt::UPPER(rt::trimBlanks(kind));
    // The kind and C350 are compared trimmed and in upper case, so " e" matches "E"; a blank kind
    // accepts any active row.
    return k.empty() || rt::UPPER(fieldText("C350")) == k;
}

bool CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441() {
    RT_ROUTINE("CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441");
    AliasScope al6("AL6");
    if (!al6.ok()) return false;
    rt::Value structure;
    std::vector<std::vector<rt::Value>> rows;
    {
        rt::AreaSelect here(std::string_view("AL6"));
        // The structure and every row, read by field position, are held in memory while AL6 is
        // selected, before the new table exists.
        structure = rt::dbStruct();
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            std::vector<rt::Value> row;
            for (int f = 1; f <= rt::fCount(); ++f) row.push_back(rt::fieldGet(f));
            rows.push_back(std::move(row));
        }
    }
    // ORIGEM is added after AL6's own fields, so positions 1 to n of each saved row still match
    // the new table.
    structure.arr()->push_back(rt::arr({"ORIGEM", "C", 20, 0}));
    // A TMP_AL6 left open from an earlier call is closed so the alias can be reused for the new
    // file.
    rt::workAreas().closeAlias(kAliasFontesTmp);
    // The temporary routine only finds a free name; dbCreate makes the file.
    const std::string file = ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(rt::Value(".dbf"), rt::Value("AL6"));
    rt::AreaSelect keep(rt::workAreas().current());
    if (!rt::dbCreate(file, structure, "DBFNTX")) return false;
    if (!rt::dbUseArea(true, "DBFNTX", file, kAliasFontesTmp, false)) return false;
    for (const auto& row : rows) {
        rt::dbAppend();
        for (std::size_t f = 0; f < row.size(); ++f) rt::fieldPut(static_cast<int>(f + 1), row[f]);
        // Every copied row is marked as coming from the table.
        rt::fieldPutByName("ORIGEM", rt::Value(std::string(kOrigemKorvo)));
    }
    rt::dbCommit();
    // The new rows are committed and the table is put on its first row.
    rt::dbGoTop();
    return true;
}

std::string GRAVAR_FONTE_NO_KORVO_K5441(const rt::Value& code, std::string_view write) {
    RT_ROUTINE("GRAVAR_FONTE_NO_KORVO_K5441");
    const std::string wanted = rt::trimBlanks(textOf(code));
    rt::AreaSelect tmp(kAliasFontesTmp);
    if (!tmp.ok() || !rt::currentArea() || wanted.empty()) return {};
    std::int64_t tmpRow = 0;
    // Only the first row whose trimmed first column equals the code is used.
    for (std::int64_t r : matchingRows([&] { return rt::trimBlanks(textOf(rt::fieldGet(1))) == wanted; })) {
        tmpRow = r;
        break;
    }
    if (tmpRow == 0) return {};
    // Codes not beginning "99" are already in AL6, and a write flag of "N" (any case or padding)
    // asks not to store; both answer the code unchanged.
    if (wanted.rfind("99", 0) != 0 || rt::UPPER(rt::trimBlanks(write)) == "N") return wanted;
    rt::dbGoTo(tmpRow);
    std::vector<std::pair<std::string, rt::Value>> values;
    // Values are taken by field name from the second field on, leaving out the code and ORIGEM, so
    // AL6 may order its columns differently.
    for (int f = 2; f <= rt::fCount(); ++f)
        if (rt::UPPER(rt::fieldName(f)) != "ORIGEM") values.emplace_back(rt::fieldName(f), rt::fieldGet(f));

    AliasScope al6("AL6");
    if (!al6.ok()) return {};
    std::string next;
    {
        rt::AreaSelect here(std::string_view("AL6"));
        // The new code's width follows the length of AL6's first field at the current row, or the
        // wanted code's length when that is empty.
        const int width = static_cast<int>(rt::LEN(rt::fieldGet(1)) > 0 ? rt::LEN(rt::fieldGet(1)) : wanted.size());
        // Codes beginning "99" stand for fonts not yet in the table.
        std::int64_t highest = 0;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            const std::string c = rt::trimBlanks(textOf(rt::fieldGet(1)));
            // Example: codes "0001", "0007" and "9901" give highest 7 and, with width 4, the next
            // code "0008"; codes beginning "99" never count.
            if (c.rfind("99", 0) != 0) highest = std::max(highest, rt::VAL(c).toInt());
        }
        next = rt::STRZERO(rt::Value(highest + 1), width);
        SR_BEGINTRANSACTION();
        rt::dbAppend();
        rt::fieldPut(1, rt::Value(next));
        for (const auto& [name, value] : values)
            if (rt::fieldPos(name) > 0) rt::fieldPutByName(name, value);
        rt::dbUnlock();
        commitAllKeepingLocks();
        const bool done = SR_COMMITTRANSACTION();
        if (!done) SR_ROLLBACKTRANSACTION();
        SR_ENDTRANSACTION();
        // On a failed commit "" is answered and the TMP_AL6 row keeps its "99" code.
        if (!done) return {};
    }
    // TMP_AL6 is selected again by name and its row takes the new code and the table origin, so a
    // later call with "0008" finds a code not beginning "99" and returns it without appending
    // again.
    rt::workAreas().select(kAliasFontesTmp);
    rt::dbGoTo(tmpRow);
    rt::fieldPut(1, rt::Value(next));
    rt::fieldPutByName("ORIGEM", rt::Value(std::string(kOrigemKorvo)));
    rt::dbCommit();
    return next;
}

void registerLibraryLeftoverRoutines() {
    using A = std::span<rt::Value>;
    // The same argument helpers as the file routines: nil or "" for slots the caller left out.
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    rt::registerRoutine(
        "G_EXTENS", [=](A a) { return rt::Value(G_EXTENS(at(a, 0))); }, true);
    rt::registerRoutine(
        "STR111", [=](A a) { return rt::Value(STR111(text(a, 0))); }, true);
    rt::registerRoutine("G__SO_EST_BD", [=](A a) {
        // params is copied out of slot 1 and written back after the call, so the caller's
        // by-reference array receives the appended values.
        rt::Value params = at(a, 1);
        const std::string r = G__SO_EST_BD(text(a, 0), params, at(a, 2));
        if (a.size() > 1) a[1] = params;
        return rt::Value(r);
    });
    rt::registerRoutine("G_BD_SO_DO_EST", [=](A a) {
        rt::Value params = at(a, 1);
        const std::string r = G_BD_SO_DO_EST(text(a, 0), params, at(a, 2));
        if (a.size() > 1) a[1] = params;
        return rt::Value(r);
    });
    rt::registerRoutine("G_SO_EST", [=](A a) { return rt::Value(G_SO_EST(text(a, 0), at(a, 1))); });
    rt::registerRoutine("G_CON_ARQ", [=](A a) { return rt::Value(G_CON_ARQ(text(a, 0), at(a, 1))); });
    rt::registerRoutine("E_P31", [](A) { return rt::Value(E_P31()); });
    rt::registerRoutine("M1261_FO_CRE", [=](A a) { return rt::Value(M1261_FO_CRE(at(a, 0))); });
    rt::registerRoutine(
        "G_VALVEN", [=](A a) { return G_VALVEN(at(a, 0), at(a, 1)); }, true);
    rt::registerRoutine("VER_SE_TEM_CONFIG_COLUNAS_POR_TELA", [=](A a) {
        rt::Value columns;
        const bool r = VER_SE_TEM_CONFIG_COLUNAS_POR_TELA(text(a, 0), columns);
        // Slot 1 receives the column list only when the caller passed it.
        if (a.size() > 1) a[1] = columns;
        return rt::Value(r);
    });
    rt::registerRoutine("MONTA_ARRAY_COLUNAS_TELA",
                        [=](A a) { return MONTA_ARRAY_COLUNAS_TELA(text(a, 0), at(a, 1)); });
    rt::registerRoutine(
        "FILTRAR_TM_K_FILES4", [=](A a) { return rt::Value(FILTRAR_TM_K_FILES4(text(a, 0))); }, true);
    rt::registerRoutine("CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441",
                        [](A) { return rt::Value(CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441()); });
    rt::registerRoutine("GRAVAR_FONTE_NO_KORVO_K5441", [=](A a) {
        // The write flag defaults to "S" when it is missing or not text.
        return rt::Value(GRAVAR_FONTE_NO_KORVO_K5441(at(a, 0), a.size() > 1 && a[1].isString() ? a[1].str() : "S"));
    });
}

}  // namespace rvz
