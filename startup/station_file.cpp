// Reading, writing and loading the station settings file.
#include "startup/station_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "runtime/cipher.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/regular_file.h"
#include "runtime/strfuncs.h"
#include "services/by_name.h"
#include "startup/globals.h"
#include "startup/station_editor.h"
#include "startup/station_facts.h"

namespace rvz {
namespace station {
namespace {

namespace fs = std::filesystem;

// The texts the operator sees.  The alert box breaks lines at ";".
const std::string kBreak = ";;";
constexpr std::string_view kMsgMissingForUpdater = "Nao Achou o Arquivo para Conectar ao Banco de Dados ";
constexpr std::string_view kMsgInconsistent1 = "Os Dados do Arquivo de Configuracao ";
constexpr std::string_view kMsgInconsistent2 = ", estao INCONSISTENTES !!! ";
constexpr std::string_view kMsgInconsistent3 = "Execute o ";
constexpr std::string_view kLaunchers[] = {"kcolinux", "raruzizu.exe", "VarivOda.EXE"};
constexpr std::string_view kMsgSetAside = "O arquivo foi guardado como ";
constexpr std::string_view kMsgNotWritten = "Nao Gravou";
// A station file another user could have written: its reason follows.
constexpr std::string_view kMsgUnusable1 = "O Arquivo de Configuracao ";
constexpr std::string_view kMsgUnusable2 = " nao pode ser usado: ";
constexpr std::string_view kMsgOtherOwner = " pertence a outro usuario";
constexpr std::string_view kMsgOthersWrite = " pode ser alterado por outros: chmod 600";
constexpr std::string_view kMsgOtherUsersLink = " e um link de outro usuario";

std::string stamp() {
    const auto now = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

// The station file holds one short record: 188 characters and 22 fields of
// a few dozen each, a few hundred bytes in all once enciphered.  A file
// many times that size is not a station file, and reading it whole could
// exhaust the memory (a link to a 4 GB file, or to /dev/zero).
constexpr long long kMaxFileBytes = 64 * 1024;

std::string kindText(unsigned mode) {
    if (S_ISFIFO(mode)) return "um pipe";
    if (S_ISDIR(mode)) return "uma pasta";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "um dispositivo";
    if (S_ISSOCK(mode)) return "um socket";
    return "um arquivo especial";
}

// The bytes of a station file, or why they were not read.
struct Bytes {
    std::string data;
    std::string refused;    // "" when read
    bool missing = false;   // nothing stands under the name
    bool regular = false;   // a regular file fit to read stands under it
    bool unusable = false;  // another user could have written it: `refused` says how
};

// The file name alone, as the messages name it.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the station file, open, is not to be trusted: it holds where the
// data goes and the password, so it must be one the running user could
// have written alone: a file of his (or root's) that neither group nor
// others may change, not reached through another user's link.  "" when
// it may be used.
std::string untrusted(const std::string& path, const rt::RegularFile& f) {
    const uid_t self = ::geteuid();
    if (f.refusal == rt::ReadRefusal::OtherUsersLink)
        return baseName(path) + std::string(kMsgOtherUsersLink) + " (" + rt::userNameOf(f.linkOwner) + ")";
    if (!f.ok()) return {};
    if (f.owner != self && f.owner != 0)
        return baseName(path) + std::string(kMsgOtherOwner) + " (" + rt::userNameOf(f.owner) + ")";
    if ((f.mode & (S_IWGRP | S_IWOTH)) != 0) return baseName(path) + std::string(kMsgOthersWrite);
    return {};
}

// Reads the file only when it is a regular file of a station file's size
// that the running user could have written alone: a pipe left under the
// name would hold the start (an unattended run waited forever without a
// word), a device never ends, and a file another user can change could
// send the folder's data, and the password, anywhere.
Bytes readAll(const std::string& path) {
    Bytes out;
    rt::RegularFile f = rt::openRegularFile(path, O_RDONLY);
    if (std::string why = untrusted(path, f); !why.empty()) {
        out.unusable = true;
        out.refused = std::move(why);
        return out;
    }
    if (!f.ok()) {
        out.missing = f.error == ENOENT;
        out.refused = f.mode != 0 && !S_ISREG(f.mode) ? "nao e um arquivo comum: e " + kindText(f.mode)
                                                      : "nao pode ser lido: " + f.reason;
        return out;
    }
    out.regular = true;
    if (f.size > kMaxFileBytes) {
        out.refused = "tem " + std::to_string(f.size) + " bytes, mais do que os " + std::to_string(kMaxFileBytes) +
                      " de um arquivo de configuracao";
        return out;
    }
    // One byte past the limit tells a file that grew meanwhile.
    std::string data(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(f.fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.refused = std::string("nao pode ser lido: ") + std::strerror(errno);
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > static_cast<std::size_t>(kMaxFileBytes)) {
        out.refused = "tem mais do que os " + std::to_string(kMaxFileBytes) + " bytes de um arquivo de configuracao";
        return out;
    }
    data.resize(got);
    out.data = std::move(data);
    return out;
}

// No database settings: how this program starts without a station file.
void loadNoDatabase() {
    rt::setName("V_KORVO_INI_TIPO_BD", std::string(1, ' '));
    rt::setName("V_KORVO_INI_USER_ROOT_BD", std::string(20, ' '));
    rt::setName("V_KORVO_INI_SENHA_ROOT_BD", std::string(20, ' '));
    rt::setName("V_KORVO_INI_DATABASE_BD", std::string(20, ' '));
    rt::setName("V_KORVO_INI_IP_BANCO_DADOS", std::string(120, ' '));
}

std::string key() {
    const std::string k = rt::nameText("V_SENHA_B_D");
    return k.empty() ? std::string("plum_vexa_trowd") : k;
}

bool dbfBuild() { return rt::nameText("V_DBF_OU_BD") == "D"; }

std::string exeKey() { return rt::UPPER(rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 8)); }

}  // namespace

std::optional<Record> decipherRecord(std::string_view raw, std::string_view k, bool dbf, bool* older) {
    if (older) *older = false;
    if (auto plain = rt::decipher(raw, k)) {
        if (auto r = parse(*plain, dbf)) return r;
    }
    const std::string legacy = rt::legacyCipher(raw, k);
    if (rt::UPPER(legacy).find("KORVO") == std::string::npos) return std::nullopt;
    auto r = parse(legacy, dbf);
    if (r && older) *older = true;
    return r;
}

ReadResult readFile(const std::string& path, std::string_view k, bool dbf) {
    ReadResult res;
    const Bytes raw = readAll(path);
    if (raw.missing) return res;
    if (raw.unusable) {
        res.status = ReadStatus::Unusable;
        res.reason = raw.refused;
        return res;
    }
    if (!raw.refused.empty()) {
        res.status = ReadStatus::Inconsistent;
        res.reason = raw.refused;
        return res;
    }
    auto r = decipherRecord(raw.data, k, dbf, &res.olderCipher);
    if (!r) {
        res.status = ReadStatus::Inconsistent;
        return res;
    }
    res.status = ReadStatus::Ok;
    res.record = std::move(*r);
    return res;
}

bool writeFile(const std::string& path, std::string_view plain, std::string_view k, std::string* error) {
    auto fail = [error](std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    };
    const std::string data = rt::encipher(plain, k);
    if (data.empty()) return fail("falha ao cifrar");
    // Under a fresh name of its own, renamed into place: whatever stands
    // under the file's name (a link planted in a shared folder included) is
    // replaced, never written through, and the owner alone may read it.
    const rt::WrittenFile written = rt::replaceFile(path, data, 0600);
    if (!written.ok()) return fail("nao gravou " + written.error);
    return true;
}

bool usable(const std::string& path) {
    const rt::RegularFile f = rt::openRegularFile(path, O_RDONLY);
    return f.ok() && untrusted(path, f).empty();
}

std::string setAside(const std::string& path) {
    const std::string base = path + ".inconsistente_" + stamp();
    std::string target = base;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) && n < 1000; ++n) target = base + "_" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) return {};
    return target;
}

void loadGlobals(const Record& r) {
    rt::setName("V_KORVO_INI_TIPO_BD", r.tipo);
    rt::setName("V_KORVO_INI_USER_ROOT_BD", r.usuario);
    rt::setName("V_KORVO_INI_SENHA_ROOT_BD", r.senha);
    rt::setName("V_KORVO_INI_DATABASE_BD", r.database);
    rt::setName("V_KORVO_INI_IP_BANCO_DADOS", r.host);
    for (std::size_t n = 1; n <= kFieldCount; ++n) {
        const std::string_view g = fieldGlobal(n);
        if (!g.empty()) rt::setName(g, r.field(n));
    }
    // A folder is used as a prefix: it must end with the separator.
    std::string dir = r.field(kDiretorio);
    std::string sep = rt::nameText("VBARRALINUX");
    if (sep.empty()) sep = "/";
    if (!dir.empty() && dir.substr(dir.size() - 1) != sep) dir += sep;
    rt::setName("V_KORVO_INI_DIRETORIO", dir);
    std::string se = r.field(kServidorOuEstacao);
    se.erase(se.find_last_not_of(' ') + 1);
    se.erase(0, se.find_first_not_of(' ') == std::string::npos ? se.size() : se.find_first_not_of(' '));
    rt::setName("V_KORVO_INI_SERVIDOR_OU_ESTACAO", se);
    rt::setName("V_KORVO_INI_ATUALIZACAOAUTOMATICAMANUAL", r.field(kAtualizacao) == "M" ? "M" : "A");
    rt::setName("V_KORVO_INI_ATUAL_RARUZIZU", r.field(kAtualRaruzizu).empty() ? "S" : r.field(kAtualRaruzizu));
    std::string pc = r.field(kNomeDoPc).substr(0, std::min<std::size_t>(80, r.field(kNomeDoPc).size()));
    pc.resize(80, ' ');
    std::string plat = r.field(kLinuxOuWindows).substr(0, 1);
    plat.resize(1, ' ');
    rt::setName("V_KORVO_INI_CODIGO_DO_PC", pc + plat);
}

}  // namespace station

bool KORVO_INI__DADOS_DO_KORVO_INI(std::string_view W_TIPO) {
    RT_ROUTINE("KORVO_INI__DADOS_DO_KORVO_INI");
    globals::declare(globals::stationSettings());
    const std::string file(kStationFileName);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        const std::string exe = station::exeKey();
        if (exe == "ROVIVEZA") {
            // This program is the tool that sets a database up: it starts
            // without database settings.
            station::loadNoDatabase();
            return true;
        }
        if (exe == "KORVOATU" || exe == "KORVO_AT") {
            by_name::alerta(std::string(station::kMsgMissingForUpdater) + rt::doubleQuoted(file));
            by_name::finalizar();
        }
        if (rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001") ||
            rt::nameIsYes("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO") ||
            rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"))
            by_name::finalizar();
        KORVO_INI__LER_CAMPOS(W_TIPO);
        by_name::finalizar();
    }
    // This program's unattended runs (first parameter "EXP" or "BKP") are
    // marked by the program entry only after the start-up; nobody watches
    // their screen, so they are marked here already: a station file that
    // cannot be read is told on stderr and in the run's log, and the run
    // ends, instead of waiting for a key that never comes.
    rt::ScreenScope modo;
    bool interactive = false;
    if (station::exeKey() == "ROVIVEZA") {
        const std::string param = rt::UPPER(rt::trimBlanks(rt::nameText("V_PARAM_RARUZIZU")));
        if (param == "EXP") modo.declare("W_EXP_DBF", "S");
        if (param == "BKP") modo.declare("W_GERAR_BKP", "S");
        interactive = param != "EXP" && param != "BKP";
    }
    // A station file another user could have written is never used.  The
    // menu of this program starts without database settings, the message
    // shown (the operator may connect through the menu); any other run
    // ends, saying why.
    const station::Bytes raw = station::readAll(file);
    if (raw.unusable) {
        by_name::alerta(std::string(station::kMsgUnusable1) + rt::doubleQuoted(kStationFileName) +
                        std::string(station::kMsgUnusable2) + raw.refused);
        if (!interactive) by_name::finalizar();
        station::loadNoDatabase();
        return true;
    }
    // The bytes checked are the bytes read; a file that could not be read
    // is read again by the reader, which tells why.
    station::Record r;
    const std::optional<std::string> bytes =
        raw.refused.empty() ? std::optional<std::string>(raw.data) : std::optional<std::string>();
    if (!KORVO_INI__CALCULA_VARIAVEIS(r, W_TIPO, bytes)) return false;
    station::loadGlobals(r);
    return true;
}

bool KORVO_INI__CALCULA_VARIAVEIS(station::Record& out, std::string_view origem,
                                  const std::optional<std::string>& cipherText, std::string_view backupName) {
    RT_ROUTINE("KORVO_INI__CALCULA_VARIAVEIS");
    const std::string file =
        origem == "A" && !backupName.empty() ? std::string(backupName) : std::string(kStationFileName);
    station::Bytes raw;
    if (cipherText) {
        raw.data = *cipherText;
        raw.regular = true;
    } else {
        raw = station::readAll(file);
    }
    if (raw.refused.empty()) {
        if (auto r = station::decipherRecord(raw.data, station::key(), station::dbfBuild())) {
            out = std::move(*r);
            return true;
        }
    }
    // Only a regular file is set aside: a pipe or a link to a device left
    // under the name holds nothing to keep, and is left as it is.
    if (origem == "A") {
        // An unreadable backup copy is set aside, never deleted.
        if (!backupName.empty() && raw.regular) station::setAside(std::string(backupName));
        return false;
    }
    const std::string aside = raw.regular ? station::setAside(std::string(kStationFileName)) : std::string();
    std::string msg = std::string(station::kMsgInconsistent1) + rt::doubleQuoted(kStationFileName) +
                      std::string(station::kMsgInconsistent2) + station::kBreak +
                      std::string(station::kMsgInconsistent3);
    bool first = true;
    for (const auto l : station::kLaunchers) {
        if (!first) msg += " ou ";
        msg += rt::doubleQuoted(l);
        first = false;
    }
    if (!raw.refused.empty()) msg += station::kBreak + rt::doubleQuoted(kStationFileName) + " " + raw.refused;
    if (!aside.empty()) msg += station::kBreak + std::string(station::kMsgSetAside) + rt::doubleQuoted(aside);
    by_name::alerta(msg);
    by_name::commitAll();
    by_name::finalizar();
}

bool KORVO_INI__KORVOINI__ESTACAO__GRAVA(const std::array<std::string, station::kFieldCount>& campos,
                                         std::string_view tipo, std::string_view usuario, std::string_view senha,
                                         std::string_view database, std::string_view host) {
    RT_ROUTINE("KORVO_INI__KORVOINI__ESTACAO__GRAVA");
    station::Record r;
    r.dbfBuild = station::dbfBuild();
    r.fields = campos;
    if (!r.dbfBuild) {
        r.tipo = tipo;
        r.usuario = usuario;
        r.senha = senha;
        r.database = database;
        r.host = host;
    }
    // What the system knows about this computer wins over what was passed.
    auto prefer = [&r](std::size_t n, const std::string& fromSystem) {
        if (!fromSystem.empty()) r.field(n) = fromSystem;
    };
    prefer(station::kNomeDoPc, station_facts::computerName());
    prefer(station::kLinuxOuWindows, station_facts::platformLetter());
    prefer(station::kIpLocal, station_facts::localAddress());
    prefer(station::kGateway, station_facts::gateway());

    std::string error;
    const auto plain = station::build(r, &error);
    if (!plain) {
        by_name::gErro(error);
        return false;
    }
    if (!station::writeFile(std::string(kStationFileName), *plain, station::key(), &error)) {
        by_name::gErro(std::string(station::kMsgNotWritten) + " - " + error);
        return false;
    }
    by_name::backupToFolders(kStationFileName, 30, 10);
    // The stations table is shared by every computer: it gets the record
    // with the password blanked out.
    by_name::updateStationRow({
        r.field(station::kCodigoEstacao),
        r.field(station::kNomeDoPc),
        "",
        r.field(station::kIpLocal),
        r.field(station::kIpFixo),
        r.field(station::kGateway),
        r.field(station::kRotaLinux),
        r.field(station::kLinuxOuWindows),
        r.field(station::kAcessoSite),
        r.field(station::kDiretorio),
        r.field(station::kServidorOuEstacao),
        station::maskPassword(*plain, r.dbfBuild),
    });
    by_name::commitAll();
    return true;
}

}  // namespace rvz
