#include "dbadmin/backup.h"

#include <sys/stat.h>

#include <cerrno>

#include "console/messages.h"
#include "console/unattended.h"
#include "dbadmin/backup_form.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "dbadmin/backup_unattended.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"

namespace rvz {

namespace tx = backup_texts;
using namespace dbtools;

namespace dbtools {

std::string dumpPostgres(const DbTarget& target, std::string_view folder, const std::string& path,
                         std::function<bool()> stop) {
    // pg_dump never opens a file by name: it writes its standard output into
    // a new file this program made (exclusively, readable by its owner
    // alone) beside the backup's name, renamed into place once the dump is
    // complete.  A name handed to the tool could be swapped for a link in a
    // folder others can write, and the tool would create it world-readable.
    std::string reason;
    const rt::WrittenFile written = rt::replaceFileWith(path, 0600, [&](int fd, std::string&) {
        const std::string lockWait = "--lock-wait-timeout=" + std::to_string(kEsperaPelasTabelas.count()) + "s";
        const ToolOutcome run =
            runPgTool(target, folder, "pg_dump", {"-w", lockWait, "--format", "tar"}, fd, -1, std::move(stop));
        struct stat st {};
        // Its first step locks every table for reading: a failure there is
        // a table another session holds.
        const bool emUso = !run.process.stopped && run.process.err.find("LOCK TABLE") != std::string::npos;
        if (!run.ok) reason = (emUso ? std::string(backup_texts::kTabelaEmUso) : std::string()) + run.reason;
        else if (::fstat(fd, &st) != 0 || st.st_size == 0) reason = "pg_dump nao gravou nada em " + path;
        return reason.empty() ? 0 : EIO;
    });
    if (!reason.empty()) return reason;
    return written.ok() ? std::string() : written.error;
}

}  // namespace dbtools

bool IMP_DATABASE_BD(std::string_view, std::string_view database, std::string_view user, std::string_view password,
                     std::string_view host, std::string_view file, std::string_view kind, std::string_view folder,
                     std::string_view, std::string_view) {
    RT_ROUTINE("IMP_DATABASE_BD");
    const DbTarget target = dbTarget(kind, host, database, user, password);
    if (target.kind == "M") {
        G_ERRO(tx::kMysqlLinux);
        return false;
    }
    if (target.kind != "P") return false;
    if (auto missing = missingToolMessage(folder, "pg_dump")) {
        G_ERRO(*missing);
        return false;
    }
    std::string name = rt::trimBlanks(file);
    if (name.empty()) name = backupFileName();
    const std::string path = inCurrentFolder(name);

    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    s.clear();
    // The operator may leave a backup that waits on the tables of others.
    const bool operador = !runIsUnattended();
    s.say(1, 0, std::string(tx::kEspereBackup) + (operador ? std::string(tx::kEscAbandonar) : std::string()));
    const std::string reason = dumpPostgres(target, folder, path, escStop());
    s.restore(saved);
    if (!reason.empty()) {
        G_ERRO(std::string(tx::kNaoGerou) + reason);
        return false;
    }
    G_ERRO(std::string(tx::kBackupGerado1) + rt::doubleQuoted(path) + std::string(tx::kBackupGerado2));
    return true;
}

bool BKP_DATABASE_BD(std::string_view origin, std::string_view database, std::string_view user,
                     std::string_view password, std::string_view host, std::string_view file, std::string_view kind,
                     std::string_view folder) {
    RT_ROUTINE("BKP_DATABASE_BD");
    return IMP_DATABASE_BD(origin, database, user, password, host, file, kind, folder);
}

bool FAZER_BACKUP() {
    RT_ROUTINE("FAZER_BACKUP");
    if (rt::nameIsYes("W_GERAR_BKP")) return FAZER_BACKUP_SEM_OPERADOR();

    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    FormValues v = stationFormValues();
    bool done = false;
    while (true) {
        std::optional<FormValues> got = readForm(FormKind::Backup, v);
        if (!got) break;
        v = *got;
        const DbTarget target = dbTarget(v.kind, v.host, v.database, v.user, v.password);
        if (const auto shown = refusedConnection(target)) {
            ALERTA(std::string(tx::kErroConectarBackup) + ";;" + *shown);
            continue;
        }
        if (!G_CONF(tx::kConfirmaBackup)) continue;
        G_MENS(tx::kEspereBackup);
        done = IMP_DATABASE_BD("M", v.database, v.user, v.password, v.host, v.file, target.kind, v.folder, v.file);
        break;
    }
    s.restore(saved);
    return done;
}

}  // namespace rvz
