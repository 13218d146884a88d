/*
 * Registers the catalogue, open-table and structure routine sets together in one call, in that
 * order.
 */
#include "common/table_routines.h"

#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"

namespace rvz::testing {

void registerTableRoutines() {
    registerCatalogueRoutines();
    registerOpenTableRoutines();
    registerStructureRoutines();
}

}  // namespace rvz::testing
