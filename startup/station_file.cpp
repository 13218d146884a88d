// Reading, writing and loading the station settings file.
#include "startup/station_file.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/cipher.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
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

std::string stamp() {
    const auto now = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

std::string readAll(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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
    bool ok = false;
    const std::string raw = readAll(path, &ok);
    if (!ok) return res;
    auto r = decipherRecord(raw, k, dbf, &res.olderCipher);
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
            rt::setName("V_KORVO_INI_TIPO_BD", std::string(1, ' '));
            rt::setName("V_KORVO_INI_USER_ROOT_BD", std::string(20, ' '));
            rt::setName("V_KORVO_INI_SENHA_ROOT_BD", std::string(20, ' '));
            rt::setName("V_KORVO_INI_DATABASE_BD", std::string(20, ' '));
            rt::setName("V_KORVO_INI_IP_BANCO_DADOS", std::string(120, ' '));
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
    station::Record r;
    if (!KORVO_INI__CALCULA_VARIAVEIS(r, W_TIPO)) return false;
    station::loadGlobals(r);
    return true;
}

bool KORVO_INI__CALCULA_VARIAVEIS(station::Record& out, std::string_view origem,
                                  const std::optional<std::string>& cipherText, std::string_view backupName) {
    RT_ROUTINE("KORVO_INI__CALCULA_VARIAVEIS");
    const std::string file =
        origem == "A" && !backupName.empty() ? std::string(backupName) : std::string(kStationFileName);
    std::string raw;
    if (cipherText) {
        raw = *cipherText;
    } else {
        bool ok = false;
        raw = station::readAll(file, &ok);
    }
    if (auto r = station::decipherRecord(raw, station::key(), station::dbfBuild())) {
        out = std::move(*r);
        return true;
    }
    if (origem == "A") {
        // An unreadable backup copy is set aside, never deleted.
        if (!backupName.empty()) station::setAside(std::string(backupName));
        return false;
    }
    const std::string aside = station::setAside(std::string(kStationFileName));
    std::string msg = std::string(station::kMsgInconsistent1) + rt::doubleQuoted(kStationFileName) +
                      std::string(station::kMsgInconsistent2) + station::kBreak +
                      std::string(station::kMsgInconsistent3);
    bool first = true;
    for (const auto l : station::kLaunchers) {
        if (!first) msg += " ou ";
        msg += rt::doubleQuoted(l);
        first = false;
    }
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
