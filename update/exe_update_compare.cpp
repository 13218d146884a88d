// Comparing two copies of an executable by version, build stamp or file
// stamp.
#include "update/exe_update_compare.h"

#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/date_ops.h"
#include "services/files.h"

namespace rvz {
namespace {

// A numeric version passes through unchanged, and a string is trimmed and read with VAL, so "
// 22.0803 " gives 22.0803. Any other kind of value counts as 0, so a missing version never beats a
// real one.
double versaoComoNumero(const rt::Value& v) {
    if (v.isNumber()) return v.num();
    if (v.isString()) return rt::VAL(rt::ALLTRIM(v.str())).num();
    return 0;
}

// "2" when moment 2 comes after moment 1, "1" before, "9" the same.
std::string pelosMinutos(const rt::Value& data1, std::string_view hora1, const rt::Value& data2,
                         std::string_view hora2) {
    const double minutos = G_HORA_CALC_TEMPO("M", "N", data1, hora1, data2, hora2).num();
    // Positive minutes mean moment 2 is later: 10:00 to 10:05 gives 5 and so "2". Stamps in the
    // same minute give exactly 0 and tie as "9".
    return minutos > 0 ? "2" : minutos < 0 ? "1" : "9";
}

// A date value counts as empty only when its date is empty; a string counts as empty when it is
// blank after trimming, and any other kind always counts as empty.
bool dataVazia(const rt::Value& d) {
    if (d.isDate()) return d.date().empty();
    return !d.isString() || rt::ALLTRIM(d.str()).empty();
}

}  // namespace

std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(const rt::Value& versao1, const rt::Value& data1,
                                                              std::string_view hora1, const rt::Value& versao2,
                                                              const rt::Value& data2, std::string_view hora2) {
    const double v1 = versaoComoNumero(versao1), v2 = versaoComoNumero(versao2);
    // Only a higher second version decides at once. With versions 22.08 and 22.09 the answer is
    // "2" whatever the dates, but with 22.09 and 22.08 the minutes still decide, so a
    // later-stamped second copy can win.
    if (v2 > v1 && (v1 > 0 || v2 > 0)) return "2";
    return pelosMinutos(data1, hora1, data2, hora2);
}

std::string ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(const rt::Value& versao1, const rt::Value& data1,
                                                    std::string_view hora1, const rt::Value& versao2,
                                                    const rt::Value& data2, std::string_view hora2) {
    const double v1 = versaoComoNumero(versao1), v2 = versaoComoNumero(versao2);
    // Here versions decide in both directions, and only equal versions (both 0 included) are left
    // to the minutes.
    if (v1 > v2) return "1";
    if (v2 > v1) return "2";
    return pelosMinutos(data1, hora1, data2, hora2);
}

std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(const rt::Value& data1, std::string_view hora1,
                                                           std::int64_t tamanho1, const rt::Value& data2,
                                                           std::string_view hora2, std::int64_t tamanho2) {
    const bool sem1 = dataVazia(data1), sem2 = dataVazia(data2);
    // An undated copy always loses to a dated one, and the two are compared by time only when both
    // have dates.
    if (sem1 && sem2) return "0";
    if (sem1) return "2";
    if (sem2) return "1";
    // Equal stamps of different sizes cannot be told apart by date: the
    // second (the copy being brought) is taken.
    const std::string r = pelosMinutos(data1, hora1, data2, hora2);
    // Sizes 1000 and 1200 stamped in the same minute give "2"; with equal sizes the tie "9"
    // stands.
    return r == "9" && tamanho1 != tamanho2 ? "2" : r;
}

std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL(const std::string& primeiro, const std::string& segundo,
                                                 std::string_view executavel, CarimboDoExe& c1, CarimboDoExe& c2,
                                                 CarimboDoExe* vencedor) {
    RT_ROUTINE("ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL");
    auto ganhou = [&](const std::string& r) {
        // On "1", "9" or "0" the winner is c1, so on "0" the caller gets an empty stamp.
        if (vencedor) *vencedor = r == "2" ? c2 : c1;
        return r;
    };
    // No twin: nothing is fetched, so c1 keeps whatever it already held.
    if (!c2.existe) return ganhou(c1.existe ? "1" : "0");
    if (!c1.existe) {
        // Only the twin exists, so its stamp is filled before it is handed on as the winner.
        ATUAL_EXE__OBTER_CARIMBO(segundo, executavel, c2);
        return ganhou("2");
    }
    if (!ATUAL_EXE__PODE_PERGUNTAR(segundo)) {
        // A twin this program may not ask cannot be judged: it goes, and the
        // file stays.
        eraseFile(segundo);
        c2 = CarimboDoExe{};
        ATUAL_EXE__OBTER_CARIMBO(primeiro, executavel, c1);
        return ganhou("1");
    }
    // Stamps already marked as holding data (for example those supplied in the routine's slots)
    // are kept; only the missing ones are fetched before versions and times are compared.
    if (!c1.dados) ATUAL_EXE__OBTER_CARIMBO(primeiro, executavel, c1);
    if (!c2.dados) ATUAL_EXE__OBTER_CARIMBO(segundo, executavel, c2);
    return ganhou(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(rt::Value(c1.versao), rt::Value(c1.data), c1.hora,
                                                                    rt::Value(c2.versao), rt::Value(c2.data), c2.hora));
}

void registerExeCompareRoutines() {
    using A = std::span<rt::Value>;
    // Missing slots read as an empty Value, and missing or non-string slots read as an empty
    // string, so short calls never index past the arguments.
    auto arg = [](A a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto txt = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    rt::registerRoutine(
        "ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS",
        [=](A a) {
            return rt::Value(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(arg(a, 0), arg(a, 1), txt(a, 2),
                                                                               arg(a, 3), arg(a, 4), txt(a, 5)));
        },
        true);
    rt::registerRoutine(
        "ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL",
        [=](A a) {
            return rt::Value(ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(arg(a, 0), arg(a, 1), txt(a, 2), arg(a, 3),
                                                                     arg(a, 4), txt(a, 5)));
        },
        true);
    rt::registerRoutine(
        "ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU",
        [=](A a) {
            return rt::Value(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(arg(a, 0), txt(a, 1), arg(a, 2).toInt(),
                                                                            arg(a, 3), txt(a, 4), arg(a, 5).toInt()));
        },
        true);
    // (first, second, first exists, second exists, @winner version, @winner
    // date, @winner time, @version1, @date1, @time1, @version2, @date2,
    // @time2); stamps given in the slots 8-13 are used as they are.
    rt::registerRoutine("ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL", [=](A a) {
        const std::string p = txt(a, 0), s = txt(a, 1);
        // Each stamp starts from the file's own. A logical in the existence slot can only turn
        // existence off. A non-empty date in slot base+1 replaces version, date and time with the
        // caller's values and marks them as data, so the comparison will not fetch them again.
        auto carimbo = [&](const std::string& caminho, std::size_t existe, std::size_t base) {
            CarimboDoExe c = ATUAL_EXE__CARIMBO_DO_ARQUIVO(caminho);
            if (arg(a, existe).isLogical()) c.existe = c.existe && arg(a, existe).logical();
            if (arg(a, base + 1).isDate() && !arg(a, base + 1).date().empty()) {
                c.versao = txt(a, base);
                c.data = arg(a, base + 1).date();
                c.hora = txt(a, base + 2);
                c.dados = true;
            }
            return c;
        };
        // The first copy uses existence slot 2 and stamp slots 7-9; the second uses slot 3 and
        // slots 10-12.
        CarimboDoExe c1 = carimbo(p, 2, 7), c2 = carimbo(s, 3, 10), v;
        const std::string r = ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL(p, s, p, c1, c2, &v);
        // put writes only into slots the caller supplied, which is how results reach the
        // by-reference arguments.
        auto put = [&](std::size_t i, rt::Value x) {
            if (i < a.size()) a[i] = std::move(x);
        };
        put(4, rt::Value(v.versao));
        put(5, rt::Value(v.data));
        put(6, rt::Value(v.hora));
        // The per-copy slots are rewritten after the comparison, so they show stamps fetched
        // during it, and a deleted twin comes back with an empty stamp.
        put(7, rt::Value(c1.versao));
        put(8, rt::Value(c1.data));
        put(9, rt::Value(c1.hora));
        put(10, rt::Value(c2.versao));
        put(11, rt::Value(c2.data));
        put(12, rt::Value(c2.hora));
        return rt::Value(r);
    });
}

}  // namespace rvz
