#include "startup/program_routines.h"

#include "background/monitor.h"
#include "background/supervisor.h"
#include "console/form.h"
#include "console/routines.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbaccess/sql_helpers.h"
#include "dbadmin/export.h"
#include "dbadmin/import.h"
#include "dbadmin/maintenance_queue.h"
#include "dbadmin/structure.h"
#include "errors/error_report.h"
#include "errors/errorsys.h"
#include "runtime/screen_routines.h"
#include "services/alerta.h"
#include "services/alerts_silent.h"
#include "services/area_position.h"
#include "services/date_ops.h"
#include "services/lock_rows.h"
#include "services/predicates.h"
#include "services/record_lock.h"
#include "services/text_ops.h"
#include "sqldriver/sqlnames.h"
#include "sqldriver/sqlworkarea.h"
#include "startup/shutdown.h"
#include "startup/standard_routine_cleanup.h"
#include "startup/startup_sequence.h"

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
    registerSqlHelperRoutines(); registerErrorReportRoutines();
    SQLDRV_REGISTER();
    registerPlatformServiceRoutines();
    registerSqlGenRoutines();
    registerBackgroundRoutines();
    registerMonitorRoutines(); registerStandardRoutineRoutines();
}

}  // namespace rvz
