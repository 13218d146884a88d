#include "sqldriver/refusal_codes.h"

#include <algorithm>
#include <array>

namespace rvz {

RefusalKind pgsRefusalKind(std::string_view sqlState) {
    if (sqlState.size() != 5) return RefusalKind::None;
    const std::string_view cls = sqlState.substr(0, 2);
    // Data exceptions (a number out of range, a text too long or in no
    // valid form, a date that does not exist) and integrity constraints
    // (a duplicate key, a null, a check, a foreign key).
    if (cls == "22" || cls == "23") return RefusalKind::Row;
    // An index entry larger than the index takes: the row's key value.
    if (sqlState == "54000") return RefusalKind::Row;
    // What a trigger raises when it refuses the row.
    if (sqlState == "P0001") return RefusalKind::Row;
    // A serialization failure or a deadlock, a lock not granted in time, a
    // statement cancelled (its time-out, or by hand): it may pass again.
    if (cls == "40" || sqlState == "55P03" || sqlState == "57014") return RefusalKind::Busy;
    return RefusalKind::Statement;
}

RefusalKind mysRefusalKind(unsigned errorNumber) {
    if (errorNumber == 0) return RefusalKind::None;
    static constexpr std::array<unsigned, 26> kRow = {
        1022,  // ER_DUP_KEY
        1048,  // ER_BAD_NULL_ERROR
        1062,  // ER_DUP_ENTRY
        1153,  // ER_NET_PACKET_TOO_LARGE: the row's statement, longer than the server takes (never sent)
        1169,  // ER_DUP_UNIQUE
        1216,  // ER_NO_REFERENCED_ROW
        1217,  // ER_ROW_IS_REFERENCED
        1263,  // ER_WARN_NULL_TO_NOTNULL
        1264,  // ER_WARN_DATA_OUT_OF_RANGE
        1265,  // WARN_DATA_TRUNCATED
        1292,  // ER_TRUNCATED_WRONG_VALUE
        1300,  // ER_INVALID_CHARACTER_STRING
        1366,  // ER_TRUNCATED_WRONG_VALUE_FOR_FIELD
        1367,  // ER_ILLEGAL_VALUE_FOR_TYPE
        1406,  // ER_DATA_TOO_LONG
        1411,  // ER_WRONG_VALUE_FOR_TYPE
        1441,  // ER_DATETIME_FUNCTION_OVERFLOW
        1451,  // ER_ROW_IS_REFERENCED_2
        1452,  // ER_NO_REFERENCED_ROW_2
        1557,  // ER_FOREIGN_DUPLICATE_KEY
        1586,  // ER_DUP_ENTRY_WITH_KEY_NAME
        1644,  // ER_SIGNAL_EXCEPTION: what a trigger signals when it refuses the row
        1690,  // ER_DATA_OUT_OF_RANGE
        1859,  // ER_DUP_UNKNOWN_IN_INDEX
        3819,  // ER_CHECK_CONSTRAINT_VIOLATED (MySQL)
        4025,  // ER_CONSTRAINT_FAILED: a check (MariaDB)
    };
    static constexpr std::array<unsigned, 4> kBusy = {
        1205,  // ER_LOCK_WAIT_TIMEOUT
        1213,  // ER_LOCK_DEADLOCK
        1317,  // ER_QUERY_INTERRUPTED (KILL QUERY)
        1969,  // ER_STATEMENT_TIMEOUT (MariaDB's max_statement_time)
    };
    auto in = [errorNumber](const auto& list) {
        return std::find(list.begin(), list.end(), errorNumber) != list.end();
    };
    if (in(kRow)) return RefusalKind::Row;
    if (in(kBusy)) return RefusalKind::Busy;
    return RefusalKind::Statement;
}

bool refusalSaysNoSuchTable(const Refusal& r) {
    return r.code == "42P01" || r.code == "3F000" || r.code == "1146" || r.code == "1049";
}

}  // namespace rvz
