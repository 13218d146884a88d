// The family's DBF mode of the opener: DBF files from the folder VDBF with
// one NTX index file per tag, and "NV" opened exclusively from m230.dbf.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

constexpr std::string_view kDbfDriver = "DBFNTX";
constexpr std::string_view kNvFile = "m230.dbf";
constexpr std::string_view kEsperandoNv = "Esperando destravar o Arquivo NV";
constexpr std::string_view kEsperando = "Esperando destravar ";

bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folder(std::string dir) {
    dir = rt::ALLTRIM(dir);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string withDbfExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".dbf";
    return name;
}

enum class Try { Opened, InUse, Failed };

// One attempt to open the table; a sharing conflict is not an error here
// (the caller waits and tries again), any other fault goes to the error
// handler as usual.
Try tryOpen(const std::string& path, const std::string& alias, bool exclusive, int area) {
    rt::OpenInfo info;
    info.name = path;
    info.alias = alias;
    info.shared = !exclusive;
    info.driver = std::string(kDbfDriver);
    info.area = area > 0 ? area : rt::workAreas().freeArea();
    bool opened = false;
    std::optional<rt::Error> err = rt::protect([&] { opened = rt::workAreas().use(info); });
    if (opened) return Try::Opened;
    if (err && err->genCode == rt::gencode::Open && err->osCode == EWOULDBLOCK) return Try::InUse;
    if (err) rt::raise(*err);
    return rt::workAreas().netErr() ? Try::InUse : Try::Failed;
}

// Opens the table, waiting while another process keeps it when exclusive
// use is asked; true when it is open and current.
bool openWaiting(const std::string& path, const std::string& alias, bool exclusive, int area,
                 std::string_view message) {
    if (!exclusive) return tryOpen(path, alias, false, area) == Try::Opened;
    Try result = Try::Failed;
    const bool done = esperarAteConseguir(
        [&] {
            result = tryOpen(path, alias, true, area);
            return result != Try::InUse;
        },
        message, alias);
    return done && result == Try::Opened;
}

}  // namespace

bool CRIAR_INDICES_NTX(const NtxAbertura& req) {
    RT_ROUTINE("CRIAR_INDICES_NTX");
    const std::string dir = req.dir.empty() ? folder(rt::nameText("VDBF")) : folder(req.dir);
    const std::string path = dir + withDbfExtension(rt::ALLTRIM(req.arq));
    const std::string alias = rt::UPPER(rt::ALLTRIM(req.alias));
    if (!isFile(path)) {
        FIM(path);
        return false;
    }
    if (!openWaiting(path, alias, req.exclusive, req.area, std::string(kEsperando) + alias)) return false;
    rt::WorkArea* w = rt::workAreas().byAlias(alias);
    if (!w) return false;
    rt::AreaSelect here(rt::workAreas().areaOfAlias(alias));
    const std::string indexDir = req.indexDir.empty() ? folderOf(path) : folder(req.indexDir);
    const std::size_t n = std::min({req.tags.size(), req.keys.size(), kMaxNtxPerTable});
    std::vector<std::string> files;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string file = indexDir + rt::ALLTRIM(req.tags[i]) + ".ntx";
        files.push_back(file);
        if (!req.rebuild && isFile(file)) continue;
        if (req.messages) M_ABREAR(2);
        w->orderListClear();
        rt::dbGoTop();
        w->orderCondition(rt::OrderCondition{});
        rt::OrderCreateInfo order;
        order.bag = file;
        order.tag = rt::ALLTRIM(req.tags[i]);
        order.keyText = req.keys[i];
        if (!w->orderCreate(order)) return true;  // the table is open; the fault went to the handler
    }
    w->orderListClear();
    for (const std::string& file : files)
        if (!w->orderListAdd(file)) break;
    rt::dbGoTop();
    return true;
}

bool abrirNvDbf() {
    RT_ROUTINE("G_NOVO_ABRE");
    const std::string path = folder(rt::nameText("VDBF")) + std::string(kNvFile);
    if (!isFile(path)) {
        FIM(path);
        return false;
    }
    return openWaiting(path, "NV", true, 0, kEsperandoNv);
}

}  // namespace rvz
