// Bringing an open SQL table to a new field list, and the structure
// forwards over the current SQL work area.
//
// Every decision is written to "changestruct.log" (one line each, the table
// name first).  Changes run in this order: in place where the database can
// change the column type, then re-created columns (new ones and the rest),
// then dropped columns; the table is reopened afterwards so the area and
// the table run-time see the new columns.
//
// The driver's hidden columns (record number, deleted flag, history date)
// and the computed columns of synthetic indexes (INDKEY_, INDFOR_) are
// never changed or dropped here: a DBF field list does not name them, and
// dropping them would silently take the table's record numbering or its
// indexes away.
#include "sqldriver/sqldrv_alter.h"

#include <algorithm>
#include <vector>

#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "sqldriver/sqldrv_alter_support.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

using alter::ColumnSpec;
using sqltext::trim;
using sqltext::upper;

// Name given to SR_RUNTIMEERR as the source of every misuse error raised by SR_CHANGESTRUCT.
constexpr const char* kWho = "SR_CHANGESTRUCT";

// Builds one five-element row per column in field order, e.g. a nullable column NAME C 30 0 gives
// {"NAME", "C", 30, 0, true}; used for the logged original structure and for SR_DBSTRUCT.
rt::Value fieldsValue(const std::vector<SR_COLUMN>& fields) {
    rt::Array out;
    for (const SR_COLUMN& c : fields)
        out.push_back(rt::arr({rt::Value(c.name), rt::Value(std::string(1, c.type)), rt::Value(c.len), rt::Value(c.dec),
                               rt::Value(c.nullable)}));
    return rt::Value::array(std::move(out));
}

// An empty array passes, since all_of over no elements is true; plan then finds no wanted names
// and marks every column that is not kept for dropping.
bool isArrayOfArrays(const rt::Value& v) {
    if (!v.isArray()) return false;
    return std::all_of(v.arr()->begin(), v.arr()->end(), [](const rt::Value& e) { return e.isArray(); });
}

// Columns the structure change leaves alone.
bool keptColumn(const SR_WORKAREA& wa, const std::string& name) {
    // Names are compared exactly, without case folding; both the area's own record and deleted
    // column names and the fixed names are kept.
    return name == wa.cRecnoName || name == wa.cDeletedName || name == "SR_RECNO" || name == "SR_DELETED" ||
           name == kHistColumn || name == "R_E_C_D_E_L_" || sqltext::startsWith(name, "INDKEY_") ||
           sqltext::startsWith(name, "INDFOR_");
}

// Turns a type code into a one-character string for log lines.
std::string letter(char c) { return std::string(1, c); }

// Puts the area's cFileName before the given values and writes them as one ChangeStruct log line.
void log(const SR_WORKAREA& wa, std::initializer_list<rt::Value> values) {
    std::vector<rt::Value> line{rt::Value(wa.cFileName)};
    line.insert(line.end(), values.begin(), values.end());
    SR_LOGFILE(logfile::ChangeStruct, std::span<const rt::Value>(line.data(), line.size()));
}

// The rows in direct and rebuild are the caller's original rows, not parsed specs, so they reach
// AlterColumnsDirect and AlterColumns unchanged; refused marks a type pair that cannot be
// converted.
struct Plan {
    rt::Value direct = rt::Value::array();
    rt::Value rebuild = rt::Value::array();
    std::vector<std::string> drops;
    bool refused = false;
};

// Sorts each new column into the in-place list, the re-create list, or a
// refusal; not-null changes of unchanged columns are made at once.
Plan plan(SR_WORKAREA& wa, const std::vector<ColumnSpec>& wanted, const rt::Value& rows, bool& ok) {
    Plan p;
    // inPlaceTypeChange is true only on PostgreSQL with lPostgresql8 set and lPostgresql83 clear,
    // and only affects C to N and N to C changes.
    const bool pg = wa.isPostgres();
    const bool inPlaceTypeChange = pg && wa.oSql->lPostgresql8 && !wa.oSql->lPostgresql83;
    // wanted and rows are walked in step, so readColumns must give one spec per row in the same
    // order.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const ColumnSpec& n = wanted[i];
        const rt::Value& row = rows.at(i);
        // Rows with an empty name, or naming a kept column, cause no change at all.
        if (n.name.empty() || keptColumn(wa, n.name)) continue;
        const int at = alter::columnIndex(wa, n.name);
        if (at < 0) {
            log(wa, {rt::Value("Will add column:"), rt::Value(n.name)});
            p.rebuild.arr()->push_back(row);
            continue;
        }
        // A copy of the current column, taken from wa.aFields at the index found by name.
        const SR_COLUMN o = wa.aFields[static_cast<std::size_t>(at)];
        // Same type, length and decimals: only nullability can change, and only when the row gave
        // it; that change is made at once, before any other alteration.
        if (o.type == n.type && o.len == n.len && o.dec == n.dec) {
            if (n.nullableGiven && n.nullable != o.nullable) {
                if (n.nullable) {
                    log(wa, {rt::Value("Changing to nullable:"), rt::Value(n.name)});
                    // The call is written before "&& ok" so it still runs after an earlier
                    // failure.
                    ok = wa.DropRuleNotNull(n.name) && ok;
                } else {
                    log(wa, {rt::Value("Changing to not null:"), rt::Value(n.name)});
                    ok = wa.AddRuleNotNull(n.name) && ok;
                }
            }
            continue;
        }
        // Shared by the type-change log lines: name, "from", old type, "to", new type.
        const rt::Value fromTo[] = {rt::Value(n.name), rt::Value("from"), rt::Value(letter(o.type)), rt::Value("to"),
                                    rt::Value(letter(n.type))};
        // Like log, but with a message before the values, which are passed as a pointer and a
        // count.
        auto logChange = [&](const char* what, const rt::Value* values, std::size_t count) {
            std::vector<rt::Value> line{rt::Value(wa.cFileName), rt::Value(what)};
            line.insert(line.end(), values, values + count);
            SR_LOGFILE(logfile::ChangeStruct, std::span<const rt::Value>(line.data(), line.size()));
        };
        // C to M is rebuilt; M to C is rebuilt with a warning; C to N and N to C only on
        // PostgreSQL, in place when inPlaceTypeChange holds; any other pair, such as N to D or C
        // to N on MariaDB, is refused. A refusal does not stop the loop, so other columns are
        // still planned.
        if (o.type != n.type) {
            if (o.type == 'C' && n.type == 'M') {
                logChange("Will Change data type of field:", fromTo, 5);
                p.rebuild.arr()->push_back(row);
            } else if (o.type == 'M' && n.type == 'C') {
                logChange("Warning: Possible data loss changing data type:", fromTo, 5);
                p.rebuild.arr()->push_back(row);
            } else if (pg && ((o.type == 'C' && n.type == 'N') || (o.type == 'N' && n.type == 'C'))) {
                logChange("Warning: Possible data loss changing field types:", fromTo, 5);
                (inPlaceTypeChange ? p.direct : p.rebuild).arr()->push_back(row);
            } else {
                log(wa, {rt::Value("ERROR: Cannot convert data type of field:"), rt::Value(n.name), rt::Value(" from"),
                         rt::Value(letter(o.type)), rt::Value("to"), rt::Value(letter(n.type))});
                p.refused = true;
            }
            continue;
        }
        // Same type but a different length or decimals.
        const rt::Value sizes[] = {rt::Value(n.name), rt::Value("from"), rt::Value(o.len), rt::Value("to"),
                                   rt::Value(n.len)};
        // C or N of equal or greater length goes in place, e.g. C 20 to C 30, or N 10,2 to N 10,4;
        // a shorter length, e.g. C 30 to C 20, is rebuilt with a warning; other types, e.g. D, are
        // only logged and left as they are, without counting as a refusal.
        if ((n.type == 'C' || n.type == 'N') && n.len >= o.len) {
            logChange("Will Change field size:", sizes, 5);
            p.direct.arr()->push_back(row);
        } else if (n.type == 'C' || n.type == 'N') {
            logChange("Warning: Possible data loss changing field size:", sizes, 5);
            p.rebuild.arr()->push_back(row);
        } else {
            log(wa, {rt::Value("Column cannot be changed:"), rt::Value(n.name)});
        }
    }
    // Every current column that is not kept and whose exact name appears in no wanted spec is
    // dropped.
    for (const SR_COLUMN& o : wa.aFields) {
        if (keptColumn(wa, o.name)) continue;
        const bool stays =
            std::any_of(wanted.begin(), wanted.end(), [&](const ColumnSpec& n) { return n.name == o.name; });
        if (stays) continue;
        log(wa, {rt::Value("Will drop:"), rt::Value(o.name)});
        p.drops.push_back(o.name);
    }
    return p;
}

// A null answer is read by every caller as "not an SQL work area".
SR_WORKAREA* currentSqlArea() { return SR_GETWORKAREA(0); }

}  // namespace

bool SR_CHANGESTRUCT(const rt::Value& tableName, const rt::Value& newStructure) {
    rt::WorkArea* area = rt::workAreas().area(0);
    // The checks run in this order: area in use, structure shape, SQL work area, then table name.
    if (!area) {
        SR_RUNTIMEERR(kWho, "SR_ChengeStructure: Workarea not in use.");
        return false;
    }
    if (!isArrayOfArrays(newStructure)) {
        SR_RUNTIMEERR(kWho, "SR_ChengeStructure: Invalid arguments [2].");
        return false;
    }
    SR_WORKAREA* wa = currentSqlArea();
    if (!wa) {
        SR_RUNTIMEERR(kWho, "SR_ChengeStructure: Not a SQLDRV workarea.");
        return false;
    }
    // A non-string or blank name skips the check; otherwise it must equal cOriginalFN after
    // trimming and upper-casing, e.g. "customers " matches "CUSTOMERS".
    if (tableName.isString() && !trim(tableName.str()).empty() &&
        upper(trim(tableName.str())) != upper(trim(wa->cOriginalFN))) {
        SR_RUNTIMEERR(kWho, "SR_ChengeStructure: Invalid arguments [1]: " + tableName.str());
        return false;
    }

    // Everything needed to reopen is saved now, because the area is closed after the changes.
    const std::string alias = area->alias();
    const int areaNumber = area->areaNumber();
    const std::string file = wa->cOriginalFN;
    const int connection = wa->oSql ? wa->oSql->nID : 0;
    // aInfo.order is 1-based into aIndex, so order 2 gives aIndex[1].tag; 0 or out of range gives
    // no tag.
    const std::string orderTag = wa->aInfo.order > 0 && wa->aInfo.order <= static_cast<int>(wa->aIndex.size())
                                     ? wa->aIndex[static_cast<std::size_t>(wa->aInfo.order - 1)].tag
                                     : std::string();
    // At end of file the record is saved as 0, so no goTo follows the reopen.
    const std::int64_t recno = wa->aInfo.eof ? 0 : wa->aInfo.recno;
    if (wa->aInfo.order > 0) area->orderListFocus(rt::Value(0));

    log(*wa, {rt::Value("Original Structure:"), rt::Value("\r\n" + SR_SHOWVECTOR(fieldsValue(wa->aFields)))});
    log(*wa, {rt::Value("New Structure:"), rt::Value("\r\n" + SR_SHOWVECTOR(newStructure))});

    const std::vector<ColumnSpec> wanted = alter::readColumns(newStructure);
    bool ok = true;
    // The not-null changes of unchanged columns already happen inside plan.
    Plan p = plan(*wa, wanted, newStructure, ok);
    // A refusal makes the result false but the planned changes are still carried out.
    ok = ok && !p.refused;

    // Order is in place, then re-created, then dropped; each call comes before "&& ok", so a
    // failed step does not skip the later ones.
    if (p.direct.size() > 0) ok = wa->AlterColumnsDirect(p.direct, true, false, p.rebuild) && ok;
    if (p.rebuild.size() > 0) ok = wa->AlterColumns(p.rebuild, true) && ok;
    // BACKUP_ is dropped with false as the second argument, every other column with true.
    for (const std::string& name : p.drops)
        ok = (name == "BACKUP_" ? wa->DropColumn(name, false) : wa->DropColumn(name, true)) && ok;

    // Reopen, so the table run-time sees the new field list.
    rt::workAreas().close(areaNumber);
    // Cleared so the reopen reads the changed table rather than cached table information.
    SR_CLEANTABINFOCACHE();
    rt::OpenInfo info;
    info.name = file;
    info.alias = alias;
    // The table is always reopened exclusive, whatever its earlier mode.
    info.shared = false;
    info.driver = kDriverName;
    info.area = areaNumber;
    info.connection = connection;
    rt::AreaSelect keep(areaNumber);
    // A failed reopen returns false even when every change went through, leaving the area closed.
    if (!rt::workAreas().use(info)) return false;
    rt::WorkArea* reopened = rt::workAreas().area(areaNumber);
    if (!reopened) return false;
    // The saved order comes back only if its tag is still registered, compared trimmed and
    // upper-cased; otherwise the area stays in natural order.
    if (!orderTag.empty()) {
        SR_WORKAREA* o = SR_GETWORKAREA(areaNumber);
        const bool exists = o && std::any_of(o->aIndexMgmnt.begin(), o->aIndexMgmnt.end(), [&](const SR_REGINDEX& r) {
                                return upper(trim(r.tag)) == upper(trim(orderTag));
                            });
        if (exists) reopened->orderListFocus(rt::Value(orderTag));
    }
    if (recno > 0) reopened->goTo(recno);
    return ok;
}

rt::Value SR_DBSTRUCT() {
    SR_WORKAREA* wa = currentSqlArea();
    return wa ? fieldsValue(wa->aFields) : rt::Value::array();
}

std::string SR_WORKAREAFILENAME() {
    SR_WORKAREA* wa = currentSqlArea();
    // cFileName is the same name that prefixes log lines and is passed to the constraint calls.
    return wa ? wa->cFileName : std::string();
}

void SR_CREATECONSTRAINT(const rt::Value& sourceColumns, std::string_view targetTable, const rt::Value& targetColumns,
                         std::string_view name) {
    if (SR_WORKAREA* wa = currentSqlArea())
        wa->CreateConstraint(wa->cFileName, sourceColumns, targetTable, targetColumns, name);
}

void SR_DROPCONSTRAINT(std::string_view name, bool cascade, std::string_view type) {
    if (SR_WORKAREA* wa = currentSqlArea()) wa->DropConstraint(wa->cFileName, name, cascade, type);
}

bool SR_ADDRULENOTNULL(std::string_view column) {
    SR_WORKAREA* wa = currentSqlArea();
    if (!wa) return false;
    // The result is kept so the cache is cleared whether or not the change succeeded.
    const bool done = wa->AddRuleNotNull(column);
    SR_CLEANTABINFOCACHE();
    return done;
}

bool SR_DROPRULENOTNULL(std::string_view column) {
    SR_WORKAREA* wa = currentSqlArea();
    if (!wa) return false;
    const bool done = wa->DropRuleNotNull(column);
    SR_CLEANTABINFOCACHE();
    return done;
}

bool registerStructureFunctions() {
    // A function-local static runs the lambda once, even with concurrent callers; later calls
    // return the stored true.
    static const bool done = [] {
        // A missing or non-string argument becomes an empty string.
        auto text = [](std::span<rt::Value> a, std::size_t i) {
            return i < a.size() && a[i].isString() ? a[i].str() : std::string();
        };
        // A missing argument becomes a default-constructed value.
        auto arg = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
        rt::registerRoutine("SR_CHANGESTRUCT", [=](std::span<rt::Value> a) {
            // A single argument is the new structure.
            if (a.size() == 1) return rt::Value(SR_CHANGESTRUCT(rt::Value(), a[0]));
            // With one argument the table name is an empty value, which skips the name check.
            return rt::Value(SR_CHANGESTRUCT(arg(a, 0), arg(a, 1)));
        });
        rt::registerRoutine(
            "SR_DBSTRUCT", [](std::span<rt::Value>) { return SR_DBSTRUCT(); }, true);
        rt::registerRoutine(
            "SR_WORKAREAFILENAME", [](std::span<rt::Value>) { return rt::Value(SR_WORKAREAFILENAME()); }, true);
        rt::registerRoutine("SR_CREATECONSTRAINT", [=](std::span<rt::Value> a) {
            SR_CREATECONSTRAINT(arg(a, 0), text(a, 1), arg(a, 2), text(a, 3));
            return rt::Value();
        });
        rt::registerRoutine("SR_DROPCONSTRAINT", [=](std::span<rt::Value> a) {
            const rt::Value cascade = arg(a, 1);
            // Cascade defaults to true unless a logical value is given.
            SR_DROPCONSTRAINT(text(a, 0), cascade.isLogical() ? cascade.logical() : true, text(a, 2));
            return rt::Value();
        });
        rt::registerRoutine("SR_ADDRULENOTNULL",
                            [=](std::span<rt::Value> a) { return rt::Value(SR_ADDRULENOTNULL(text(a, 0))); });
        rt::registerRoutine("SR_DROPRULENOTNULL",
                            [=](std::span<rt::Value> a) { return rt::Value(SR_DROPRULENOTNULL(text(a, 0))); });
        return true;
    }();
    return done;
}

namespace {
// Runs the registration during static initialization of this unit, so linking the unit in is
// enough.
const bool kStructureFunctionsRegistered = registerStructureFunctions();
}  // namespace

}  // namespace rvz
