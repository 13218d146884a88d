/*
 * Implements ABRIR_ARQ as four chained parts that share lookupPart. Each part normalises its
 * arguments and searches the built-in catalogue, by alias in open mode or by DBF file name when
 * the alias is blank (dictionary mode). A part acts only when the entry's part() equals its own
 * number; otherwise it passes its normalised slots to the next part. Args copies the caller's
 * slots in and writes them back when it goes out of scope, so outputs set in a later part travel
 * back through every earlier part to the first caller.
 */
#include "dbaccess/catalogue_lookup.h"

#include <array>
#include <cctype>
#include <string>

#include "dbaccess/catalogue.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"

namespace rvz {
namespace {

using namespace abrir_arq;

// Messages and names of this unit.
constexpr const char* kMsgUnknownAlias1 = "Nao acho o alias em abrir_arq ";
constexpr const char* kMsgUnknownAlias2 = " em abrir_arq";
constexpr const char* kOpener = "ABRIR_FILE";
constexpr const char* kAdjustToKey = "TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY";
constexpr const char* kPartNames[] = {"ABRIR_ARQ", "CON001", "CON002", "CON003"};

// The argument list as the routine sees it: always COUNT slots; on the way
// out the caller's slots get the values back.
class Args {
public:
    // A caller with fewer slots than COUNT leaves the remaining slots nil.
    explicit Args(std::span<rt::Value> caller) : caller_(caller) {
        for (std::size_t i = 0; i < COUNT && i < caller.size(); ++i) local_[i] = caller[i];
    }
    // Only slots the caller supplied are written back; outputs past its length are dropped.
    ~Args() {
        for (std::size_t i = 0; i < COUNT && i < caller_.size(); ++i) caller_[i] = local_[i];
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    rt::Value& operator[](Arg a) { return local_[a]; }
    std::span<rt::Value> span() { return local_; }

private:
    std::span<rt::Value> caller_;
    std::array<rt::Value, COUNT> local_{};
};

// Non-text values give an empty string, and only spaces are trimmed: "  s " gives "S".
std::string upperTrim(const rt::Value& v) {
    if (!v.isString()) return {};
    std::string s = v.str();
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "S"/"N" flag with a default for anything that is not one of the two.
std::string flag(const rt::Value& v, const char* dflt) {
    // Case and surrounding spaces are ignored, so " s" gives "S", while "x" or nil gives dflt.
    std::string s = upperTrim(v);
    return s == "S" || s == "N" ? s : std::string(dflt);
}

bool dbfMode() {
    // This program always runs over SQL tables; only the family's DBF build
    // sets VLINUXBD false.
    std::optional<rt::Value> v = rt::lookupName("VLINUXBD");
    // An absent or non-logical VLINUXBD counts as SQL mode; only a logical false selects the DBF
    // keys.
    return v && v->isLogical() && !v->logical();
}

rt::Value openEntry(const CatalogueEntry& e, Args& a) {
    std::string close(1, e.closeFlag);
    // '*' takes the close flag from the caller's W_FECHAR_APOS_ABRIR, upper-cased, or "S" when
    // that is blank.
    if (e.closeFlag == '*') {
        std::string caller = upperTrim(a[W_FECHAR_APOS_ABRIR]);
        close = caller.empty() ? "S" : caller;
    }
    bool dbf = dbfMode();
    rt::Array tags;
    for (const CatalogueIndex& ix : e.indexes) tags.push_back(rt::arr({ix.tag, dbf ? ix.dbfKey : ix.key}));
    // Flags the caller left out, or gave as anything but "S" or "N", fall back to the defaults
    // here: open "S", rebuild "N", messages "S", exclusive "N".
    std::array<rt::Value, 11> call{
        flag(a[WG_ABRE], "S"),
        e.file,
        e.alias,
        rt::Value{},
        rt::Value{},
        close,
        flag(a[WINDEXAR], "N"),
        rt::Value::array(std::move(tags)),
        flag(a[W_SHOW_MENS], "S"),
        flag(a[W_NAO_SHARED], "N"),
        e.otherDatabase ? "S" : "N",
    };
    return rt::callRoutine(kOpener, call);
}

rt::Value describeEntry(const CatalogueEntry& e, Args& a) {
    // Input slots are reused as outputs: W_SHOW_MENS receives the alias and W_FECHAR_APOS_ABRIR
    // the numeric key index.
    a[W_DESCR_ARQUIVO] = e.description;
    a[W_SHOW_MENS] = e.alias;
    a[W_FECHAR_APOS_ABRIR] = e.keyIndex;
    a[W_CHAVE_PRIMARY_KEY] = e.primaryKey;
    rt::Array fields;
    for (const std::string& f : e.primaryKeyFields()) fields.emplace_back(f);
    a[W_VETOR_PRIMARY_KEY] = rt::Value::array(fields);
    // The field list is replaced only when the entry has a key, the caller passed an array and the
    // adjusting routine is registered, and then only by an array result.
    if (!e.primaryKey.empty() && a[WINDEXAR].isArray() && rt::routineExists(kAdjustToKey)) {
        std::array<rt::Value, 3> adj{e.primaryKey, a[WINDEXAR], rt::Value::array(fields)};
        rt::Value adjusted = rt::callRoutine(kAdjustToKey, adj);
        if (adjusted.isArray()) a[WINDEXAR] = adjusted;
    }
    a[W_ACHOU_ARQUIVO_DBF_KORVO] = "S";
    return true;
}

void unknownAlias(const std::string& alias) {
    std::string text = kMsgUnknownAlias1 + ("\"" + alias + "\"") + kMsgUnknownAlias2;
    if (rt::routineExists("G_ERRO")) {
        std::array<rt::Value, 1> msg{text};
        rt::callRoutine("G_ERRO", msg);
    }
    // A variable that cannot exist: the handler reports it with the call
    // stack that led to the unknown alias.
    rt::Error err;
    err.genCode = rt::gencode::NoVar;
    err.subCode = 1003;
    err.subSystem = "BASE";
    err.description = "Variable does not exist";
    err.operation = "W_ALIAS_NAO_CATALOGADO_" + alias;
    err.args = {alias, text};
    rt::raise(err);
}

// One part of the chain: tests its own entries in catalogue order, hands on
// to the next part when none matched, and handles "no match" in the last.
rt::Value lookupPart(int part, std::span<rt::Value> callerArgs) {
    RT_ROUTINE(kPartNames[part]);
    Args a(callerArgs);
    // Normalised before any lookup so that the later parts, which receive these slots, see "S" or
    // "N".
    a[W_NAO_SHARED] = flag(a[W_NAO_SHARED], "N");
    const std::string alias = upperTrim(a[WALIAS]);
    const bool dictionary = alias.empty();
    const std::string dbfName = dictionary ? upperTrim(a[WG_ABRE]) : std::string();
    // Part 0 presets the found flag to "S", and only the last part sets "N": for "m999.dbf",
    // absent from the catalogue, parts 0 to 2 hand on and part 3 answers false with "N".
    if (dictionary && part == 0) a[W_ACHOU_ARQUIVO_DBF_KORVO] = "S";

    const Catalogue& cat = Catalogue::builtIn();
    const CatalogueEntry* e = dictionary ? cat.findDbfFile(dbfName) : cat.findAlias(alias);
    // An entry that belongs to another part is passed on rather than handled: an alias whose file
    // is m430 is found by every part, but parts 0 and 1 hand on and part 2 opens it.
    if (e && e->part() == part) return dictionary ? describeEntry(*e, a) : openEntry(*e, a);
    if (part < 3) {
        // The next part sees the arguments as normalised here.
        std::span<rt::Value> own = a.span();
        switch (part) {
            case 0: return CON001(own);
            case 1: return CON002(own);
            default: return CON003(own);
        }
    }
    if (dictionary) {
        a[W_ACHOU_ARQUIVO_DBF_KORVO] = "N";
        return false;
    }
    // Raises through unknownAlias; false is answered only if rt::raise returns.
    unknownAlias(alias);
    return false;
}

}  // namespace

rt::Value ABRIR_ARQ(std::span<rt::Value> args) { return lookupPart(0, args); }
rt::Value CON001(std::span<rt::Value> args) { return lookupPart(1, args); }
rt::Value CON002(std::span<rt::Value> args) { return lookupPart(2, args); }
rt::Value CON003(std::span<rt::Value> args) { return lookupPart(3, args); }

rt::Value ABRIR_ARQ(const rt::Value& walias, const rt::Value& wgAbre, const rt::Value& windexar,
                    const rt::Value& wShowMens, const rt::Value& wFecharAposAbrir, const rt::Value& wNaoShared) {
    // The other slots stay nil, and outputs written back land in this local array and are dropped.
    std::array<rt::Value, COUNT> a{};
    a[WALIAS] = walias;
    a[WG_ABRE] = wgAbre;
    a[WINDEXAR] = windexar;
    a[W_SHOW_MENS] = wShowMens;
    a[W_FECHAR_APOS_ABRIR] = wFecharAposAbrir;
    a[W_NAO_SHARED] = wNaoShared;
    return ABRIR_ARQ(std::span<rt::Value>(a));
}

void registerCatalogueRoutines() {
    rt::registerRoutine(
        "ABRIR_ARQ", [](std::span<rt::Value> a) { return ABRIR_ARQ(a); }, false,
        "table catalogue: open by alias or describe a DBF file");
    rt::registerRoutine("CON001", [](std::span<rt::Value> a) { return CON001(a); });
    rt::registerRoutine("CON002", [](std::span<rt::Value> a) { return CON002(a); });
    rt::registerRoutine("CON003", [](std::span<rt::Value> a) { return CON003(a); });
}

}  // namespace rvz
