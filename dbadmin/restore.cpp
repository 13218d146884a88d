#include "dbadmin/restore.h"

#include <fcntl.h>

#include <optional>

#include "console/messages.h"
#include "dbadmin/backup_form.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "dbadmin/restore_archive.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/regular_file.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace tx = backup_texts;
using namespace dbtools;

namespace {

// Number of tables (and views) outside the system schemas; nullopt when
// the database cannot be reached.  Asked through psql of the tools folder,
// not the driver: the driver's sessions speak LATIN1, which a database
// created here (WIN1252) does not accept.
std::optional<std::int64_t> tablesIn(const DbTarget& target, std::string_view folder) {
    const ToolOutcome run = runPgTool(target, folder, "psql",
                                      {"-w", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-c",
                                       "SELECT count(*) FROM information_schema.tables "
                                       "WHERE table_schema NOT IN ('pg_catalog', 'information_schema')"},
                                      -1, -1, silentServerStop());
    const std::string out = rt::trimBlanks(run.process.out.substr(0, run.process.out.find('\n')));
    if (!run.ok || out.empty() || out.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(out);
}

}  // namespace

bool VOLTA_DATABASE_BD(std::string_view, std::string_view database, std::string_view user, std::string_view password,
                       std::string_view host, std::string_view file, std::string_view kind, std::string_view folder,
                       std::string_view W_UM_OU_TODOS, std::string_view) {
    RT_ROUTINE("VOLTA_DATABASE_BD");
    const DbTarget target = dbTarget(kind, host, database, user, password);
    if (target.kind != "P") {
        // The PostgreSQL tools cannot restore into a MySQL database.
        G_ERRO(tx::kVoltarMysql);
        return false;
    }
    if (W_UM_OU_TODOS == "U") {
        G_ERRO(tx::kUmSoWindows);
        return false;
    }
    for (const char* tool : {"pg_restore", "psql"}) {
        if (auto missing = missingToolMessage(folder, tool)) {
            G_ERRO(*missing);
            return false;
        }
    }
    const std::string path = inCurrentFolder(rt::trimBlanks(file));
    // Opened once: the file checked here is the one the tool reads (as its
    // standard input), whatever the name comes to stand for meanwhile in a
    // folder others can write.
    rt::RegularFile backup;
    if (!rt::trimBlanks(file).empty()) backup = rt::openRegularFile(path, O_RDONLY);
    if (!backup.ok()) {
        G_ERRO(std::string(tx::kNaoAchouArquivo) + path);
        return false;
    }
    if (const std::string damage = damagedTarArchive(backup.fd.get()); !damage.empty()) {
        G_ERRO(std::string(tx::kErroVoltar) + damage);
        return false;
    }
    const std::optional<std::int64_t> tables = tablesIn(target, folder);
    if (!tables) {
        G_ERRO(tx::kErroConexao);
        return false;
    }
    if (*tables > 0) {
        G_ERRO(std::string(tx::kDatabaseComTabelas1) + rt::doubleQuoted(target.database) +
               std::string(tx::kDatabaseComTabelas2));
        return false;
    }

    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    s.clear();
    // The operator may leave a restore the server does not take on with
    // (its session then ends, and its one transaction with it).
    std::function<bool()> esc = escStop();
    s.say(1, 0, std::string(tx::kEspereEnviando) + (esc ? std::string(tx::kEscAbandonar) : std::string()));
    // One transaction: a restore that fails half-way leaves nothing behind.
    const ToolOutcome run =
        runPgTool(target, folder, "pg_restore",
                  {"-w", "--single-transaction", "--exit-on-error", "--dbname", pgDbnameConninfo(target.database)}, -1,
                  backup.fd.get(), std::move(esc));
    s.restore(saved);
    if (!run.ok) {
        G_ERRO(std::string(tx::kErroVoltar) + run.reason);
        return false;
    }
    G_ERRO(std::string(tx::kVoltou) + rt::doubleQuoted(target.database));
    return true;
}

bool VOLTAR_BACKUP(std::string_view W_UM_OU_TODOS) {
    RT_ROUTINE("VOLTAR_BACKUP");
    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    FormValues v = stationFormValues();
    v.mask = std::string(tx::kMascaraInicial);
    const FormKind form = W_UM_OU_TODOS == "U" ? FormKind::RestoreSome : FormKind::RestoreAll;
    bool done = false;
    while (true) {
        std::optional<FormValues> got = readForm(form, v);
        if (!got) break;
        v = *got;
        const DbTarget target = dbTarget(v.kind, v.host, v.database, v.user, v.password);
        if (target.kind == "P" && !missingToolMessage(v.folder, "psql") && !tablesIn(target, v.folder)) {
            G_ERRO(tx::kErroConexao);
            continue;
        }
        if (!G_CONF(tx::kConfirmaVoltar)) continue;
        G_MENS(tx::kEspereEnviando);
        done = VOLTA_DATABASE_BD("M", v.database, v.user, v.password, v.host, v.file, target.kind, v.folder,
                                 W_UM_OU_TODOS, v.mask);
        break;
    }
    s.restore(saved);
    return done;
}

}  // namespace rvz
