/*
 * Records this PC's row in the shared station table AV2 when the station settings are saved.
 * ESTACAO__ATUALIZAR_DADOS needs an active connection NCNN that has table m842_dbf. It opens and
 * selects AV2, then looks for the row by code on order 1, else by PC name on order 2 with the same
 * system, folder and disk, deleting stale rows of that PC. When no usable code is left, it asks a
 * service routine for one and seeks again. It then locks the row or appends one, writes every
 * field through put, unlocks, commits and closes AV2 only if it opened it.
 */
#include "dbaccess/workstation.h"

#include <algorithm>
#include <vector>

#include "dbaccess/open_table.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

constexpr std::string_view kAlias = "AV2";

// Cuts or blank-fills to exactly `width`, so "AB" at width 4 becomes "AB  " and matches the
// fixed-width keys stored in the table.
std::string pad(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}
// Trimmed and upper-cased, so comparisons ignore padding and case.
std::string key(std::string_view s) { return rt::UPPER(rt::trimBlanks(s)); }

// "" when the current table has no such field or it holds no string.
std::string field(std::string_view name) {
    if (rt::fieldPos(name) <= 0) return {};
    const rt::Value v = rt::fieldGetByName(name);
    return v.isString() ? v.str() : std::string();
}
// A field the table lacks is skipped without error.
void put(std::string_view name, const rt::Value& v) {
    if (rt::fieldPos(name) > 0) rt::fieldPutByName(name, v);
}

void setOrder(int order) {
    if (rt::WorkArea* w = rt::currentArea()) w->orderListFocus(rt::Value(order));
}

bool seek(const std::string& k) {
    rt::WorkArea* w = rt::currentArea();
    return w && w->seek(rt::Value(k), false, false);
}

// Calls G_EM_USO again and again until it returns false.
void lockCurrent() {
    while (G_EM_USO()) {}
}

// The next station code from the lock-row service (it appends the row);
// "" when that service is missing or fails, and the row is then written
// with a blank code.
std::string allocateCode() {
    if (!rt::routineExists("ESTACAO__CALCULAR_NOVO_CODIGO")) return {};
    const rt::Value v = rt::callRoutine("ESTACAO__CALCULAR_NOVO_CODIGO");
    return v.isString() ? v.str() : std::string();
}

// "", "   " and "000" all count as no code; "010" does not.
bool zeroOrEmpty(const std::string& code) {
    const std::string t = rt::trimBlanks(code);
    return t.empty() || std::all_of(t.begin(), t.end(), [](char c) { return c == '0'; });
}

}  // namespace

bool ESTACAO__ATUALIZAR_DADOS(StationData& d) {
    RT_ROUTINE("ESTACAO__ATUALIZAR_DADOS");
    const std::string pcName = pad(key(d.pcName), 50);
    // Station settings are also saved before any database is reachable (a
    // fresh station, a server down): then there is no registry to update.
    const int cnn = static_cast<int>(rt::nameNumber("NCNN"));
    if (cnn <= 0 || !SR_GETCNN(cnn) || !SR_EXISTTABLE("m842_dbf", std::nullopt, cnn)) return false;
    const bool opened = G_BD_ABRE(kAlias);
    // `opened` is kept so that the close at the end matches what this call opened.
    if (!rt::workAreas().byAlias(kAlias) || !rt::workAreas().select(kAlias)) return false;

    std::string code = rt::trimBlanks(d.code);
    std::int64_t recno = 0;
    if (!code.empty()) {
        setOrder(1);
        // The field comparison confirms that the row reached really carries this code; otherwise
        // the code is dropped and the PC-name search runs.
        if (seek(pad(code, 20)) && rt::trimBlanks(field("CODIGESTAC")) == code) recno = rt::recNo();
        else code.clear();
    }
    if (recno == 0) {
        // The same PC may hold rows of older registrations: the one of this
        // system, folder and disk is this station; the others of this system
        // (or of none) are stale and go.
        const bool canMatch = !key(d.system).empty() && !key(d.folder).empty() && !key(d.diskNumber).empty();
        // Stale rows are only collected during the scan and are deleted after it, so deleting does
        // not disturb the skip loop.
        std::vector<std::int64_t> stale;
        setOrder(2);
        seek(pcName);
        // Order 2 keeps rows of one PC name together, so the scan stops at the first row with
        // another name.
        while (!rt::isEof() && key(field("NOMEPC")) == key(pcName)) {
            const std::string sys = key(field("LINUXWINDO"));
            // Only the first full match is kept; later rows with the same system, and rows with a
            // blank system, become stale, while rows of another system stay.
            if (recno == 0 && canMatch && sys == key(d.system) && key(field("DIRETORIO")) == key(d.folder) &&
                key(field("NROHDESTAC")) == key(d.diskNumber)) {
                recno = rt::recNo();
                code = rt::trimBlanks(field("CODIGESTAC"));
            } else if (sys == key(d.system) || sys.empty()) {
                stale.push_back(rt::recNo());
            }
            rt::dbSkip(1);
        }
        for (std::int64_t r : stale) {
            // A row that can no longer be reached is passed over.
            if (!rt::dbGoTo(r)) continue;
            lockCurrent();
            rt::dbDelete();
            G_DESTRAVA();
        }
    }
    // A code read from a matched row can still be blank or zero, so this is checked again here.
    if (zeroOrEmpty(code)) {
        code = rt::trimBlanks(allocateCode());
        rt::workAreas().select(kAlias);
        // The allocation service appends the row itself, so the new code is looked up; if it is
        // not found, recno stays 0 and a row is appended below.
        recno = 0;
        if (!code.empty()) {
            setOrder(1);
            if (seek(pad(code, 20)) && rt::trimBlanks(field("CODIGESTAC")) == code) recno = rt::recNo();
        }
    }
    rt::workAreas().select(kAlias);
    // An existing row is locked before it is written; otherwise a new row is appended.
    if (recno > 0 && rt::dbGoTo(recno) && !rt::isEof()) {
        lockCurrent();
    } else {
        rt::dbAppend();
    }
    put("CODIGESTAC", pad(code, 20));
    put("NOMEPC", pcName);
    put("NROHDESTAC", pad(d.diskNumber, 60));
    put("IPCOMPUT", pad(d.localIp, 50));
    put("IPFIXO", d.fixedIp);
    put("IPGATEWAY", pad(d.gateway, 50));
    put("IPROTA", pad(d.route, 50));
    put("LINUXWINDO", d.system);
    put("ACESSOSITE", d.siteAccess);
    put("DIRETORIO", pad(d.folder, 80));
    put("SERVIESTAC", d.role);
    put("KORVOINI", d.settings);
    put("C001", rt::nameText("VUSU"));
    put("C262", rt::Value(rt::DATE()));
    // Only the first five characters of the time are stored.
    put("C263", rt::TIME().substr(0, 5));
    // Unlock, commit, then close: the row is written before AV2 may be closed.
    G_DESTRAVA();
    commitAllKeepingLocks();
    A1_BD_CLOS_(kAlias, rt::Value(opened));
    d.code = code;
    return true;
}

void registerWorkstationRoutines() {
    rt::registerRoutine("ESTACAO__ATUALIZAR_DADOS", [](std::span<rt::Value> a) {
        // Twelve arguments in StationData member order; each one that is missing or not a string
        // becomes "".
        auto text = [&](std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
        StationData d{text(0), text(1), text(2), text(3), text(4),  text(5),
                      text(6), text(7), text(8), text(9), text(10), text(11)};
        return rt::Value(ESTACAO__ATUALIZAR_DADOS(d));
    });
}

}  // namespace rvz
