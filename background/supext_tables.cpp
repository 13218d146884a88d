/*
 * Shared helpers for the supervisor's table code. They build the PC key (80-character name plus
 * W/L flag), format numbers, dates and times, and read or write fields of the current work area by
 * name. A field the area lacks is read as empty or zero and is skipped on write. They also open
 * and select areas, report errors, run a body with retries (inside a transaction when a connection
 * exists), do date-time arithmetic, and keep named arrays whose entries are read by 1-based item.
 */
#include "background/supext_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dbaccess/open_table.h"
#include "errors/error_report.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/date_ops.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"

namespace rvz::supext {

namespace {

#ifdef _WIN32
// Becomes the 81st character of the PC key, so the same PC name under another operating system is
// a different key.
constexpr const char* kWinLin = "W";
#else
constexpr const char* kWinLin = "L";
#endif

// Strips trailing blanks and NUL bytes, the padding of fixed-width character fields.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Matches the name case-insensitively by upper-casing it against the current area's field list.
// Returns null when no area is current or the field is absent; the writers rely on this to skip
// missing fields.
const rt::FieldInfo* campo(std::string_view field) {
    rt::WorkArea* w = rt::currentArea();
    if (!w) return nullptr;
    std::string up(field);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& f : w->fields())
        if (f.name == up) return &f;
    return nullptr;
}

}  // namespace

// A configured code is used when it has at least 81 characters, cut to 81. Otherwise the name is
// padded or cut to 80 characters and the flag appended. Example: name "PC1" off Windows gives
// "PC1", 77 blanks, then "L".
std::string chaveDoPc() {
    std::string key = rt::nameText("V_KORVO_INI_CODIGO_DO_PC");
    if (key.size() >= 81) return key.substr(0, 81);
    std::string name = rt::nameText("V_KORVO_INI_NOME_DO_PC");
    name.resize(80, ' ');
    return name + kWinLin;
}

std::string nomeDoPc() { return chaveDoPc().substr(0, 80); }
std::string winLin() { return chaveDoPc().substr(80, 1); }

// Zero-pads to `width`: digitos(42, 8) gives "00000042". A number longer than `width` is not cut.
std::string digitos(std::int64_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(n));
    return buf;
}

std::string hoje() { return rt::DTOS(rt::today()); }
std::string agora() { return rt::timeText(); }
// Eight date digits followed by the time text; callers split the stamp with substr(0, 8) and
// substr(8, 8).
std::string carimbo() { return hoje() + agora(); }

std::string texto(std::string_view field) {
    const rt::Value v = rt::fieldGetByName(field);
    return v.isString() ? rtrim(v.str()) : std::string();
}

// Character fields are parsed with atoll, so text that is not a number reads as 0.
std::int64_t numero(std::string_view field) {
    const rt::Value v = rt::fieldGetByName(field);
    if (v.isNumber()) return v.toInt();
    if (v.isString()) return std::atoll(v.str().c_str());
    return 0;
}

// An empty date reads as "", not as a blank DTOS string.
std::string dataTexto(std::string_view field) {
    const rt::Value v = rt::fieldGetByName(field);
    if (v.isDate()) return v.date().empty() ? std::string() : rt::DTOS(v.date());
    if (v.isString()) return rtrim(v.str());
    return {};
}

bool temCampo(std::string_view field) { return campo(field) != nullptr; }

// Character values longer than the field are cut to its length before the write.
void gravar(std::string_view field, std::string_view value) {
    const rt::FieldInfo* f = campo(field);
    if (!f) return;
    std::string v(value);
    if (f->type == 'C' && f->len > 0 && static_cast<int>(v.size()) > f->len) v.resize(f->len);
    rt::fieldPutByName(field, rt::Value(v));
}

// Character fields get the zero-padded digits; any other type gets the plain number.
void gravarNumero(std::string_view field, std::int64_t n, int width) {
    const rt::FieldInfo* f = campo(field);
    if (!f) return;
    if (f->type == 'C') rt::fieldPutByName(field, rt::Value(digitos(n, width)));
    else rt::fieldPutByName(field, rt::Value(static_cast<long long>(n)));
}

void gravarData(std::string_view field, std::string_view yyyymmdd) {
    const rt::FieldInfo* f = campo(field);
    if (!f) return;
    if (f->type == 'D') rt::fieldPutByName(field, rt::Value(rt::STOD(yyyymmdd)));
    else rt::fieldPutByName(field, rt::Value(std::string(yyyymmdd)));
}

// Selects only an area that is already open; it never opens one.
bool selecionar(std::string_view alias) {
    rt::WorkAreas& areas = rt::workAreas();
    return areas.byAlias(alias) != nullptr && areas.select(alias);
}

// `abriu` is true only when this call opened the table, which tells `fechar` whether closing is
// this caller's job.
bool abrir(std::string_view alias, bool& abriu) {
    abriu = false;
    if (rt::workAreas().byAlias(alias)) return selecionar(alias);
    abriu = G_BD_ABRE(alias);
    return selecionar(alias);
}

void fechar(std::string_view alias, bool abriu) {
    if (abriu && rt::workAreas().byAlias(alias)) A1_BD_CLOS_(alias, rt::Value(true));
}

void reportar(std::string_view modulo, std::string_view descricao) {
    rt::Error e;
    e.severity = 2;
    e.subSystem = "KORVO";
    e.operation = std::string(modulo);
    e.description = std::string(descricao);
    MOSTRA_E_GRAVA_ERRO(e, modulo, "S");
}

// Failed tries include the body returning false, the body raising an error, and a failed commit.
// After each one, every lock is released, any raised error is reported, and `aposFalha` runs
// before the next try. Zero tries returns false without running the body.
bool gravarComTentativas(int tentativas, std::string_view modulo, const std::function<bool()>& body,
                         const std::function<void()>& aposFalha) {
    // The station's own DBF tables are written without a database at hand
    // (the lock table of a station): then there is no transaction to open.
    if (!SR_GETCNN()) {
        for (int i = 1; i <= tentativas; ++i) {
            bool ok = false;
            const std::optional<rt::Error> failure = rt::protect([&] { ok = body(); });
            if (!failure && ok) return true;
            rt::workAreas().unlockAll();
            if (failure) MOSTRA_E_GRAVA_ERRO(*failure, modulo, "S");
            if (aposFalha) aposFalha();
        }
        return false;
    }
    for (int i = 1; i <= tentativas; ++i) {
        bool ok = false;
        // Each try gets its own transaction, and a failed try is rolled back before the next.
        SR_BEGINTRANSACTION();
        const std::optional<rt::Error> failure = rt::protect([&] { ok = body(); });
        if (!failure && ok && SR_COMMITTRANSACTION()) {
            SR_ENDTRANSACTION();
            return true;
        }
        SR_ROLLBACKTRANSACTION();
        SR_ENDTRANSACTION();
        rt::workAreas().unlockAll();
        if (failure) MOSTRA_E_GRAVA_ERRO(*failure, modulo, "S");
        if (aposFalha) aposFalha();
    }
    return false;
}

// A non-numeric result reads as 0. SUPEXT_ATIVAS_CHECAR treats 0 as a deadline reached.
double tempoEntre(std::string_view unit, std::string_view data1, std::string_view hora1, std::string_view data2,
                  std::string_view hora2) {
    const rt::Value v =
        G_CALC_HORA_TEMPO(unit, "N", rt::Value(rt::STOD(data1)), hora1, rt::Value(rt::STOD(data2)), hora2);
    return v.isNumber() ? v.num() : 0;
}

// When the addition gives no date or no time, the input date or time is returned unchanged.
void somarSegundos(std::string_view data, std::string_view hora, std::int64_t seconds, std::string& outData,
                   std::string& outHora) {
    rt::Value d, t;
    G_DATA_HORA_ADICIONAR(rt::Value(rt::STOD(data)), hora, rt::Value(static_cast<long long>(seconds)), "S", d, t);
    outData = d.isDate() ? rt::DTOS(d.date()) : std::string(data);
    outHora = t.isString() ? t.str() : std::string(hora);
}

// A missing name, or one that holds something other than an array, is replaced with an empty array
// before the reference is returned.
rt::ArrayRef lista(std::string_view name) {
    auto v = rt::lookupName(name);
    if (!v || !v->isArray()) {
        rt::setName(name, rt::Value::array());
        v = rt::lookupName(name);
    }
    return v->arr();
}

// Items are 1-based. A non-array entry or an item past the end gives "", and a non-string item
// also gives "".
std::string itemTexto(const rt::Value& entry, int item) {
    if (!entry.isArray() || static_cast<int>(entry.size()) < item) return {};
    const rt::Value& v = entry.at(static_cast<std::size_t>(item - 1));
    return v.isString() ? v.str() : std::string();
}

// Follows `numero`: numbers are converted and strings parsed; anything else gives 0.
std::int64_t itemNumero(const rt::Value& entry, int item) {
    if (!entry.isArray() || static_cast<int>(entry.size()) < item) return 0;
    const rt::Value& v = entry.at(static_cast<std::size_t>(item - 1));
    if (v.isNumber()) return v.toInt();
    if (v.isString()) return std::atoll(v.str().c_str());
    return 0;
}

}  // namespace rvz::supext
