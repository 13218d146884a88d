#include "startup/program_routines.h"

#include "background/daily_run.h"
#include "background/monitor.h"
#include "background/socket_channel.h"
#include "background/supervisor.h"
#include "background/supext_supervisor.h"
#include "console/file_refusals.h"
#include "console/routines.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/lock_rows.h"
#include "dbaccess/open_table.h"
#include "dbaccess/sql_helpers.h"
#include "dbaccess/workstation.h"
#include "dbadmin/export.h"
#include "dbadmin/import.h"
#include "dbadmin/maintenance_queue.h"
#include "dbadmin/structure.h"
#include "errors/error_report.h"
#include "errors/errorsys.h"
#include "form/form.h"
#include "runtime/screen_routines.h"
#include "services/alerta.h"
#include "services/alerts_silent.h"
#include "services/area_position.h"
#include "services/date_ops.h"
#include "services/predicates.h"
#include "services/record_lock.h"
#include "services/text_ops.h"
#include "sqldriver/driver_routines.h"
#include "sqldriver/sqlnames.h"
#include "sqldriver/sqlworkarea.h"
#include "startup/shutdown.h"
#include "startup/standard_routine_cleanup.h"
#include "startup/startup_sequence.h"
#include "update/backup_send.h"
#include "update/exe_update.h"
#include "update/executables_routines.h"
#include "update/site_routines.h"

namespace rvz {

void registerProgramRoutines() {
    // Order matters only where a later registration replaces an earlier
    // placeholder of the same name: placeholders (start-up) come first, the
    // real routines after them.
    registerStartupRoutines();
    registerErrorRoutines();
    rt::registerConsoleBuiltins();
    registerConsoleRoutines();
    registerFormRoutines();
    registerAlertaRoutines();
    registerAlertsSilentRoutines();
    registerShutdownRoutines();
    registerRecordLockRoutines();
    registerAreaPositionRoutines();
    registerTextOpsRoutines();
    registerDateOpsRoutines();
    registerLockRowsRoutines();
    registerCatalogueRoutines();
    registerOpenTableRoutines();
    registerStructureRoutines();
    registerExportRoutines();
    registerImportRoutines();
    registerDbMaintenanceRoutines();
    registerSqlHelperRoutines();
    registerErrorReportRoutines();
    SQLDRV_REGISTER();
    registerDriverRoutines();
    registerPlatformServiceRoutines();
    registerWorkstationRoutines();
    registerSqlGenRoutines();
    registerBackgroundRoutines();
    registerMonitorRoutines();
    registerStandardRoutineRoutines();
    registerSocketRoutines();
    registerSupextRoutines();
    registerDailyRoutines();
    registerExecutableRoutines();
    registerSiteRoutines();
    registerExeUpdateRoutines();
    registerBackupSendRoutines();
    // The error-report sender reaches the maker site's copy of its queue
    // through the site connection (none while the site is not configured).
    definirAcessoAoSite(abrirErrosDoSite);
    // A statement the SQL helpers caught is shown and recorded as every
    // caught error is.
    definirRelatorioDoErroSql([](const rt::Error& erro) { MOSTRA_E_GRAVA_ERRO(erro); });
    // A file refused because of what was planted under its name (a link,
    // another user's file) is told as the program's own messages are.
    installRefusedFileNotice();
}

}  // namespace rvz
