#pragma once
// The one schema the driver works in on PostgreSQL: the schema it lists
// tables of, reads their columns from, makes its tables and control tables
// in, and drops them from.  It is the owner (SR_SETGLOBALOWNER, else the
// connection's OWNER=), or "public" without one.
//
// A server, a database (ALTER DATABASE ... SET search_path) or a role
// (PostgreSQL's own advice: a schema per role, "$user" first in the path)
// may point a session's unqualified names at another schema: a table made
// there, or another schema's table of the same name read, would not be the
// one the driver lists.  Every PostgreSQL session of the program therefore
// sets its search_path to that schema alone, as the first thing it does
// (the connection's two sessions, and the copy sessions and the session
// that makes tables ahead, which take it at their sign-in).  An owner set
// after sessions signed in is followed at once (followDriverSchema,
// session_setup.h): every unqualified statement (the control tables, the
// suite's helpers) reaches the new owner's schema, as the work area's own
// statements, which name the owner, do.  pg_catalog is
// then searched first, as PostgreSQL searches it when the path does not
// name it: no object of the schema can stand in for one of the server's
// own functions or types, and new tables go into the schema.
//
// A schema that is missing, or whose use the account lacks, refuses the
// connection's set-up, saying so; one the account may not create tables
// in is told by what makes tables (the export) before it touches any.
#include <string>
#include <string_view>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// The schema of an owner as given (trailing "." dropped; folded to lower
// case as PostgreSQL folds a name written without quotes, a quoted one
// taken as it stands), "public" when empty.
std::string schemaOfOwner(std::string_view owner);
// The driver's schema for statements on `connection`.
std::string driverSchema(const SR_CONNECTION& connection);
// The search_path that holds a session to the schema: its name as a quoted
// identifier.
std::string schemaSearchPath(std::string_view schema);
// "SET search_path TO <schemaSearchPath>".
std::string schemaStatement(std::string_view schema);

// Why the account cannot work in the driver's schema on this PostgreSQL
// connection (it does not exist, no USAGE right; with `toCreate` also no
// CREATE right), "" when it can, and always "" on other servers.  Ends the
// connection's transaction when no driver transaction is open.
std::string schemaRefusal(SR_CONNECTION& connection, bool toCreate);

}  // namespace rvz
