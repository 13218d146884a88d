#pragma once
// The driver's control tables SR_MGMNT* in every database it works on:
// their layout per database product, the version row, and the ladder of
// upgrade steps that brings an older layout to "MGMNT 1.72".
//
// A set-up never stays half done: on PostgreSQL it runs in one transaction
// (a run killed part-way leaves nothing), and on every connect a control
// table found missing is made whatever the version row says (MySQL/MariaDB
// commit each table statement on their own, so a killed run leaves some).
//
// The version row is shared with every other program of the suite that uses
// the driver on the same database, so the version text stays "MGMNT 1.72";
// repairs that do not change the layout (widening SR_MGMNTLOCKS.SPID_ so any
// server process id fits) run on every connect instead of behind a new mark.
#include <string>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz {

inline constexpr const char* kMgmntVersion = "MGMNT 1.72";

// Every control table, in creation order.
const std::vector<std::string>& controlTableNames();

// Prefix of the control tables: the tools owner (a "." added when missing),
// else the connection's owner, else "".
std::string toolsOwnerPrefix(const SR_CONNECTION& connection);
// SR_GETTOOLSOWNER as the control tables use it (see toolsOwnerPrefix).
std::string toolsOwnerFor(const SR_CONNECTION* connection);

// The statements that create one control table and its indexes on this
// connection's database (SR_MGMNTLOGCHG is made by createLogChangesTable).
std::vector<std::string> controlTableStatements(const SR_CONNECTION& connection, const std::string& table);

// Reads the version row: trimmed VERSION_, "" when there is none.
std::string readControlVersion(SR_CONNECTION& connection);

// Runs the upgrade steps for the found version, then makes every control
// table still missing; answers the resulting version text, or "" when a
// control table is missing and cannot be made (an account without the
// right to create tables), with why in the connection's cSQLError.
std::string upgradeControlTables(SR_CONNECTION& connection, const std::string& found);

// Creates the query-log table SR_MGMNTLOGCHG as a driver table.
void createLogChangesTable(SR_CONNECTION& connection);

// Makes SR_MGMNTLOCKS.SPID_ wide enough for any server process id.
void widenLockSessionColumn(SR_CONNECTION& connection);

}  // namespace rvz
