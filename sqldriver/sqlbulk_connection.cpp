// What a connection offers the bulk load where its driver has nothing of
// its own: no copy interface, and concurrent statements run one after
// another on the connection itself.
#include "sqldriver/sqlconnection.h"

namespace rvz {

bool SR_CONNECTION::CopyBegin(std::string_view) {
    cSQLError = "the driver has no copy interface";
    return false;
}

bool SR_CONNECTION::CopyData(std::string_view, bool) { return false; }

int SR_CONNECTION::CopyEnd() {
    nRetCode = sqlrc::Error;
    return nRetCode;
}

std::vector<std::unique_ptr<CopyLane>> SR_CONNECTION::OpenCopyLanes(int) { return {}; }

bool SR_CONNECTION::ExecuteConcurrently(const std::vector<std::string>& statements, int, std::string& error,
                                        bool& lost) {
    bool ok = true;
    lost = false;
    for (const std::string& sql : statements) {
        const int rc = Exec(sql, false);
        if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) {
            if (ok) error = cSQLError;
            ok = false;
            if (sessionLost()) {
                lost = true;
                break;
            }
            RollBack();
            continue;
        }
        Commit();
    }
    return ok;
}

}  // namespace rvz
