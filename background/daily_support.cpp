/*
 * Helpers for the daily and monthly runs and the next-run stamps, all working on the current work
 * area through the runtime. texto, data and gravar read and write fields by name whatever the
 * column's stored type. primeiraLinhaTravada (or travarAtual) and liberar bracket an edit of a
 * configuration row: lock first, liberar last, since liberar both unlocks and commits.
 * proximoCodigo numbers new log headers through NV_GERA or by scanning the alias, and Aberta and
 * NomeTemporario undo an open or a change of a global when they are destroyed.
 */
#include "background/daily_support.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "dbaccess/open_table.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/append_once.h"
#include "services/record_lock.h"

namespace rvz::daily {

namespace {

// The placeholders register themselves with this description.
constexpr std::string_view kPlaceholderDescription = "not part of this program";

// Empty text is not a number, so blank codes are skipped and a blank answer from NV_GERA falls
// back to the scan.
bool soDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Zero-pads on the left: zeros(8, 6) is "000008".
std::string zeros(std::int64_t n, int width) { return rt::PADL(std::to_string(n), width, '0'); }

std::string texto(std::string_view field) {
    if (rt::fieldPos(field) <= 0) return {};
    const rt::Value v = rt::fieldGetByName(field);
    // Character fields lose their trailing padding, dates become "yyyymmdd", and any other value
    // goes through padConv and is trimmed on both sides.
    if (v.isString()) return rt::RTRIM(v.str());
    if (v.isDate()) return rt::DTOS(v.date());
    if (v.isNil()) return {};
    return rt::ALLTRIM(rt::padConv(v));
}

rt::Date data(std::string_view field) {
    if (rt::fieldPos(field) <= 0) return {};
    const rt::Value v = rt::fieldGetByName(field);
    if (v.isDate()) return v.date();
    // Text is parsed as "yyyymmdd" after trimming; numbers and other types give the empty date.
    if (v.isString()) return rt::STOD(rt::ALLTRIM(v.str()));
    return {};
}

void gravar(std::string_view field, const rt::Value& value) {
    const int pos = rt::fieldPos(field);
    rt::WorkArea* w = rt::currentArea();
    if (pos <= 0 || !w) return;
    // fieldInfo item 2 is the type letter and item 3 the width; a missing type is treated as
    // character.
    const std::string tipo = w->fieldInfo(pos, 2).isString() ? w->fieldInfo(pos, 2).str() : "C";
    const int largura = static_cast<int>(w->fieldInfo(pos, 3).isNumber() ? w->fieldInfo(pos, 3).num() : 0);
    rt::Value v = value;
    switch (tipo.empty() ? 'C' : tipo[0]) {
        case 'C':
            // Numbers are stored as integer text through toInt, anything that is neither text,
            // date nor number as empty text, and the result is padded to the column width.
            if (v.isDate()) v = rt::Value(rt::DTOS(v.date()));
            else if (v.isNumber()) v = rt::Value(std::to_string(v.toInt()));
            else if (!v.isString()) v = rt::Value(std::string());
            if (largura > 0) v = rt::Value(rt::PADR(v.str(), largura));
            break;
        case 'N':
            // Text into a numeric field goes through atof, so text that does not start with a
            // number stores 0.
            if (v.isString()) v = rt::Value(std::atof(rt::ALLTRIM(v.str()).c_str()));
            break;
        case 'D':
            if (v.isString()) v = rt::Value(rt::STOD(rt::ALLTRIM(v.str())));
            break;
        // Other field types receive the value unconverted.
        default: break;
    }
    rt::fieldPutByName(field, v);
}

bool primeiraLinhaTravada(std::string_view alias) {
    if (!rt::workAreas().byAlias(alias) || !rt::workAreas().select(alias)) return false;
    // An empty table gets its first row under the table's lock: two
    // processes would otherwise each append one, and what the second wrote
    // into its own row would never be read again.
    const bool temLinha = appendOnceUnderTableLock(
        [] {
            // Runs under the table lock: the table already has a row when dbGoTop does not land on
            // EOF.
            rt::dbGoTop();
            return !rt::isEof();
        },
        [] {});
    if (!temLinha) return false;
    // Spins until G_EM_USO returns false, with no timeout.
    while (G_EM_USO()) {}
    return true;
}

void travarAtual() {
    while (G_EM_USO()) {}
}

void liberar() {
    // Unlock first, then write every pending change out.
    G_DESTRAVA();
    commitAllKeepingLocks();
}

bool rotinaDisponivel(std::string_view name) {
    const rt::RoutineInfo* r = rt::findRoutine(name);
    return r && r->description != kPlaceholderDescription;
}

std::string proximoCodigo(std::string_view alias, std::string_view fEstab, std::string_view fAno,
                          std::string_view fCodigo, const std::string& estab, const std::string& ano, int width,
                          bool indexed) {
    // NV_GERA receives alias, establishment and year; its answer is used only when it is all
    // digits, otherwise the table is scanned.
    if (rotinaDisponivel("NV_GERA")) {
        std::vector<rt::Value> args{rt::Value(std::string(alias)), rt::Value(estab), rt::Value(ano)};
        const rt::Value v = rt::callRoutine("NV_GERA", args);
        const std::string s = v.isNumber() ? std::to_string(v.toInt()) : v.isString() ? rt::ALLTRIM(v.str()) : "";
        if (soDigitos(s)) return zeros(std::atoll(s.c_str()), width);
    }
    rt::AreaSelect sel(alias);
    // When the alias cannot be selected, numbering starts at 1.
    if (!sel.ok() || !rt::currentArea()) return zeros(1, width);
    // Record and order are saved and put back below, so the caller's position in the alias is
    // unchanged afterwards.
    const std::int64_t volta = rt::recNo();
    std::int64_t maior = 0;
    auto considerar = [&] {
        const std::string c = rt::ALLTRIM(texto(fCodigo));
        if (soDigitos(c)) maior = std::max<std::int64_t>(maior, std::atoll(c.c_str()));
    };
    const std::string e = rt::ALLTRIM(estab), a = rt::ALLTRIM(ano);
    const int ordemAntes = rt::indexOrd();
    // When order 1 cannot be focused, the full scan below is used instead.
    if (indexed) rt::ordSetFocus(rt::Value(1));
    if (indexed && rt::indexOrd() == 1) {
        // Soft seek on the untrimmed key, then walks forward while the trimmed establishment and
        // year still match; this relies on order 1 keeping each establishment + year block
        // together.
        rt::dbSeek(rt::Value(estab + ano), true);
        while (!rt::isEof() && rt::ALLTRIM(texto(fEstab)) == e && rt::ALLTRIM(texto(fAno)) == a) {
            considerar();
            rt::dbSkip(1);
        }
    } else {
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
            if (rt::ALLTRIM(texto(fEstab)) == e && rt::ALLTRIM(texto(fAno)) == a) considerar();
    }
    rt::ordSetFocus(rt::Value(ordemAntes));
    if (volta > 0) rt::dbGoTo(volta);
    // Example: codes "000003" and "000007" for the pair with width 6 give "000008"; codes that are
    // not all digits are ignored.
    return zeros(maior + 1, width);
}

// abriu_ records whether G_BD_ABRE opened the alias, and the destructor passes it to A1_BD_CLOS_.
Aberta::Aberta(std::string_view alias) : alias_(alias) { abriu_ = G_BD_ABRE(alias_); }
Aberta::~Aberta() { A1_BD_CLOS_(alias_, rt::Value(abriu_)); }
// True whenever the alias is open, whoever opened it.
bool Aberta::ok() const { return rt::workAreas().byAlias(alias_) != nullptr; }

NomeTemporario::NomeTemporario(std::string_view name, rt::Value value) : name_(name), old_(rt::lookupName(name)) {
    rt::setName(name_, std::move(value));
}
// A name that had no value before is left holding an empty Value, not removed.
NomeTemporario::~NomeTemporario() { rt::setName(name_, old_ ? *old_ : rt::Value()); }

}  // namespace rvz::daily
