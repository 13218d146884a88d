/*
 * Implements LockWaitLimit. The constructor saves the session's own MySQL/MariaDB
 * lock_wait_timeout, renew applies the limit in each server's form, and the destructor puts the
 * saved value back only if some SET succeeded. On PostgreSQL the setting is transaction-local, so
 * nothing is restored; other servers are left untouched.
 */
#include "sqldriver/lock_wait.h"

#include <algorithm>

#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

bool mySqlFamily(int id) { return id == sysid::MySQL || id == sysid::MariaDB; }

// The first cell of a one-row answer, "" when there is none.
std::string oneValue(SR_CONNECTION& c, const std::string& sql) {
    rt::Value rows;
    if (!sqlrc::succeeded(c.Exec(sql, false, true, &rows)) || rows.size() != 1 || rows.at(0).size() < 1) return {};
    const rt::Value& v = rows.at(0).at(0);
    // A number comes back as integer text, so a timeout of 50 reads as "50".
    return v.isString() ? sqltext::trim(v.str()) : v.isNumber() ? std::to_string(v.toInt()) : std::string();
}

// Only digits go back into the SET statement.
bool digitsOnly(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

bool setSession(SR_CONNECTION& c, const std::string& seconds) {
    return sqlrc::succeeded(c.Exec("SET SESSION lock_wait_timeout = " + seconds, false));
}

}  // namespace

LockWaitLimit::LockWaitLimit(SR_CONNECTION& connection, std::chrono::milliseconds limit)
    : c_(connection), ms_(std::max<long long>(0, limit.count())) {
    if (mySqlFamily(c_.nSystemID)) {
        own_ = oneValue(c_, "SELECT @@SESSION.lock_wait_timeout");
        // An own value that is unreadable or not all digits leaves the limit unset, because it
        // could not be put back.
        if (!digitsOnly(own_)) return;
    }
    renew();
}

void LockWaitLimit::renew() {
    if (c_.nSystemID == sysid::PostgreSQL) {
        // A zero limit is sent as "1ms".
        c_.ExecTransactionSetting("SELECT set_config('lock_timeout', '" + std::to_string(std::max<long long>(1, ms_)) +
                                  "ms', true)");
    } else if (mySqlFamily(c_.nSystemID) && digitsOnly(own_)) {
        // Rounds up: 1500 ms gives 2 s, and 0 ms gives 0 on MariaDB but 1 on MySQL.
        long long seconds = (ms_ + 999) / 1000;
        if (c_.nSystemID == sysid::MySQL) seconds = std::max<long long>(1, seconds);
        // Once one renew succeeds, restore_ stays true even if a later SET fails.
        restore_ = setSession(c_, std::to_string(seconds)) || restore_;
    }
}

LockWaitLimit::~LockWaitLimit() {
    if (restore_) setSession(c_, own_);
}

}  // namespace rvz
