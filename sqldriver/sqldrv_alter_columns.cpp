// Adding and redefining columns of an open SQL table: in place
// (AlterColumnsDirect, one ALTER per column) or by re-creating the column
// (AlterColumns: the old values wait in a "BACKUP_" column while the column
// is dropped and added with its new type, then come back).
//
// A change never loses data silently:
//   - before a column is narrowed or changes type, its values are checked
//     against the new type; a change that would cut or drop a value is
//     refused with a message and nothing is sent;
//   - character to numeric casts to the column's own precision, so
//     decimals survive (blank text becomes 0);
//   - the original column is dropped only after its values are safe in
//     "BACKUP_", and "BACKUP_" is dropped only after the values came back;
//     when they cannot come back the column is re-created with its old type
//     and its values, and the failure is reported.
// MariaDB commits every ALTER by itself, so a change of several columns is
// not one atomic step there: each column is changed (or refused, or put
// back) on its own, and the result tells whether all of them went through.
#include <algorithm>
#include <string>
#include <vector>

#include "sqldriver/multilang_registry.h"
#include "sqldriver/sqldrv_alter_support.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

using alter::ColumnSpec;
using sqltext::trim;
using sqltext::upper;

constexpr const char* kBackupColumn = "BACKUP_";

// "1" followed by n zeros: the first value that no longer fits n integer digits.
std::string powerOfTen(int n) { return "1" + std::string(static_cast<std::size_t>(std::max(n, 0)), '0'); }

// TRIM(text) of a column, as text.
std::string trimmed(const SR_WORKAREA& wa, const std::string& column) { return "TRIM(" + alter::q(wa, column) + ")"; }

// Condition: the trimmed text reads as a decimal number.
std::string looksNumeric(const SR_WORKAREA& wa, const std::string& column) {
    const std::string pattern = "'^[-+]?([0-9]+([.][0-9]*)?|[.][0-9]+)$'";
    return trimmed(wa, column) + (wa.isPostgres() ? " ~ " : " REGEXP ") + pattern;
}

// Text of a column's value for a length check.
std::string asText(const SR_WORKAREA& wa, const std::string& column, char type) {
    if (type == 'N')
        return wa.isPostgres() ? "CAST(" + alter::q(wa, column) + " AS TEXT)"
                               : "CAST(" + alter::q(wa, column) + " AS CHAR)";
    return "RTRIM(" + alter::q(wa, column) + ")";
}

// The value of a character column converted to the numeric column type
// (blank text becomes 0, NULL stays NULL).
std::string textToNumber(const SR_WORKAREA& wa, const std::string& column, const ColumnSpec& to) {
    return "CASE WHEN " + trimmed(wa, column) + " = '' THEN 0 ELSE CAST(" + trimmed(wa, column) + " AS " +
           alter::numericType(wa, to.len, to.dec) + ") END";
}

std::int64_t countWhere(SR_WORKAREA& wa, const std::string& condition, bool& failed) {
    int rc = 0;
    rt::Array r = alter::rows(wa, "SELECT COUNT(*) FROM " + wa.cQualifiedTableName + " WHERE " + condition, false, &rc);
    wa.oSql->Commit();
    failed = !alter::okOrNoData(rc);
    return r.empty() ? 0 : r.front().at(0).toInt();
}

// Why changing `from` into `to` would lose values of the table, or nothing
// when every value fits the new type.
std::optional<std::string> lossCheck(SR_WORKAREA& wa, const SR_COLUMN& from, const ColumnSpec& to) {
    const std::string name = from.name;
    std::vector<std::pair<std::string, std::string>> checks;  // condition, what it means
    const int intDigits = std::max(to.len - std::max(to.dec, 0), 0);
    if (to.type == 'C' && (from.type == 'C' || from.type == 'M' || from.type == 'N')) {
        if (from.type != 'C' || to.len < from.len)
            checks.push_back({"CHAR_LENGTH(" + asText(wa, name, from.type) + ") > " + std::to_string(to.len),
                              "longer than " + std::to_string(to.len) + " characters"});
    } else if (to.type == 'N' && from.type == 'N') {
        if (intDigits < from.len - from.dec)
            checks.push_back({"ABS(" + alter::q(wa, name) + ") >= " + powerOfTen(intDigits),
                              "too large for " + std::to_string(to.len) + "," + std::to_string(to.dec)});
        if (to.dec < from.dec)
            checks.push_back({alter::q(wa, name) + " <> ROUND(" + alter::q(wa, name) + ", " +
                                  std::to_string(std::max(to.dec, 0)) + ")",
                              "with more than " + std::to_string(std::max(to.dec, 0)) + " decimals"});
    } else if (to.type == 'N' && (from.type == 'C' || from.type == 'M')) {
        checks.push_back({trimmed(wa, name) + " <> '' AND NOT (" + looksNumeric(wa, name) + ")", "not a number"});
        checks.push_back({"CASE WHEN " + looksNumeric(wa, name) + " THEN ABS(CAST(" + trimmed(wa, name) + " AS " +
                              alter::numericType(wa, 65, 30) + ")) >= " + powerOfTen(intDigits) + " ELSE 1 = 0 END",
                          "too large for " + std::to_string(to.len) + "," + std::to_string(to.dec)});
    }
    for (const auto& [condition, meaning] : checks) {
        bool failed = false;
        const std::int64_t n = countWhere(wa, condition, failed);
        if (failed) return "column " + name + " could not be checked: " + wa.oSql->cSQLError;
        if (n > 0)
            return "column " + name + " not changed from " + std::string(1, from.type) + "(" +
                   std::to_string(from.len) + "," + std::to_string(from.dec) + ") to " + std::string(1, to.type) + "(" +
                   std::to_string(to.len) + "," + std::to_string(to.dec) + "): " + std::to_string(n) + " value(s) " +
                   meaning;
    }
    return std::nullopt;
}

// The expression that brings a backed-up value into the re-created column.
std::string restoreValue(const SR_WORKAREA& wa, const SR_COLUMN& from, const ColumnSpec& to) {
    if (to.type == 'N' && (from.type == 'C' || from.type == 'M')) return textToNumber(wa, kBackupColumn, to);
    if ((to.type == 'C' || to.type == 'M') && from.type == 'N')
        return wa.isPostgres() ? "CAST(" + alter::q(wa, kBackupColumn) + " AS TEXT)"
                               : "CAST(" + alter::q(wa, kBackupColumn) + " AS CHAR)";
    return alter::q(wa, kBackupColumn);
}

std::string addStatement(const SR_WORKAREA& wa, const ColumnSpec& c) {
    return "ALTER TABLE " + wa.cQualifiedTableName + " ADD " + (wa.isPostgres() ? "COLUMN " : "") +
           alter::q(wa, c.name) + " " + alter::typeText(wa, c);
}

void removePending(rt::Value& pending, const std::string& name) {
    if (!pending.isArray()) return;
    std::erase_if(*pending.arr(),
                  [&](const rt::Value& row) { return row.isArray() && upper(trim(row.at(0).str())) == name; });
}

// The run of one AlterColumns / AlterColumnsDirect call.
struct ColumnChanger {
    SR_WORKAREA& wa;
    bool showErrors;
    bool backup;
    bool direct;
    rt::Value* pending;
    std::vector<ColumnSpec> multiLang;  // new multi-language columns to register
    bool result = true;

    SR_CONNECTION& c() { return *wa.oSql; }
    int exec(const std::string& sql) {
        const int rc = alter::run(wa, sql, showErrors);
        c().Commit();
        return rc;
    }

    // Adds a column (no backup, no checks): the recursive step of a backup.
    bool addColumn(const ColumnSpec& col) {
        const int rc = alter::run(wa, addStatement(wa, col), false);
        c().Commit();
        return sqlrc::succeeded(rc);
    }

    // Copies the column's values into a new "BACKUP_" column of its old
    // type.  False (and no "BACKUP_" left) when that did not work.
    bool makeBackup(const SR_COLUMN& old) {
        if (alter::columnIndex(wa, kBackupColumn) >= 0) {
            alter::reportFailure(wa, showErrors,
                                 "column " + old.name + " not changed: the table still holds a " + kBackupColumn +
                                     " column of an earlier change");
            return false;
        }
        ColumnSpec b = alter::specOf(old);
        b.name = kBackupColumn;
        b.nullable = true;
        if (!addColumn(b)) {
            alter::reportFailure(
                wa, showErrors,
                "column " + old.name + " not changed: no " + kBackupColumn + " column: " + c().cSQLError);
            return false;
        }
        const int rc = alter::run(
            wa,
            "UPDATE " + wa.cQualifiedTableName + " SET " + alter::q(wa, kBackupColumn) + " = " + alter::q(wa, old.name),
            false);
        c().Commit();
        if (!alter::okOrNoData(rc)) {
            const std::string err = c().cSQLError;
            alter::run(wa, "ALTER TABLE " + wa.cQualifiedTableName + " DROP COLUMN " + alter::q(wa, kBackupColumn),
                       false);
            c().Commit();
            alter::reportFailure(wa, showErrors, "column " + old.name + " not changed: values not copied: " + err);
            return false;
        }
        return true;
    }

    // After a failed re-creation: the column goes back to its old type with
    // the backed-up values; "BACKUP_" goes only once they are back.
    void putBack(const SR_COLUMN& old, const std::string& why) {
        alter::run(wa, "ALTER TABLE " + wa.cQualifiedTableName + " DROP COLUMN " + alter::q(wa, old.name), false);
        c().Commit();
        ColumnSpec o = alter::specOf(old);
        o.nullable = true;
        bool back = addColumn(o);
        if (back) {
            back = alter::okOrNoData(alter::run(wa,
                                                "UPDATE " + wa.cQualifiedTableName + " SET " + alter::q(wa, old.name) +
                                                    " = " + alter::q(wa, kBackupColumn),
                                                false));
            c().Commit();
        }
        if (back) {
            alter::run(wa, "ALTER TABLE " + wa.cQualifiedTableName + " DROP COLUMN " + alter::q(wa, kBackupColumn),
                       false);
            c().Commit();
            if (!old.nullable) wa.AddRuleNotNull(old.name);
        }
        alter::redescribe(wa);
        alter::reportFailure(wa, showErrors,
                             "column " + old.name + " not changed: " + why +
                                 (back ? std::string(" (old type and values put back)")
                                       : " (its values are kept in column " + std::string(kBackupColumn) + ")"));
    }

    std::string directStatement(const SR_COLUMN& old, const ColumnSpec& col) {
        const std::string head = "ALTER TABLE " + wa.cQualifiedTableName;
        if (wa.isPostgres()) {
            std::string sql = head + " ALTER " + alter::q(wa, col.name) + " TYPE ";
            if (col.type == 'N') {
                sql += alter::numericType(wa, col.len, col.dec);
                if (old.type == 'C' || old.type == 'M') sql += " using " + textToNumber(wa, col.name, col) + " ";
            } else {
                sql += alter::typeText(wa, col);
            }
            return sql;
        }
        // MODIFY re-defines the whole column: a NOT NULL rule it had stays.
        return head + " MODIFY COLUMN " + alter::q(wa, col.name) + " " +
               alter::typeText(wa, col, old.nullable ? "" : " NOT NULL");
    }

    void changeInPlace(const SR_COLUMN& old, const ColumnSpec& col) {
        const int rc = exec(directStatement(old, col));
        if (!sqlrc::succeeded(rc)) {
            result = false;
            if (!showErrors)
                alter::changeLog({rt::Value(wa.cFileName), rt::Value("Warning: ALTER COLUMN:"), rt::Value(col.name),
                                  rt::Value(c().cSQLError)});
            return;
        }
        if (wa.isPostgres() && col.type == 'N')
            exec("ALTER TABLE " + wa.cQualifiedTableName + " ALTER " + alter::q(wa, col.name) + " SET DEFAULT 0");
        if (pending) removePending(*pending, col.name);
        alter::redescribe(wa);
        if (!col.nullable) wa.AddRuleNotNull(col.name);
    }

    void recreate(const SR_COLUMN* old, ColumnSpec col) {
        bool backedUp = false;
        if (old && backup && !old->multiLang) {
            if (!makeBackup(*old)) {
                result = false;
                return;
            }
            backedUp = true;
        }
        if (col.multiLang && SR_SETMULTILANG() && (col.type == 'C' || col.type == 'M')) {
            multiLang.push_back(col);
            col.type = 'M';
        }
        const std::string type = alter::typeText(wa, col);
        if (type.empty()) SR_MSGLOGFILE({rt::Value(SR_MSG(9) + col.name + " (" + std::string(1, col.type) + ")")});
        if (old) wa.DropColumn(col.name, false);
        const int rc = exec(addStatement(wa, col));
        if (!sqlrc::succeeded(rc)) {
            result = false;
            if (backedUp) putBack(*old, "the new column could not be added: " + c().cSQLError);
            else alter::redescribe(wa);
            return;
        }
        alter::redescribe(wa);
        if (backedUp) {
            const int back = alter::run(wa,
                                        "UPDATE " + wa.cQualifiedTableName + " SET " + alter::q(wa, col.name) + " = " +
                                            restoreValue(wa, *old, col),
                                        false);
            c().Commit();
            if (!alter::okOrNoData(back)) {
                result = false;
                putBack(*old, "its values did not fit the new type: " + c().cSQLError);
                return;
            }
            wa.DropColumn(kBackupColumn, showErrors);
            alter::redescribe(wa);
        }
        if (!col.nullable) wa.AddRuleNotNull(col.name);
    }

    void one(const ColumnSpec& col) {
        const int at = alter::columnIndex(wa, col.name);
        std::optional<SR_COLUMN> old;
        if (at >= 0) old = wa.aFields[static_cast<std::size_t>(at)];

        // A multi-language column that stays text keeps its column; only
        // its registration goes.
        if (old && old->multiLang && SR_SETMULTILANG() && (col.type == 'C' || col.type == 'M')) {
            const std::string t = upper(wa.cFileName);
            alter::run(wa,
                       "DELETE FROM " + alter::control(wa, "SR_MGMNTLANG") + " WHERE TABLE_ = " +
                           alter::literal(wa, t) + " AND COLUMN_ = " + alter::literal(wa, col.name),
                       false);
            c().Commit();
            alter::changeLog({rt::Value(wa.cFileName), rt::Value("Removing MLANG column:"), rt::Value(col.name)});
            if (pending) removePending(*pending, col.name);
            alter::redescribe(wa);
            return;
        }
        if (old) {
            if (auto loss = lossCheck(wa, *old, col)) {
                result = false;
                if (pending) removePending(*pending, col.name);  // refused: not to be re-created either
                alter::reportFailure(wa, showErrors, *loss);
                return;
            }
        }
        if (direct) {
            if (old) changeInPlace(*old, col);
            return;  // a column the table lacks is left to the re-creation
        }
        recreate(old ? &*old : nullptr, col);
    }

    void registerMultiLang() {
        if (multiLang.empty()) return;
        const std::string t = upper(wa.cFileName);
        for (const ColumnSpec& col : multiLang) {
            alter::run(wa,
                       "INSERT INTO " + alter::control(wa, "SR_MGMNTLANG") +
                           " ( TABLE_ , COLUMN_, TYPE_, LEN_, DEC_ ) VALUES ( " + alter::literal(wa, t) + "," +
                           alter::literal(wa, col.name) + ", " + alter::literal(wa, std::string(1, col.type)) + "," +
                           alter::literal(wa, std::to_string(col.len)) + "," +
                           alter::literal(wa, std::to_string(col.dec)) + " )",
                       showErrors);
            c().Commit();
            alter::changeLog({rt::Value(wa.cFileName), rt::Value("Adding MLANG column:"),
                              rt::Value("'" + col.name + "', '" + std::string(1, col.type) + "','" +
                                        std::to_string(col.len) + "'")});
        }
        SR_RELOADMLHASH(c());
        alter::redescribe(wa);
    }

    bool runAll(const rt::Value& columns) {
        if (!wa.oSql || !wa.lISAM) return false;
        wa.sqlGoCold();
        c().Commit();
        c().nTransacCount = 0;
        for (const ColumnSpec& col : alter::readColumns(columns)) {
            if (col.name.empty()) continue;
            one(col);
        }
        registerMultiLang();
        return result;
    }
};

}  // namespace

bool SR_WORKAREA::AlterColumns(const rt::Value& columns, bool showErrors, bool backup) {
    ColumnChanger changer{*this, showErrors, backup, false, nullptr, {}};
    return changer.runAll(columns);
}

bool SR_WORKAREA::AlterColumnsDirect(const rt::Value& columns, bool showErrors, bool backup, rt::Value& pending) {
    // In place there is nothing to back up: each ALTER either changes the
    // column whole or leaves it as it was.
    (void)backup;
    ColumnChanger changer{*this, showErrors, false, true, &pending, {}};
    return changer.runAll(columns);
}

}  // namespace rvz
