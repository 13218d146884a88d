// The per-executable groups of CG: field names, writing and reading them.
#include "update/exe_record.h"

#include <array>
#include <functional>
#include <map>

#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/append_once.h"
#include "services/files.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/transactions.h"
#include "update/exe_update_stamp.h"

namespace rvz {
namespace {

// The work-area alias through which every open, select and close of CG in this file passes;
// kArquivo below is the table file name passed to TABELAS__ALTERAR_TABELA when fields must be
// added or widened.
constexpr std::string_view kAlias = "CG";
constexpr std::string_view kArquivo = "m226";

// One row of kGrupos: either a fixed executable name or the name of a runtime global that supplies
// it, plus the eight field names in the fixed order grupoDe reads them (build date, build time,
// version, size, date taken, time taken, station kind, server/station pair).
struct Linha {
    const char* exe;  // nullptr: a supervisor, named by the global below
    const char* global;
    std::array<const char*, 8> campos;
};

// In the order the executables are looked up.
const Linha kGrupos[] = {
    {"KORVO001.EXE", nullptr, {"C5165", "C5166", "C9940", "C5167", "W001DTPEG", "W001HOPEG", "C9940B", "C9940A"}},
    {"KORVO002",
     nullptr,
     {"L002DTCOMP", "L002HRCOMP", "L002VERSAO", "L002TAMANH", "L002DTPEGO", "L002HOPEGO", "L002SEREST", "L002ATSEES"}},
    {"KORVO003.EXE", nullptr, {"C5170", "C5171", "C9941", "C5172", "W003DTPEG", "W003HOPEG", "C9941B", "C9941A"}},
    {nullptr,
     "V__KORVO004__SUPERVISOR__WINDOWS",
     {"SYSW01", "SYSW02", "SYSW03", "SYSW04", "SYSW05", "SYSW06", "SYSW07", "SYSW08"}},
    {nullptr,
     "V__KORVO004__SUPERVISOR__LINUX",
     {"SYSL01", "SYSL02", "SYSL03", "SYSL04", "SYSL05", "SYSL06", "SYSL07", "SYSL08"}},
    {"KORVO005.EXE", nullptr, {"C33144", "C33145", "C9942", "C33146", "W005DTPEG", "W005HOPEG", "C9942B", "C9942A"}},
    {"KORVO005", nullptr, {"C33157", "C33158", "C9943", "C33159", "L005DTPEG", "L005HOPEG", "C9943B", "C9943A"}},
    {"RARUZIZU.EXE", nullptr, {"C33147", "C33148", "C9944", "C33149", "WCONDTPEG", "WCONHOPEG", "C9944B", "C9944A"}},
    {"VARIVODA.EXE", nullptr, {"C33150", "C33151", "C9945", "C33152", "WWINDTPEG", "WWINHOPEG", "C9945B", "C9945A"}},
    {"KCOLINUX", nullptr, {"C33153", "C33154", "C9946", "C33155", "LKCODTPEG", "LKCOHOPEG", "C9946B", "C9946A"}},
    {"KORVOFIS.EXE", nullptr, {"C87801", "C87802", "C87803", "C87804", "WFISDTPEG", "WFISHOPEG", "C87805", "C87806"}},
    {"KORVOFIS", nullptr, {"C87807", "C87808", "C87809", "C87810", "LFISDTPEG", "LFISHOPEG", "C87811", "C87812"}},
    {"KORVOIEX.EXE", nullptr, {"C87813", "C87814", "C87815", "C87816", "WIEXDTPEG", "WIEXHOPEG", "C87817", "C87818"}},
    {"KORVOIEX", nullptr, {"C87819", "C87820", "C87821", "C87822", "LIEXDTPEG", "LIEXHOPEG", "C87823", "C87824"}},
    {"KORVOFOL.EXE", nullptr, {"C87825", "C87826", "C87827", "C87828", "WFOLDTPEG", "WFOLHOPEG", "C87829", "C87830"}},
    {"KORVOFOL", nullptr, {"C87831", "C87832", "C87833", "C87834", "LFOLDTPEG", "LFOLHOPEG", "C87835", "C87836"}},
    {"KORVOPRO.EXE", nullptr, {"C87837", "C87838", "C87839", "C87840", "WPRODTPEG", "WPROHOPEG", "C87841", "C87842"}},
    {"KORVOPRO", nullptr, {"C87843", "C87844", "C87845", "C87846", "LPRODTPEG", "LPROHOPEG", "C87847", "C87848"}},
    {"ROVIVEZA.EXE", nullptr, {"C87849", "C87850", "C87851", "C87852", "WSQLDTPEG", "WSQLHOPEG", "C87853", "C87854"}},
    {"ROVIVEZA", nullptr, {"C87855", "C87856", "C87857", "C87858", "LSQLDTPEG", "LSQLHOPEG", "C87859", "C87860"}},
};

// For supervisor rows the name is read from the global on every call, then trimmed and
// upper-cased, so it follows the global's current text; an empty global gives an empty name, which
// the lookup skips. The campos positions 0 to 7 are mapped by index, so reordering a row's names
// moves values between columns.
GrupoDoExe grupoDe(const Linha& l) {
    GrupoDoExe g;
    g.executavel = l.exe ? std::string(l.exe) : rt::UPPER(rt::ALLTRIM(rt::nameText(l.global)));
    g.dataCompilacao = l.campos[0];
    g.horaCompilacao = l.campos[1];
    g.versao = l.campos[2];
    g.tamanho = l.campos[3];
    g.dataPegou = l.campos[4];
    g.horaPegou = l.campos[5];
    g.tipoEstacao = l.campos[6];
    g.servidorEstacao = l.campos[7];
    return g;
}

// Cuts at the last '/' or '\', so Linux and Windows paths both work: "C:\prog\KORVO005.EXE" gives
// "KORVO005.EXE", a bare name comes back whole, and a path ending in a separator gives "".
std::string baseDoCaminho(std::string_view caminho) {
    const auto p = caminho.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? caminho : caminho.substr(p + 1));
}

// A field's type letter and width as read from dbStruct.
struct Forma {
    char tipo = 0;
    int largura = 0;
};
// Reads the structure of the currently selected work area into a map keyed by trimmed, upper-cased
// field name, reading each row as name, type and width. An empty type is stored as '?', so it
// never matches 'C' and is never widened. It must run with CG selected, which both callers of
// camposPendentes arrange.
std::map<std::string, Forma> estruturaAtual() {
    std::map<std::string, Forma> out;
    const rt::Value est = rt::dbStruct();
    // A non-array structure leaves the map empty, and then every field of the group is reported as
    // missing.
    for (std::size_t i = 0; est.isArray() && i < est.size(); ++i) {
        const rt::Value& r = est.at(i);
        const std::string tipo = rt::UPPER(r.at(1).str());
        out[rt::UPPER(rt::ALLTRIM(r.at(0).str()))] = {tipo.empty() ? '?' : tipo[0], static_cast<int>(r.at(2).toInt())};
    }
    return out;
}

// Builds one four-element field entry: name, type, width and a 0 in the last slot.
rt::Value campo(const std::string& nome, const char* tipo, int largura) {
    return rt::arr({rt::Value(nome), rt::Value(tipo), rt::Value(largura), rt::Value(0)});
}

// The fields the group lacks (to add) and the enciphered ones too narrow to
// hold a value (to widen), as field lists of the current CG area.
void camposPendentes(const GrupoDoExe& g, rt::Value& incluir, rt::Value& alterar) {
    // The structure is read afresh on each call, so the second call in abrirComCampos sees the
    // table as altered.
    const auto est = estruturaAtual();
    incluir = rt::Value::array();
    alterar = rt::Value::array();
    // A field missing from the structure is queued for adding with the requested type and width.
    // An existing field is queued for widening only when alargar is set, its type is 'C' and it is
    // narrower than requested. For example, C 60 is widened to 120, while C 150 and any date field
    // are left alone.
    auto precisa = [&](const std::string& nome, const char* tipo, int largura, bool alargar) {
        const auto it = est.find(rt::UPPER(nome));
        if (it == est.end()) {
            incluir.arr()->push_back(campo(nome, tipo, largura));
        } else if (alargar && it->second.tipo == 'C' && it->second.largura < largura) {
            alterar.arr()->push_back(campo(nome, tipo, largura));
        }
    };
    // Only the four enciphered fields may be widened, to kLarguraCampoCifrado; the plain fields
    // are only created when absent, as D 8, C 8, C 1 and C 2.
    for (const std::string* c : {&g.dataCompilacao, &g.horaCompilacao, &g.versao, &g.tamanho})
        precisa(*c, "C", kLarguraCampoCifrado, true);
    precisa(g.dataPegou, "D", 8, false);
    precisa(g.horaPegou, "C", 8, false);
    precisa(g.tipoEstacao, "C", 1, false);
    precisa(g.servidorEstacao, "C", 2, false);
}

// Opens CG with the group's fields in place; `abriu` tells whether this
// call opened it.  A table someone else holds open is not altered under
// them: the write is refused instead.
bool abrirComCampos(const GrupoDoExe& g, bool& abriu) {
    // abriu records whether G_BD_ABRE opened CG in this call. The area check that follows decides
    // whether CG is usable at all, because it may have been open already.
    abriu = G_BD_ABRE(kAlias);
    if (rt::workAreas().areaOfAlias(kAlias) == 0) return false;
    rt::Value incluir, alterar;
    {
        // The selection is confined to this block, so it ends before CG is closed further down.
        rt::AreaSelect sel(kAlias);
        if (!sel.ok()) return false;
        camposPendentes(g, incluir, alterar);
    }
    // Nothing to add or widen gives true with no structural change; abriu still tells the caller
    // what it opened.
    if (incluir.size() == 0 && alterar.size() == 0) return true;
    // When CG was open before this call it is not closed and altered, and the call gives false.
    if (!abriu) return false;
    // abriu is cleared at once, so it stays false if the reopen below fails.
    A1_BD_CLOS_(kAlias, rt::Value(true));
    abriu = false;
    // Applies both lists, the additions and the widenings, to the table file in a single call.
    TABELAS__ALTERAR_TABELA(kArquivo, incluir, alterar, "N", kAlias, {}, "S");
    // After reopening, the structure is checked again. The result is true only when nothing is
    // still missing or too narrow, so a failed alteration shows up as false instead of a later cut
    // write.
    abriu = G_BD_ABRE(kAlias);
    if (!abriu) return false;
    rt::AreaSelect sel(kAlias);
    camposPendentes(g, incluir, alterar);
    return incluir.size() == 0 && alterar.size() == 0;
}

// Turns a caller's value into the plain text to encipher: strings are trimmed, numbers go through
// toInt (2048 gives "2048"), dates become DTOS "yyyymmdd", and anything else, nil included, gives
// "".
std::string textoDe(const rt::Value& v) {
    if (v.isString()) return rt::ALLTRIM(v.str());
    if (v.isNumber()) return std::to_string(v.toInt());
    if (v.isDate()) return rt::DTOS(v.date());
    return {};
}

// A date passes through and "yyyymmdd" text goes through STOD; any other value gives an empty
// Date, which is later written as an enciphered "".
rt::Date dataDe(const rt::Value& v) {
    if (v.isDate()) return v.date();
    if (v.isString()) return rt::STOD(rt::ALLTRIM(v.str()));
    return {};
}

// The field's width in the current area (0 when absent).
int larguraDe(std::string_view nome) {
    const int pos = rt::fieldPos(nome);
    if (pos == 0) return 0;
    const rt::Value est = rt::dbStruct();
    return static_cast<int>(est.at(static_cast<std::size_t>(pos - 1)).at(2).toInt());
}

// The cipher text is padded with PADR to the field's current width. By the header's figures, 27
// plain characters plus 33 bytes of overhead make 60 bytes, or 120 hex digits, which is exactly
// kLarguraCampoCifrado, the width abrirComCampos guarantees.
void gravarCifrado(const std::string& nome, std::string_view texto) {
    rt::fieldPutByName(nome, rt::Value(rt::PADR(cifrarValorDoExe(texto), larguraDe(nome))));
}

// A non-string value reads as ""; the text is not trimmed here, and callers trim where they need
// to.
std::string lerTexto(const std::string& nome) {
    const rt::Value v = rt::fieldGetByName(nome);
    return v.isString() ? v.str() : std::string();
}

// Runs `escrever` on the first CG row inside a transaction, the row locked.
// An empty table gets its row first, under the table's lock and before the
// transaction: a row appended inside it would hold no lock in the database,
// and two processes would each write a first row of their own.
bool gravarPrimeiraLinha(const std::function<void()>& escrever) {
    {
        rt::AreaSelect sel(kAlias);
        // The first lambda reports whether a row already exists (go to top, not EOF). The second
        // sets nothing, so an appended row stays blank. False means CG could not be selected or no
        // first row could be ensured.
        if (!sel.ok() || !appendOnceUnderTableLock(
                             [] {
                                 rt::dbGoTop();
                                 return !rt::isEof();
                             },
                             [] {}))
            return false;
    }
    // A transaction is used only when SR_GETCNN(0) returns a connection; without one the writes go
    // straight to the table, and ok becomes true after the commit.
    const bool comConexao = SR_GETCNN(0) != nullptr;
    if (comConexao) SR_BEGINTRANSACTION();
    bool ok = false;
    auto falha = rt::protect([&] {
        rt::AreaSelect sel(kAlias);
        if (!sel.ok()) return;
        rt::dbGoTop();
        // The table is checked again: with no row here, nothing is written and the call returns
        // false.
        if (rt::isEof()) return;
        // Loops on G_EM_USO() until it reports false, so escrever runs with the row held;
        // G_DESTRAVA after the commit releases it.
        while (G_EM_USO()) {}
        escrever();
        rt::dbCommit();
        G_DESTRAVA();
        // With a connection, ok is the database commit's answer, and a failed commit leads to the
        // rollback below.
        ok = comConexao ? SR_COMMITTRANSACTION() : true;
    });
    // Any failure rolls the transaction back and returns false: an error in the body, no row, or a
    // failed commit. SR_ENDTRANSACTION follows in every connected case, so begin and end stay
    // paired.
    if (falha || !ok) {
        ok = false;
        if (comConexao) SR_ROLLBACKTRANSACTION();
    }
    if (comConexao) SR_ENDTRANSACTION();
    return ok;
}

}  // namespace

// Builds the groups in kGrupos order; supervisor names are read at call time.
std::vector<GrupoDoExe> EXECUTAVEL__NA_DATABASE__GRUPOS() {
    std::vector<GrupoDoExe> out;
    for (const Linha& l : kGrupos) out.push_back(grupoDe(l));
    return out;
}

std::optional<GrupoDoExe> EXECUTAVEL__NA_DATABASE__GRUPO_DE_CAMPOS(std::string_view executavel) {
    // A full path is accepted: it is trimmed, cut to its base name, trimmed again and upper-cased,
    // so " c:\x\korvo003.exe " gives "KORVO003.EXE". "KORVO005" and "KORVO005.EXE" are separate
    // groups, so the extension picks which set of fields is used.
    const std::string nome = rt::UPPER(rt::ALLTRIM(baseDoCaminho(rt::ALLTRIM(executavel))));
    if (nome.empty()) return std::nullopt;
    for (const Linha& l : kGrupos) {
        GrupoDoExe g = grupoDe(l);
        // The first match in table order wins; an empty supervisor name never matches.
        if (!g.executavel.empty() && g.executavel == nome) return g;
    }
    return std::nullopt;
}

std::string cifrarValorDoExe(std::string_view texto) {
    // The plain text is trimmed and cut to kMaxTextoCifrado (27) characters, then enciphered under
    // the text of the global V_SENHA_DO_ZIP; the result is the hex of the cipher bytes followed by
    // 20 blanks.
    const std::string plano(rt::ALLTRIM(texto).substr(0, kMaxTextoCifrado));
    return SR_STRTOHEX(rt::encipher(plano, rt::nameText("V_SENHA_DO_ZIP"))) + std::string(20, ' ');
}

std::string decifrarValorDoExe(std::string_view guardado) {
    // The trailing blanks are trimmed off. Empty, odd-length or non-hex text is rejected with ""
    // before any decipher attempt, and a failed decipher also gives "", so a reader cannot tell a
    // blank value from an unreadable one.
    const std::string hex = rt::ALLTRIM(guardado);
    if (hex.empty() || hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return {};
    const auto plano = rt::decipher(SR_HEXTOSTR(hex), rt::nameText("V_SENHA_DO_ZIP"));
    return plano ? *plano : std::string();
}

// The mode is chosen by whether dataCompilacao is nil. Both modes share the same open, widen and
// write path, then close CG with the abriu flag of this call.
bool EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(std::string_view executavel, const rt::Value& dataCompilacao,
                                                  const rt::Value& horaCompilacao, const rt::Value& versao,
                                                  const rt::Value& tamanho, const rt::Value& dataPegou,
                                                  const rt::Value& horaPegou, std::string_view baixou,
                                                  std::string_view servidorAtualizado) {
    RT_ROUTINE("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE");
    const auto grupo = EXECUTAVEL__NA_DATABASE__GRUPO_DE_CAMPOS(executavel);
    if (!grupo) return false;

    rt::Date dComp, dPeg;
    std::string hComp, ver, tam, hPeg;
    if (dataCompilacao.isNil()) {
        // Only the name: the file's own stamp, as the recording of the
        // executables found on disk wants it.
        const CarimboDoExe c = ATUAL_EXE__CARIMBO_DO_ARQUIVO(rt::ALLTRIM(executavel));
        // A missing file fails before CG is opened, so nothing is written.
        if (!c.existe) return false;
        // The file's date and time fill both the build fields and the taken fields; ver stays ""
        // and is still written enciphered, which replaces any earlier version.
        dComp = dPeg = c.dataArquivo;
        hComp = hPeg = c.horaArquivo;
        tam = std::to_string(c.tamanho);
    } else {
        dComp = dataDe(dataCompilacao);
        hComp = textoDe(horaCompilacao);
        ver = textoDe(versao);
        tam = textoDe(tamanho);
        dPeg = dataDe(dataPegou);
        hPeg = textoDe(horaPegou);
    }

    bool abriu = false;
    bool ok = abrirComCampos(*grupo, abriu);
    if (ok) {
        // Read once before the write: the first character of the trimmed global, so " X12 " gives
        // "X".
        const std::string tipoEstacao = rt::LEFT(rt::ALLTRIM(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO")), 1);
        ok = gravarPrimeiraLinha([&] {
            // An empty date is written as an enciphered "", not left blank.
            gravarCifrado(grupo->dataCompilacao, dComp.empty() ? std::string() : rt::DTOS(dComp));
            gravarCifrado(grupo->horaCompilacao, hComp);
            gravarCifrado(grupo->versao, ver);
            gravarCifrado(grupo->tamanho, tam);
            rt::fieldPutByName(grupo->dataPegou, rt::Value(dPeg));
            rt::fieldPutByName(grupo->horaPegou, rt::Value(rt::PADR(hPeg, 8)));
            // servidorAtualizado "S" takes precedence over baixou and blanks both flags. Otherwise
            // baixou "B" or "A" writes the kind and a pair made of the pair's own current first
            // character plus the kind: a stored "X " with kind "Y" becomes "XY". Any other baixou
            // leaves both flags untouched.
            if (servidorAtualizado == "S") {
                rt::fieldPutByName(grupo->tipoEstacao, rt::Value(" "));
                rt::fieldPutByName(grupo->servidorEstacao, rt::Value("  "));
            } else if (baixou == "B" || baixou == "A") {
                // The old first character is read before the field is overwritten; PADR then LEFT
                // yields exactly one character, a blank when the field is empty.
                const std::string par = rt::LEFT(rt::PADR(lerTexto(grupo->servidorEstacao), 1), 1);
                rt::fieldPutByName(grupo->tipoEstacao, rt::Value(rt::PADR(tipoEstacao, 1)));
                rt::fieldPutByName(grupo->servidorEstacao, rt::Value(par + rt::PADR(tipoEstacao, 1)));
            }
        });
    }
    // The close runs whether or not the write succeeded, passing whether this call opened CG.
    A1_BD_CLOS_(kAlias, rt::Value(abriu));
    return ok;
}

// Uses the same open and write path but writes only three enciphered fields. Size, taken date and
// time, and the flags keep their stored values, although abrirComCampos still makes sure all eight
// fields exist.
bool EXECUTAVEL__NA_DATABASE__GRAVA_CARIMBO_POR_EXE(std::string_view executavel, rt::Date data, std::string_view hora,
                                                    std::string_view versao) {
    RT_ROUTINE("EXECUTAVEL__NA_DATABASE__GRAVA_CARIMBO_POR_EXE");
    const auto grupo = EXECUTAVEL__NA_DATABASE__GRUPO_DE_CAMPOS(executavel);
    if (!grupo) return false;
    bool abriu = false;
    bool ok = abrirComCampos(*grupo, abriu);
    if (ok) {
        ok = gravarPrimeiraLinha([&] {
            gravarCifrado(grupo->dataCompilacao, data.empty() ? std::string() : rt::DTOS(data));
            gravarCifrado(grupo->horaCompilacao, hora);
            gravarCifrado(grupo->versao, versao);
        });
    }
    A1_BD_CLOS_(kAlias, rt::Value(abriu));
    return ok;
}

// Never alters the table: when a field is missing the result is nullopt rather than the field
// being added.
std::optional<DadosDoExe> EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(std::string_view executavel) {
    RT_ROUTINE("EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE");
    const auto grupo = EXECUTAVEL__NA_DATABASE__GRUPO_DE_CAMPOS(executavel);
    if (!grupo) return std::nullopt;
    const bool abriu = G_BD_ABRE(kAlias);
    std::optional<DadosDoExe> out;
    {
        rt::AreaSelect sel(kAlias);
        if (sel.ok()) {
            bool temCampos = true;
            // All eight fields must be present; otherwise a table without this group's columns
            // reads as having no data.
            for (const std::string* c :
                 {&grupo->dataCompilacao, &grupo->horaCompilacao, &grupo->versao, &grupo->tamanho, &grupo->dataPegou,
                  &grupo->horaPegou, &grupo->tipoEstacao, &grupo->servidorEstacao})
                temCampos = temCampos && rt::fieldPos(*c) > 0;
            rt::dbGoTop();
            if (temCampos && !rt::isEof()) {
                DadosDoExe d;
                // The build date is deciphered as "yyyymmdd" text and turned back by STOD; an
                // unreadable value gives "" and therefore an empty date. The size goes through
                // VAL, so "" reads as 0.
                d.dataCompilacao = rt::STOD(decifrarValorDoExe(lerTexto(grupo->dataCompilacao)));
                d.horaCompilacao = decifrarValorDoExe(lerTexto(grupo->horaCompilacao));
                d.versao = decifrarValorDoExe(lerTexto(grupo->versao));
                d.tamanho = static_cast<std::int64_t>(rt::VAL(decifrarValorDoExe(lerTexto(grupo->tamanho))).num());
                const rt::Value peg = rt::fieldGetByName(grupo->dataPegou);
                // The taken date is a plain date column; any non-date value reads as an empty
                // date.
                d.dataPegou = peg.isDate() ? peg.date() : rt::Date{};
                d.horaPegou = rt::ALLTRIM(lerTexto(grupo->horaPegou));
                // The flags are returned untrimmed, so a blanked pair reads as "  ".
                d.tipoEstacao = lerTexto(grupo->tipoEstacao);
                d.servidorEstacao = lerTexto(grupo->servidorEstacao);
                out = d;
            }
        }
    }
    // Runs even when the select failed, passing whether this call opened CG.
    A1_BD_CLOS_(kAlias, rt::Value(abriu));
    return out;
}

// The file must exist and answer ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL. The answer gives build date,
// time and version; the file stamp gives size and taken date and time. The write uses the base
// name so that a path finds its group, and "N" with "S" blanks both flag fields.
bool EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE(std::string_view executavel) {
    RT_ROUTINE("EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE");
    const std::string caminho = rt::ALLTRIM(executavel);
    const CarimboDoExe arquivo = ATUAL_EXE__CARIMBO_DO_ARQUIVO(caminho);
    if (!arquivo.existe) return false;
    const auto resposta = ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL(caminho);
    if (!resposta) return false;
    return EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(
        baseDoCaminho(caminho), rt::Value(resposta->data), rt::Value(resposta->hora), rt::Value(resposta->versao),
        rt::Value::integer(arquivo.tamanho), rt::Value(arquivo.dataArquivo), rt::Value(arquivo.horaArquivo), "N", "S");
}

}  // namespace rvz
