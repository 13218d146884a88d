/*
 * Makes a backup of the main connection without an operator. It checks the kind and the
 * connection, dumps through IMP_DATABASE_BD, then zips the backup and copies it when the run-mode
 * names ask for that. Every failing step alerts or logs once and returns through fail, so the run
 * ends with exit status 1.
 */
#include "dbadmin/backup_unattended.h"

#include <filesystem>
#include <system_error>

#include "console/messages.h"
#include "console/unattended.h"
#include "dbadmin/backup.h"
#include "dbadmin/backup_copy.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/zip.h"
#include "services/alerta.h"

namespace rvz {

namespace tx = backup_texts;
namespace fs = std::filesystem;
using namespace dbtools;

namespace {

// Each failing path can return fail(), which sets the exit status and gives the false answer in
// one step.
bool fail() {
    rt::setExitStatus(1);
    return false;
}

// Only "S" or "s" after trimming counts as yes; a blank or any other value means no.
bool isYes(const std::string& flag) { return rt::trimBlanks(flag) == "S" || rt::trimBlanks(flag) == "s"; }

// The name given on the command line, usable as a file name.
std::string nameForFiles(const std::string& name) {
    std::string n = rt::trimBlanks(name);
    for (auto& c : n)
        if (c == '/') c = '_';
    // A trailing ".zip" is dropped because it is added later: "a/b.zip" gives "a_b". The name
    // ".zip" itself, only four characters long, is kept as it is.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".zip") == 0) n.resize(n.size() - 4);
    // A blank name falls back to the default file prefix.
    return n.empty() ? "bkp_korvo" : n;
}

}  // namespace

BackupSemOperador backupSemOperadorDosParametros() {
    BackupSemOperador r;
    r.name = rt::nameText("W_NOME_DO_BKP");
    r.zip = rt::nameText("W_ZIPAR_BKP");
    r.copyTo = rt::nameText("W_COPIAR_BKP_PARA");
    r.toolsFolder = rt::nameText("W_DIRETORIO_DO_BD");
    return r;
}

bool FAZER_BACKUP_SEM_OPERADOR() { return FAZER_BACKUP_SEM_OPERADOR(backupSemOperadorDosParametros()); }

bool FAZER_BACKUP_SEM_OPERADOR(const BackupSemOperador& request) {
    RT_ROUTINE("FAZER_BACKUP_SEM_OPERADOR");
    const DbTarget target = dbTarget(rt::nameText("V_MYSQL_POSTRGRES"), rt::nameText("V_IP_LOCALHOST"),
                                     rt::nameText("V_DATABASE"), rt::nameText("V_USUARIO"), rt::nameText("V_SENHA"));
    // Each failure is told once: the alert of an unattended run is its
    // line on stderr and in the run's log.
    std::error_code ec;
    // Only a blank kind together with a missing station file gets this message; a blank kind with
    // the file present falls to the kind check below.
    if (target.kind.empty() && !fs::exists(tx::kArquivoDaEstacao, ec)) {
        // No station file, so no connection values: that is what to say,
        // with the folder it was looked for in.
        ALERTA(std::string(tx::kSemArquivoDaEstacao) + rt::doubleQuoted(fs::current_path(ec).string()) +
               std::string(tx::kSemArquivoDaEstacaoFim));
        return fail();
    }
    if (target.kind != "P" && target.kind != "M") {
        ALERTA(std::string(tx::kTipoNaoAchado1) + ";;" + std::string(tx::kTipoNaoAchado2) + ";;" +
               std::string(tx::kTipoNaoAchado3) + rt::doubleQuoted(target.kind));
        return fail();
    }
    // One attempt: nobody is there to correct the values.
    if (const auto shown = refusedConnection(target)) {
        ALERTA(std::string(tx::kErroConectarBackup) + ";;" + *shown);
        return fail();
    }

    // One stamp serves the backup, the zip and the copied name, so all three carry the same time.
    const std::string stamp = dateTimeStamp();
    const std::string file = "bkp_korvo_" + stamp + ".backup";
    // Host and port are joined again into one host text for the dump routine.
    if (!IMP_DATABASE_BD("M", target.database, target.user, target.password,
                         target.port.empty() ? target.host : target.host + ":" + target.port, file, target.kind,
                         request.toolsFolder, request.name))
        return fail();
    std::string product = inCurrentFolder(file);
    const std::string baseName = nameForFiles(request.name) + "_" + stamp;

    // After zipping, the zip becomes the product, so the copy below sends the zip instead of the
    // backup.
    if (isYes(request.zip)) {
        const std::string zip = inCurrentFolder(baseName + ".zip");
        std::string why;
        if (!rt::zipFiles(zip, {product}, &why)) {
            logUnattended(std::string(tx::kNaoCompactou) + zip + " (" + why + ")");
            return fail();
        }
        logUnattended(std::string(tx::kCompactou) + zip);
        product = zip;
    }

    const std::string copyTo = rt::trimBlanks(request.copyTo);
    // A blank value, "N" or "n" means no copy.
    if (!copyTo.empty() && copyTo != "N" && copyTo != "n") {
        const BackupCopy copy = copyBackupTo(
            product, copyTo, isYes(request.zip) ? fs::path(product).filename().string() : baseName + ".backup");
        if (!copy.ok()) {
            logUnattended(std::string(tx::kNaoCopiou) + rt::doubleQuoted(copyTo) + ": " + copy.reason);
            return fail();
        }
        logUnattended(std::string(tx::kCopiou) + copy.destination);
    }
    return true;
}

}  // namespace rvz
