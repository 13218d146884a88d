#pragma once
// The copy of one DBF file's records into its SQL table, one transaction
// per record, listing the records the database refuses.
#include <cstdint>
#include <functional>
#include <string>

#include "dbadmin/export_report.h"

namespace rvz {

struct ExportCopyResult {
    std::int64_t copied = 0;
    std::int64_t refused = 0;
    bool sessionLost = false;  // the copy stopped: the server session was gone
};

// Copies every visible record of the source area, from its first one, into
// the destination area: a record appended, every source field put into
// the destination field of the same name.  A record the database refuses
// is rolled back and reported under the file's heading (its key value is
// `keyExpression` evaluated on the source record, or "recno()-" + its
// number without a key); the copy goes on with the next record.
// `progress` is called with the running count before each record.  When a
// record fails because the server session is gone, the copy stops there
// with a run-time error instead of listing every record left as refused.
ExportCopyResult copiarRegistros(int sourceArea, int destArea, const std::string& keyExpression, ExportReport& report,
                                 const std::function<void(std::int64_t)>& progress);

}  // namespace rvz
