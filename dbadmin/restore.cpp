#include "dbadmin/restore.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "console/messages.h"
#include "dbadmin/backup_form.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

namespace tx = backup_texts;
using namespace dbtools;

namespace {

// Number of tables (and views) outside the system schemas; nullopt when
// the database cannot be reached.
std::optional<std::int64_t> tablesIn(const DbTarget& target) {
    const int h = openCheckConnection(target);
    if (h == 0) return std::nullopt;
    std::optional<std::int64_t> count;
    if (SR_CONNECTION* c = SR_GETCNN(h)) {
        rt::Value rows;
        const int rc = c->Exec(
            "SELECT count(*) FROM information_schema.tables "
            "WHERE table_schema NOT IN ('pg_catalog', 'information_schema')",
            false, true, &rows);
        if (rc == sqlrc::Success && rows.isArray() && rows.size() > 0) {
            const rt::Value& cell = rows.at(0).at(0);
            if (cell.isNumber()) count = cell.toInt();
            else if (cell.isString()) count = std::stoll("0" + trimmed(cell.str()));
        }
    }
    closeCheckConnection(h);
    return count;
}

}  // namespace

bool VOLTA_DATABASE_BD(std::string_view, std::string_view database, std::string_view user,
                       std::string_view password, std::string_view host, std::string_view file,
                       std::string_view kind, std::string_view folder, std::string_view W_UM_OU_TODOS,
                       std::string_view) {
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
    if (auto missing = missingToolMessage(folder, "pg_restore")) {
        G_ERRO(*missing);
        return false;
    }
    const std::string path = inCurrentFolder(trimmed(file));
    std::error_code ec;
    if (trimmed(file).empty() || !std::filesystem::is_regular_file(path, ec)) {
        G_ERRO(std::string(tx::kNaoAchouArquivo) + path);
        return false;
    }
    const std::optional<std::int64_t> tables = tablesIn(target);
    if (!tables) {
        G_ERRO(tx::kErroConexao);
        return false;
    }
    if (*tables > 0) {
        G_ERRO(std::string(tx::kDatabaseComTabelas1) + inQuotes(target.database) +
               std::string(tx::kDatabaseComTabelas2));
        return false;
    }

    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    s.clear();
    s.say(1, 0, tx::kEspereEnviando);
    // One transaction: a restore that fails half-way leaves nothing behind.
    const ToolOutcome run = runPgTool(target, folder, "pg_restore",
                                      {"-w", "--single-transaction", "--exit-on-error", "--dbname",
                                       pgDbnameConninfo(target.database), path});
    s.restore(saved);
    if (!run.ok) {
        G_ERRO(std::string(tx::kErroVoltar) + run.reason);
        return false;
    }
    G_ERRO(std::string(tx::kVoltou) + inQuotes(target.database));
    return true;
}

bool VOLTAR_BACKUP(std::string_view W_UM_OU_TODOS) {
    RT_ROUTINE("VOLTAR_BACKUP");
    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    FormValues v;
    v.kind = rt::nameText("V_MYSQL_POSTRGRES");
    v.host = rt::nameText("V_IP_LOCALHOST");
    v.database = rt::nameText("V_DATABASE");
    v.user = rt::nameText("V_USUARIO");
    v.password = rt::nameText("V_SENHA");
    v.file = backupFileName();
    v.folder = std::string(tx::kDiretorioInicial);
    v.mask = std::string(tx::kMascaraInicial);
    const FormKind form = W_UM_OU_TODOS == "U" ? FormKind::RestoreSome : FormKind::RestoreAll;
    bool done = false;
    while (true) {
        std::optional<FormValues> got = readForm(form, v);
        if (!got) break;
        v = *got;
        const DbTarget target = dbTarget(v.kind, v.host, v.database, v.user, v.password);
        const int check = openCheckConnection(target);
        if (check == 0) {
            G_ERRO(tx::kErroConexao);
            continue;
        }
        closeCheckConnection(check);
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
