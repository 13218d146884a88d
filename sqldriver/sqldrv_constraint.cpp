// Primary and foreign keys of SQL tables, registered in the driver's
// control tables (SR_MGMNTCONSTRAINTS with its source and target column
// lists) so they can be found again by name and dropped in the right order:
// the foreign keys that reference a primary key go before it.
//
// Control rows are written only after the database accepted the
// constraint and removed only after it dropped it.  Names reach statements
// only as quoted identifiers and control rows only as literals.
#include <string>
#include <vector>

#include "sqldriver/sqldrv_alter.h"
#include "sqldriver/sqldrv_alter_support.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

using sqltext::trim;
using sqltext::upper;

// Column names from an array of texts (or one text of names joined by ",").
std::vector<std::string> columnNames(const rt::Value& v) {
    // Non-text array elements and blank names are skipped, and every name comes back trimmed and
    // upper-cased. An empty string or a non-string, non-array value gives an empty list.
    std::vector<std::string> out;
    if (v.isArray()) {
        for (const rt::Value& e : *v.arr())
            if (e.isString() && !trim(e.str()).empty()) out.push_back(upper(trim(e.str())));
    } else if (v.isString()) {
        std::string s = v.str();
        std::size_t start = 0;
        // `<=` lets the text after the last comma be read too. For "a, ,b," the pieces are "a", "
        // ", "b" and "", which give ["A","B"]. After the trailing comma, start equals the size, so
        // an empty piece is read and dropped before the loop ends.
        while (start <= s.size()) {
            std::size_t end = s.find(',', start);
            if (end == std::string::npos) end = s.size();
            std::string n = upper(trim(s.substr(start, end - start)));
            if (!n.empty()) out.push_back(n);
            start = end + 1;
        }
    }
    return out;
}

// Joined with "," and no spaces; an empty list gives "".
std::string quotedList(const SR_WORKAREA& wa, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + alter::q(wa, n);
    return out;
}

// cOwner is put straight in front of the quoted name. beginCreate leaves it either empty or ending
// in ".".
std::string qualified(const SR_WORKAREA& wa, const std::string& table) { return wa.cOwner + alter::q(wa, table); }

// Gives the ORDER_ value: 1 → "01", 12 → "12". Past 99 it grows to three digits, so it no longer
// sorts as text.
std::string twoDigits(std::size_t i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// This unit is always linked (index creation makes constraints); it brings
// the structure functions' registration by name along, so code that calls
// SR_CHANGESTRUCT by name finds it.
const bool kStructureFunctions = registerStructureFunctions();

}  // namespace

void SR_WORKAREA::CreateConstraint(std::string_view sourceTable, const rt::Value& sourceColumns,
                                   std::string_view targetTable, const rt::Value& targetColumns,
                                   std::string_view name) {
    if (!oSql) return;
    const std::string src = upper(trim(sourceTable));
    const std::string tgt = upper(trim(targetTable));
    const std::string cname = upper(trim(name));
    const std::vector<std::string> srcCols = columnNames(sourceColumns);
    // A target given as an array whose first element is itself an array uses that inner array. For
    // example, {{"ID"}} reads as ["ID"].
    const std::vector<std::string> tgtCols =
        columnNames(targetColumns.isArray() && targetColumns.at(0).isArray() ? targetColumns.at(0) : targetColumns);
    // Returns without a word on a blank source table, name or source column list. An empty target
    // list is still allowed through.
    if (src.empty() || cname.empty() || srcCols.empty()) return;

    const std::string constraints = alter::control(*this, "SR_MGMNTCONSTRAINTS");
    // If a control row already holds this name for the source table, nothing is created. Both
    // paths commit after the lookup.
    if (!alter::rows(*this,
                     "SELECT A.CONSTRNAME_ FROM " + constraints + " A WHERE A.SOURCETABLE_ = " +
                         alter::literal(*this, src) + " AND A.CONSTRNAME_ = " + alter::literal(*this, cname),
                     false)
             .empty()) {
        oSql->Commit();
        return;
    }
    oSql->Commit();

    // It is a primary key only when the target is this area's own table and both column lists
    // quote to the same text, ignoring case. [ID]→[ID] on cFileName gives PK. [PARENT]→[ID] on the
    // same table gives a self-referencing FK.
    const bool primaryKey =
        tgt == upper(cFileName) && upper(quotedList(*this, srcCols)) == upper(quotedList(*this, tgtCols));
    if (primaryKey) {
        // Nullable key columns are made NOT NULL first, because the database refuses a primary key
        // over them. Columns this area does not know are skipped. The first failure raises error
        // 30 and stops before any ALTER TABLE.
        for (const std::string& col : tgtCols) {
            const int at = alter::columnIndex(*this, col);
            if (at < 0 || !aFields[static_cast<std::size_t>(at)].nullable) continue;
            if (!AddRuleNotNull(col)) {
                RuntimeErr("30", SR_MSG(30) + " Table: " + cFileName + " Column: " + col);
                return;
            }
        }
    }
    std::string sql = "ALTER TABLE " + qualified(*this, src) + " ADD CONSTRAINT " + alter::q(*this, cname);
    if (primaryKey) sql += " PRIMARY KEY (" + quotedList(*this, srcCols) + ")";
    else
        sql += " FOREIGN KEY (" + quotedList(*this, srcCols) + ") REFERENCES " + qualified(*this, tgt) + " (" +
               quotedList(*this, tgtCols) + ")";
    sql += comment("Create constraint");
    oSql->Commit();
    // A refused ALTER returns with nothing written, and the caller receives no result.
    const int rc = alter::run(*this, sql, true);
    if (!sqlrc::succeeded(rc)) return;
    oSql->Commit();
    // The run results of these INSERTs are not checked. The constraint stays on the table even if
    // its control rows are not written.
    alter::run(*this,
               "INSERT INTO " + constraints +
                   "    (SOURCETABLE_ , TARGETTABLE_, CONSTRNAME_, CONSTRTYPE_) VALUES    (" +
                   alter::literal(*this, src) + "," + alter::literal(*this, tgt) + ", " + alter::literal(*this, cname) +
                   "," + alter::literal(*this, primaryKey ? "PK" : "FK") + ")",
               true);
    // With three source columns and two target columns, the third source column gets a source row
    // but no target row.
    for (std::size_t i = 0; i < srcCols.size(); ++i) {
        const std::string order = alter::literal(*this, twoDigits(i + 1));
        alter::run(*this,
                   "INSERT INTO " + alter::control(*this, "SR_MGMNTCONSTRSRCCOLS") +
                       "    (SOURCETABLE_, CONSTRNAME_, ORDER_, SOURCECOLUMN_) VALUES  (" + alter::literal(*this, src) +
                       "," + alter::literal(*this, cname) + "," + order + "," + alter::literal(*this, srcCols[i]) + ")",
                   true);
        if (i < tgtCols.size())
            alter::run(*this,
                       "INSERT INTO " + alter::control(*this, "SR_MGMNTCONSTRTGTCOLS") +
                           "    (SOURCETABLE_, CONSTRNAME_, ORDER_, TARGETCOLUMN_) VALUES  (" +
                           alter::literal(*this, src) + "," + alter::literal(*this, cname) + "," + order + "," +
                           alter::literal(*this, tgtCols[i]) + ")",
                       true);
    }
    oSql->Commit();
}

bool SR_WORKAREA::DropConstraint(std::string_view sourceTable, std::string_view name, bool cascade,
                                 std::string_view type) {
    if (!oSql) return false;
    const std::string src = upper(trim(sourceTable));
    const std::string cname = upper(trim(name));
    const std::string constraints = alter::control(*this, "SR_MGMNTCONSTRAINTS");
    const rt::Array found =
        alter::rows(*this,
                    "SELECT    A.SOURCETABLE_ , A.TARGETTABLE_, A.CONSTRNAME_, A.CONSTRTYPE_ FROM " + constraints +
                        " A WHERE        A.SOURCETABLE_ = " + alter::literal(*this, src) +
                        "    AND A.CONSTRNAME_  = " + alter::literal(*this, cname) + " ",
                    false);
    oSql->Commit();
    // Zero or several matching control rows both count as "nothing to drop" and return true.
    if (found.size() != 1) return true;
    std::string ctype = upper(trim(type));
    // An explicit type argument takes precedence. Otherwise the fourth selected column
    // (CONSTRTYPE_) decides.
    if (ctype.empty()) ctype = upper(trim(found.front().at(3).str()));

    // Every FK registered as targeting this table is dropped first, whatever its name. The loop
    // goes on past failures, `&& all` keeping the first false. The PK itself is then dropped
    // without cascade.
    if (cascade && ctype == "PK") {
        const rt::Array referencing =
            alter::rows(*this,
                        "SELECT    A.SOURCETABLE_ , A.TARGETTABLE_, A.CONSTRNAME_, A.CONSTRTYPE_ FROM " + constraints +
                            " A WHERE A.TARGETTABLE_ = " + alter::literal(*this, src) +
                            " AND A.CONSTRTYPE_ = 'FK' ORDER BY A.SOURCETABLE_ , A.CONSTRNAME_",
                        false);
        oSql->Commit();
        bool all = true;
        for (const rt::Value& fk : referencing)
            all = DropConstraint(trim(fk.at(0).str()), trim(fk.at(2).str()), false, trim(fk.at(3).str())) && all;
        // The key itself only once nothing references it any more.
        return all && DropConstraint(src, cname, false, "PK");
    }

    std::string sql = "ALTER TABLE " + qualified(*this, src);
    // On MySQL a primary key is dropped without its name. Operator precedence attaches the quoted
    // name only to the DROP FOREIGN KEY branch.
    if (isMySql()) sql += ctype == "PK" ? " DROP PRIMARY KEY " : " DROP FOREIGN KEY " + alter::q(*this, cname);
    else sql += " DROP CONSTRAINT " + alter::q(*this, cname);
    const int rc = alter::run(*this, sql + comment("Create Constraint"), true);
    const bool done = sqlrc::succeeded(rc);
    oSql->Commit();
    // When the database keeps the constraint, its control rows stay too, so it can still be found
    // by name.
    if (!done) return false;
    // The three control tables are cleared one at a time, each with its own commit. Their results
    // are not checked, so true is returned even if a delete fails.
    for (const char* table : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"}) {
        alter::run(*this,
                   "DELETE FROM " + alter::control(*this, table) +
                       (std::string(table) == "SR_MGMNTCONSTRAINTS" ? "   " : " ") +
                       "WHERE SOURCETABLE_ = " + alter::literal(*this, src) +
                       " AND CONSTRNAME_ = " + alter::literal(*this, cname) + comment("Wipe constraint info 01"),
                   false);
        oSql->Commit();
    }
    return true;
}

}  // namespace rvz
