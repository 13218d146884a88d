// The exclusive marker of a running supervisor: a small DBF file that the
// supervisor keeps open exclusively under the alias "supervisor".  Other
// processes tell that a supervisor is alive from the lock on the file: on
// Linux an open file can be erased, so "cannot be erased" is read as "a
// process holds its exclusive lock".
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using namespace supext;

constexpr std::string_view kAliasMarcador = "supervisor";

#ifdef _WIN32
constexpr const char* kNomePadrao = "cfgsupw.sys";
#else
constexpr const char* kNomePadrao = "cfgsupl.sys";
#endif

std::string arquivoMarcador() {
    const std::string named = rt::nameText("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO");
    return named.empty() ? std::string(kNomePadrao) : named;
}

bool existe(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// True when another open of the file holds its exclusive lock.
bool travadoPorOutro(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // drops the lock this probe may have taken
    return held;
}

// Two tries, as a file another process is closing may still be in use.
bool apagar(const std::string& path) {
    for (int i = 0; i < 2; ++i) {
        if (!existe(path)) return true;
        if (travadoPorOutro(path)) continue;
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return !existe(path);
}

}  // namespace

bool SUPEXT_MARCADOR_EM_USO() {
    const std::string path = arquivoMarcador();
    return existe(path) && travadoPorOutro(path);
}

bool SUPEXT_MARCADOR_CRIAR() {
    RT_ROUTINE("SUPEXT_MARCADOR_CRIAR");
    const std::string path = arquivoMarcador();
    rt::WorkAreas& areas = rt::workAreas();
    if (areas.byAlias(kAliasMarcador)) areas.close(areas.areaOfAlias(kAliasMarcador));
    if (!apagar(path)) return false;
    const rt::Value fields = rt::arr({rt::arr({"INICIO", "C", 20, 0}), rt::arr({"EXECUTAVEL", "C", 30, 0}),
                                      rt::arr({"CODIGDOPC", "C", 81, 0}), rt::arr({"CAMPO", "C", 60, 0})});
    rt::AreaSelect keep(areas.current());
    if (!rt::dbCreate(path, fields, "DBFNTX")) return false;
    // The exclusive open is the lock: a second process racing for the same
    // file fails here.
    if (!rt::dbUseArea(true, "DBFNTX", path, kAliasMarcador, false)) return false;
    if (!rt::dbAppend()) return false;
    gravar("INICIO", rt::nameText("V__BACKGROUND_EXTERNO__ATIVACAO"));
    gravar("EXECUTAVEL", rt::nameText("V_ARQUIVO_EXECUTAVEL"));
    gravar("CODIGDOPC", chaveDoPc());
    rt::dbCommit();
    return true;
}

void SUPEXT_MARCADOR_APAGAR() {
    rt::WorkAreas& areas = rt::workAreas();
    if (areas.byAlias(kAliasMarcador)) areas.close(areas.areaOfAlias(kAliasMarcador));
    std::error_code ec;
    std::filesystem::remove(arquivoMarcador(), ec);
}

}  // namespace rvz
