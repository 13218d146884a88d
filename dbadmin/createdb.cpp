#include "dbadmin/createdb.h"

#include "console/messages.h"
#include "dbadmin/backup_form.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace tx = backup_texts;
using namespace dbtools;

bool CRIA__DATABASE_BD(std::string_view, std::string_view database, std::string_view user, std::string_view password,
                       std::string_view host, std::string_view, std::string_view kind, std::string_view folder) {
    RT_ROUTINE("CRIA__DATABASE_BD");
    const DbTarget target = dbTarget(kind, host, database, user, password);
    if (target.kind != "P") {
        // The PostgreSQL tool cannot create a MySQL database.
        G_ERRO(tx::kCriarMysql);
        return false;
    }
    if (auto missing = missingToolMessage(folder, "createdb")) {
        G_ERRO(*missing);
        return false;
    }

    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    s.clear();
    std::function<bool()> esc = escStop();
    s.say(1, 0, std::string(tx::kEspereCriando) + (esc ? std::string(tx::kEscAbandonar) : std::string()));
    // The database name comes after "--": a name is never read as an option.
    // No "-D pg_default": a database made from template0 lands there anyway,
    // and naming the tablespace needs a right on it that a user allowed to
    // create databases does not have.
    const ToolOutcome run = runPgTool(
        target, folder, "createdb", {"-w", "-l", "C", "-T", "template0", "-E", "WIN1252", "-e", "--", target.database},
        -1, -1, std::move(esc));
    s.restore(saved);
    if (!run.ok) {
        G_ERRO(std::string(tx::kErroCriar) + run.reason);
        return false;
    }
    G_ERRO(std::string(tx::kCriada) + rt::doubleQuoted(target.database));
    return true;
}

bool CRIAR_DATABASE() {
    RT_ROUTINE("CRIAR_DATABASE");
    rt::Screen& s = rt::screen();
    rt::ScreenRegion saved = s.saveAll();
    FormValues v;
    v.kind = rt::nameText("V_MYSQL_POSTRGRES");
    v.host = std::string(tx::kHostInicialCriar);
    v.user = rt::nameText("V_USUARIO");
    v.password = rt::nameText("V_SENHA");
    v.folder = std::string(tx::kDiretorioInicial);
    bool created = false;
    while (true) {
        std::optional<FormValues> got = readForm(FormKind::Create, v);
        if (!got) break;
        v = *got;
        if (!G_CONF(tx::kConfirmaCriar) || !G_CONF(tx::kConfirma)) continue;
        created = CRIA__DATABASE_BD("M", v.database, v.user, v.password, v.host, "", rt::trimBlanks(v.kind), v.folder);
        break;
    }
    s.restore(saved);
    return created;
}

}  // namespace rvz
