#pragma once
// The unattended backup: roviveza BKP <name> <zip S/N> <copy-to folder> <tools folder>.
//
// It backs up the main connection's database (V_MYSQL_POSTRGRES,
// V_IP_LOCALHOST, V_DATABASE, V_USUARIO, V_SENHA) into
// "bkp_korvo_<yyyymmdd>_<hhmmss>.backup" in the current folder with the
// tools of the tools folder, then
//   - zip "S": writes "<name>_<yyyymmdd>_<hhmmss>.zip" beside it holding the
//     backup;
//   - copy-to folder other than "N": copies the zip (or the backup, as
//     "<name>_<yyyymmdd>_<hhmmss>.backup") there, atomically, through no
//     link of another user (backup_copy.h); a copy that fails says why.
// Nothing is asked; messages go to the run's log.  Any failing step makes the
// whole run fail: the answer is false and the exit status is set to 1.
#include <string>

namespace rvz {

struct BackupSemOperador {
    std::string name;          // W_NOME_DO_BKP
    std::string zip = "N";     // W_ZIPAR_BKP
    std::string copyTo = "N";  // W_COPIAR_BKP_PARA
    std::string toolsFolder;   // W_DIRETORIO_DO_BD
};

// The run-mode settings of the command line.
BackupSemOperador backupSemOperadorDosParametros();

// Runs the unattended backup with the main connection's values.
bool FAZER_BACKUP_SEM_OPERADOR(const BackupSemOperador& request);
bool FAZER_BACKUP_SEM_OPERADOR();

}  // namespace rvz
