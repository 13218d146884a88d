// The older update's records, its site control file, the update of one
// program from the site and the whole run (see exe_update_older.h).
#include "update/exe_update_older.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/append_once.h"
#include "services/date_ops.h"
#include "services/files.h"
#include "services/record_lock.h"
#include "update/exe_record.h"
#include "update/exe_update_compare.h"
#include "update/exe_update_names.h"
#include "update/exe_update_stamp.h"
#include "update/ftp_site.h"
#include "update/site_files.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;
namespace tx = older_texts;

// The programs whose stamps the older writer records.
constexpr std::string_view kGravaveis[] = {"VARIVODA.EXE", "RARUZIZU.EXE", "KORVO003.EXE", "KORVO001.EXE",
                                           "KORVO005",     "KORVO005.EXE", "KCOLINUX"};
// The CG1 field holding the last check. It is written as DTOS date (8 characters), then TIME (8),
// then 20 blanks, and read back by podeConferirAgora.
constexpr std::string_view kCampoUltimaConferencia = "C238728";
// On the same day, a check is allowed only when more than this many minutes have passed. Exactly
// 360 is not enough.
constexpr double kMinutosEntreConferencias = 360;

std::string aspas(std::string_view t) { return "\"" + std::string(t) + "\""; }

// Failures are reported only when the standard-routine runner flag is not set. Callers return
// false either way.
void avisar(const std::string& texto) {
    if (!rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005")) G_ERRO(texto);
}

// If current_path fails it gives an empty path, and the result is then just the name.
std::string naPastaDoPrograma(std::string_view nome) {
    std::error_code ec;
    return (fs::current_path(ec) / std::string(nome)).string();
}

// Removes every underscore to form the control-file key: "KORVO005_BD.EXE" becomes
// "KORVO005BD.EXE".
std::string semSublinhado(std::string s) {
    std::erase(s, '_');
    return s;
}

// Only a trimmed "D" means a DBF build. Any other value is treated as the database build, which is
// passed on as "B".
bool tipoDeBuildDbf() { return rt::ALLTRIM(rt::nameText("V_DBF_OU_BD")) == "D"; }

// The site's copy is newer than the recorded one: its version above the
// recorded (either above 0), or else the recorded date and time earlier.
bool siteMaisNovo(const ConferenciaAntiga& c) {
    // Versions are read as numbers, so "1.10" reads as 1.1 and is below "1.2". Empty text reads as
    // 0.
    const double vSite = rt::VAL(rt::ALLTRIM(c.versaoSite)).num(),
                 vGravada = rt::VAL(rt::ALLTRIM(c.versaoGravada)).num();
    // A site version below the recorded one does not end the test here; the dates still decide.
    if ((vSite > 0 || vGravada > 0) && vSite > vGravada) return true;
    if (c.dataSite.empty()) return false;
    // A site date with no recorded date counts as newer. With no site date, nothing is ever newer.
    if (c.dataGravada.empty()) return true;
    // Both times are padded to 8 characters. The result must be a number above 0, taken from the
    // recorded moment to the site's. Any other result means not newer.
    const rt::Value minutos = G_CALC_HORA_TEMPO("M", "N", rt::Value(c.dataGravada), rt::PADR(c.horaGravada, 8),
                                                rt::Value(c.dataSite), rt::PADR(c.horaSite, 8));
    return minutos.isNumber() && minutos.num() > 0;
}

// The first CG1 row's field, and writing it under the row's lock.
std::string lerCg1(std::string_view campo) {
    // The flag returned by the open is handed to the close on the way out, so the two are paired.
    const bool abriu = G_BD_ABRE("CG1");
    std::string valor;
    {
        // The area selection is scoped so it ends before the table is closed.
        rt::AreaSelect sel("CG1");
        if (sel.ok() && rt::fieldPos(campo) > 0) {
            rt::dbGoTop();
            // An empty table, a missing field or a value that is not a string all give "".
            const rt::Value v = rt::isEof() ? rt::Value() : rt::fieldGetByName(campo);
            valor = v.isString() ? v.str() : std::string();
        }
    }
    A1_BD_CLOS_("CG1", rt::Value(abriu));
    return valor;
}

bool gravarCg1(std::string_view campo, const std::string& valor) {
    const bool abriu = G_BD_ABRE("CG1");
    bool ok = false;
    {
        rt::AreaSelect sel("CG1");
        // Only the first row is ever written. The first step succeeds only when the table has a
        // row, and the second step is empty. The write goes ahead only when
        // appendOnceUnderTableLock reports success.
        if (sel.ok() && rt::fieldPos(campo) > 0 &&
            appendOnceUnderTableLock(
                [] {
                    rt::dbGoTop();
                    return !rt::isEof();
                },
                [] {})) {
            // Spins until G_EM_USO returns false, then writes, commits and calls G_DESTRAVA.
            while (G_EM_USO()) {}
            rt::fieldPutByName(campo, rt::Value(valor));
            rt::dbCommit();
            G_DESTRAVA();
            ok = true;
        }
    }
    // The close gets the flag from the open, as in lerCg1.
    A1_BD_CLOS_("CG1", rt::Value(abriu));
    return ok;
}

// The recorded check is missing, from an earlier day or older than 360
// minutes.
bool podeConferirAgora() {
    const std::string gravado = rt::ALLTRIM(lerCg1(kCampoUltimaConferencia));
    // The first eight characters are read as yyyymmdd. An empty or unreadable stamp allows a
    // check.
    const rt::Date data = rt::STOD(gravado.substr(0, std::min<std::size_t>(8, gravado.size())));
    if (data.empty()) return true;
    const rt::Date hoje = rt::DATE();
    if (data < hoje) return true;
    // The time is used only when all 16 stamp characters are there. Otherwise midnight is assumed,
    // so a date-only stamp from today allows a check once more than 360 minutes have passed since
    // midnight.
    const std::string hora = gravado.size() >= 16 ? gravado.substr(8, 8) : std::string("00:00:00");
    const rt::Value minutos = G_CALC_HORA_TEMPO("M", "N", rt::Value(data), hora, rt::Value(hoje), rt::TIME());
    // Example: a stamp at 08:00:00 with the time now 14:00:00 gives 360, which is not above the
    // limit, so there is no check. At 14:01:00 it gives 361 and the check is allowed. A result
    // that is not a number also allows it.
    return !minutos.isNumber() || minutos.num() > kMinutosEntreConferencias;
}

}  // namespace

bool ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO(std::string_view exe, rt::Date data, std::string_view hora,
                                                             std::string_view versao) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO");
    const std::string nome = rt::UPPER(rt::ALLTRIM(exe));
    bool conhecido = false;
    // The name must equal an entry exactly, after upper-casing. The stamp writer is reached only
    // for these names; "KORVO002" returns false and writes nothing.
    for (std::string_view n : kGravaveis) conhecido = conhecido || nome == n;
    return conhecido &&
           EXECUTAVEL__NA_DATABASE__GRAVA_CARIMBO_POR_EXE(nome, data, rt::ALLTRIM(hora), rt::ALLTRIM(versao));
}

std::array<CarimboAntigo, 5> ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS(
    const std::array<std::string, 5>& nomes) {
    std::array<CarimboAntigo, 5> out;
    // Slot i of the output always answers name i. Blank names and names with no record keep the
    // default stamp, with achou false and size 0.
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        if (rt::ALLTRIM(nomes[i]).empty()) continue;
        const auto d = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(nomes[i]);
        if (!d) continue;
        out[i] = {true, d->dataCompilacao, d->horaCompilacao, d->versao, d->tamanho};
    }
    return out;
}

std::array<CarimboAntigo, 5> lerControleAntigo(std::string_view texto, const std::array<std::string, 5>& nomes) {
    std::array<CarimboAntigo, 5> out;
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        // Example: "korvo005_bd.exe" is searched as "KORVO005BD.EXE=". The text after it holds the
        // date at 0..7, the time at 9..16 and the size at 18..29, and the characters at 8 and 17
        // are skipped. Only the first match is used.
        const std::string chave = semSublinhado(rt::UPPER(rt::ALLTRIM(nomes[i])));
        if (chave.empty()) continue;
        const std::size_t p = texto.find(chave + "=");
        if (p == std::string_view::npos) continue;
        const std::string resto(texto.substr(p + chave.size() + 1));
        auto parte = [&](std::size_t de, std::size_t n) {
            return resto.size() > de ? resto.substr(de, n) : std::string();
        };
        CarimboAntigo& c = out[i];
        c.data = rt::STOD(parte(0, 8));
        c.hora = parte(9, 8);
        c.tamanho = static_cast<std::int64_t>(rt::VAL(parte(18, 12)).num());
        // Found depends only on the date reading. A stamp may be found with no time or size.
        c.achou = !c.data.empty();
    }
    return out;
}

bool ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(const std::array<std::string, 5>& nomes,
                                                                std::array<CarimboAntigo, 5>& noSite) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE");
    // Cleared first, so a failed download leaves every slot not found.
    noSite = {};
    const auto texto = baixarArquivoDeControle(tx::kArquivoDeControle);
    if (!texto) return false;
    noSite = lerControleAntigo(*texto, nomes);
    return true;
}

bool ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(const ConferenciaAntiga& c) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ");
    // A site copy that is not newer ends the check before anything is downloaded.
    if (!siteMaisNovo(c)) return false;
    NomesEscondidos nomes;
    if (!ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO(c.exe, tipoDeBuildDbf() ? "D" : "B", nomes)) return false;
    // A site name passed in by the caller takes the place of the hidden one.
    const std::string nomeSite = c.nomeSite.empty() ? nomes.nomeSite : c.nomeSite;
    if (nomeSite.empty()) return false;
    // This suffix, naming the program, ends every failure message below.
    const std::string fim = std::string(site_texts::kNaoBaixouEAtualizou) + aspas(c.exe);

    FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(nomeSite, "S");
    const std::string baixado = naPastaDoPrograma(nomeSite);
    // Success is judged by the downloaded file being in the program folder, not by what the
    // download call returns.
    if (!fileExists(baixado)) {
        avisar(std::string(site_texts::kNaoAchouNaPasta) + aspas(nomeSite) + fim);
        return false;
    }
    const std::string novo = naPastaDoPrograma(nomes.novoLocal);
    // An old twin is deleted first. If that fails, the downloaded file is removed too, so nothing
    // is left in the folder.
    if (fileExists(novo) && !eraseFile(novo)) {
        avisar(std::string(tx::kNaoApagouOuRenomeou) + aspas(nomes.novoLocal) + fim);
        eraseFile(baixado);
        return false;
    }
    if (!ARQUIVOS__RENOMEAR(baixado, novo)) {
        avisar(std::string(site_texts::kErroAoRenomear) + aspas(nomeSite) + std::string(site_texts::kPara) +
               aspas(nomes.novoLocal) + fim);
        return false;
    }
    // The stamp is read from the twin before it is moved. Its size, date and time go into the
    // record.
    const CarimboDoExe arquivo = ATUAL_EXE__CARIMBO_DO_ARQUIVO(novo);

    // A station hands the new copy on to the server share.
    if (!ATUAL_EXE__ESTACAO_E_O_SERVIDOR() && ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR() == "S") {
        // The twin is copied to the server twin first. Only when that copy succeeds does the
        // server twin go over the server file.
        LocaisDoExe l;
        // Best effort: a copy that fails leaves the server's file as it was.
        if (ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO(c.exe, l) && !l.servidor.empty() &&
            ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(novo, l.novoServidor))
            (void)ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(l.novoServidor, l.servidor);
    }
    // The running program is left to the start-time check.
    const std::string local = naPastaDoPrograma(rt::LOWER(rt::ALLTRIM(c.exe)));
    // For the running program the rename is skipped and the twin stays under its twin name.
    if (!ATUAL_EXE__E_O_PROPRIO_PROGRAMA(local) && !ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(novo, local)) {
        avisar(std::string(tx::kNaoApagouOuRenomeou) + aspas(nomes.novoLocal) + fim);
        return false;
    }
    // A record left behind only makes the next check update again.
    (void)EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(c.exe, rt::Value(c.dataSite), rt::Value(c.horaSite),
                                                       rt::Value(c.versaoSite), rt::Value::integer(arquivo.tamanho),
                                                       rt::Value(arquivo.dataArquivo), rt::Value(arquivo.horaArquivo),
                                                       "B", ATUAL_EXE__ESTACAO_E_O_SERVIDOR() ? "S" : "N");
    // True even if the record could not be written.
    return true;
}

bool ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO(std::string_view qual, std::string& podeConferir) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO");
    // "N" is set first, so every early return reports that no check was made.
    podeConferir = "N";
    // The older run belongs to the desktop system's build.
    if (ATUAL_EXE__NO_LINUX()) return false;
    const std::string q = rt::UPPER(rt::ALLTRIM(qual));
    // "1".."5" pick one slot, numbered from 1; "T" picks all. Anything else, such as "6", "12" or
    // "", returns false.
    const int um = q.size() == 1 && q[0] >= '1' && q[0] <= '5' ? q[0] - '0' : 0;
    if (q != "T" && um == 0) return false;
    // A check that is too recent returns false and records nothing.
    if (!podeConferirAgora()) return false;
    podeConferir = "S";

    const NomesNoSiteAntigo nomes = ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE();
    const auto gravados = ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS(nomes.locais);
    std::array<CarimboAntigo, 5> noSite;
    if (ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(nomes.site, noSite)) {
        for (std::size_t i = 0; i < nomes.locais.size(); ++i) {
            // With "3", only slot 2 is checked. Slots missing from the control file are skipped.
            if ((um != 0 && static_cast<std::size_t>(um - 1) != i) || !noSite[i].achou) continue;
            ConferenciaAntiga c;
            c.exe = nomes.locais[i];
            c.versaoGravada = gravados[i].versao;
            c.dataGravada = gravados[i].data;
            c.horaGravada = gravados[i].hora;
            c.versaoSite = noSite[i].versao;
            c.dataSite = noSite[i].data;
            c.horaSite = noSite[i].hora;
            // Each program's result is ignored; its failures are reported inside the call.
            ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(c);
        }
    }
    // The stamp is written even when the control file did not come down, so the next try waits as
    // well. It is 36 characters, of which podeConferirAgora reads the first 16.
    gravarCg1(kCampoUltimaConferencia, rt::DTOS(rt::DATE()) + rt::TIME() + std::string(20, ' '));
    return true;
}

void registerExeUpdateOlderRoutines() {
    using A = std::span<rt::Value>;
    // An argument that is missing or not a string reads as "".
    auto txt = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    // An argument that is missing or not a number gives the default d.
    auto num = [](A a, std::size_t i, std::int64_t d) { return i < a.size() && a[i].isNumber() ? a[i].toInt() : d; };
    auto data = [](A a, std::size_t i) {
        if (i >= a.size()) return rt::Date{};
        // A date comes from a date argument, or from text read with STOD. Anything else gives an
        // empty date.
        return a[i].isDate() ? a[i].date() : a[i].isString() ? rt::STOD(rt::ALLTRIM(a[i].str())) : rt::Date{};
    };
    auto put = [](A a, std::size_t i, rt::Value v) {
        // Writes back to an argument passed by reference. Indexes beyond the arguments given are
        // ignored, so a shorter call simply gets fewer outputs.
        if (i < a.size()) a[i] = std::move(v);
    };
    rt::registerRoutine("ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE", [=](A a) {
        const NomesNoSiteAntigo n = ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE();
        // Arguments 0..4 receive the local names and 5..9 the site names.
        for (std::size_t i = 0; i < 5; ++i) {
            put(a, i, rt::Value(n.locais[i]));
            put(a, i + 5, rt::Value(n.site[i]));
        }
        return rt::Value();
    });
    // (exe, build kind, site name @, field @, site twin @, local twin @, ".old" @)
    rt::registerRoutine("ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO", [=](A a) {
        NomesEscondidos n;
        const bool ok = ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO(txt(a, 0), txt(a, 1), n);
        // The output arguments are written only on success.
        if (ok) {
            put(a, 2, rt::Value(n.nomeSite));
            put(a, 3, rt::Value(n.campo));
            put(a, 4, rt::Value(n.novoSite));
            put(a, 5, rt::Value(n.novoLocal));
            put(a, 6, rt::Value(n.old));
        }
        return rt::Value(ok);
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__ARQUIVOS_GERA_NOME_PARA_ARQ_OLD",
                        [](A) { return rt::Value(ATUAL_EXE__ANTIGO__ARQUIVOS_GERA_NOME_PARA_ARQ_OLD()); });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO", [=](A a) {
        // A missing size passes -1, so the source's size is expected.
        return rt::Value(ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(txt(a, 0), txt(a, 1), num(a, 2, -1)));
    });
    // (new file, target, ".old" name, ".old" exists, target exists): the
    // flags are looked at on disk instead.
    rt::registerRoutine("ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO", [=](A a) {
        // The ".old" name is trimmed. Empty means a free name is chosen.
        return rt::Value(ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(txt(a, 0), txt(a, 1), rt::ALLTRIM(txt(a, 2))));
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO", [=](A a) {
        return rt::Value(
            ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO(txt(a, 0), data(a, 1), txt(a, 2), txt(a, 3)));
    });
    // (name, date @, time @, version @) five times.
    rt::registerRoutine("ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS", [=](A a) {
        std::array<std::string, 5> nomes;
        // The names sit at 0, 4, 8, 12 and 16, and each name's outputs follow at +1, +2 and +3.
        for (std::size_t i = 0; i < 5; ++i) nomes[i] = txt(a, i * 4);
        const auto d = ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS(nomes);
        for (std::size_t i = 0; i < 5; ++i) {
            put(a, i * 4 + 1, rt::Value(d[i].data));
            put(a, i * 4 + 2, rt::Value(d[i].hora));
            put(a, i * 4 + 3, rt::Value(d[i].versao));
        }
        return rt::Value();
    });
    // (name, size @, date @, time @) five times.
    rt::registerRoutine("ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE", [=](A a) {
        std::array<std::string, 5> nomes;
        for (std::size_t i = 0; i < 5; ++i) nomes[i] = txt(a, i * 4);
        std::array<CarimboAntigo, 5> s;
        const bool ok = ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(nomes, s);
        for (std::size_t i = 0; i < 5; ++i) {
            // These are written even when the download failed, and then carry the cleared
            // defaults.
            put(a, i * 4 + 1, rt::Value::integer(s[i].tamanho));
            put(a, i * 4 + 2, rt::Value(s[i].data));
            put(a, i * 4 + 3, rt::Value(s[i].hora));
        }
        return rt::Value(ok);
    });
    // (exe, recorded version, date, time, site name, site version, date,
    // time, ask flag, two size flags): the flags are carried, unused.
    rt::registerRoutine("ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ", [=](A a) {
        ConferenciaAntiga c;
        c.exe = txt(a, 0);
        c.versaoGravada = txt(a, 1);
        c.dataGravada = data(a, 2);
        c.horaGravada = txt(a, 3);
        // The site name is trimmed; blank lets the hidden name be used.
        c.nomeSite = rt::ALLTRIM(txt(a, 4));
        c.versaoSite = txt(a, 5);
        c.dataSite = data(a, 6);
        c.horaSite = txt(a, 7);
        return rt::Value(ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(c));
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE", [=](A a) {
        return rt::Value(ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE(txt(a, 0), txt(a, 1), txt(a, 2), txt(a, 3)));
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR",
                        [](A) { return rt::Value(ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR()); });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR", [=](A a) {
        return rt::Value(ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR(txt(a, 0), txt(a, 1)));
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO", [=](A a) {
        LocaisDoExe l;
        const bool ok = ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO(txt(a, 0), l);
        // The four places are written back only when the program is one of the known ones.
        if (ok) {
            put(a, 1, rt::Value(l.estacao));
            put(a, 2, rt::Value(l.novoEstacao));
            put(a, 3, rt::Value(l.servidor));
            put(a, 4, rt::Value(l.novoServidor));
        }
        return rt::Value(ok);
    });
    rt::registerRoutine("ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO", [=](A a) {
        std::string pode;
        const bool ok = ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO(txt(a, 0), pode);
        // The flag is written back on every path, "N" unless a check was made.
        put(a, 1, rt::Value(pode));
        return rt::Value(ok);
    });
}

}  // namespace rvz
