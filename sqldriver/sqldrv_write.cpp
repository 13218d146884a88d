// Writing records of an SQL work area: the pending buffer as one UPDATE or
// one INSERT, deletion and recall.
//
// What the database stores is decided here, so three rules hold throughout:
//   - an UPDATE carries every column whose value differs from the row as it
//     was read, blank, zero, false and the empty date included: a field
//     cleared by the operator is cleared in the table;
//   - the record number of a new row is the one the database assigned it
//     (INSERT ... RETURNING on PostgreSQL, the session's insert id on
//     MySQL/MariaDB), read in the same round trip or from the session, never
//     from a follow-up statement that could fail and abort the transaction;
//   - every value reaches the statement through the quoting routines.
// A write that the rights or the database refuse answers false (and the
// database's refusal is raised as the driver's error), never true.
#include <algorithm>

#include "runtime/error.h"
#include "sqldriver/sqldrv_sequence.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlserial.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqltimestamp.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kStatementLabel = " SQL Statement: ";

bool isSyntheticColumn(const std::string& name) {
    return sqltext::startsWith(name, "INDKEY_") || sqltext::startsWith(name, "INDFOR_");
}

// "!#SERIAL#!" + length of the hex text in 10 characters + the hex text:
// the stored form of an array or hash held in a memo column.
std::string serialMemoText(const rt::Value& value) {
    const std::string hex = SR_STRTOHEX(RT_SERIALIZE(value));
    return "!#SERIAL#!" + sqltext::strInt(static_cast<std::int64_t>(hex.size()), 10) + hex;
}

// One write of an area: the statements and the bookkeeping around them.
struct RowWriter {
    SR_WORKAREA& wa;

    std::string columnLiteral(const SR_COLUMN& col, const rt::Value& value) const {
        return wa.ColumnLiteral(col, value);
    }

    // A value its column cannot hold (a date and time out of the column's
    // range) stops the write before any statement is sent, refused with the
    // value and the reason as FIELDPUT refuses it: it reached the buffer
    // some other way.
    bool holds(const SR_COLUMN& col, const rt::Value& value) const {
        if (col.type != 'T' || !value.isTimestamp()) return true;
        const std::string why = sqltimestamp::refusal(value.timestamp(), col.len == 4);
        if (why.empty()) return true;
        rt::Error e;
        e.genCode = rt::gencode::DataWidth;
        e.subCode = 1021;
        e.subSystem = kDriverName;
        e.operation = kDriverName;
        e.description = "column " + col.name + ": " + why;
        e.fileName = wa.cFileName;
        rt::raise(std::move(e));
        return false;
    }

    // Synthetic index columns (INDKEY_nnn / INDFOR_nnn) recomputed from the
    // registered key and FOR expressions, as ", column = literal" pieces; the
    // values also go into the buffer.
    std::string syntheticAssignments(rt::Array& buffer, std::vector<std::string>* names = nullptr,
                                     std::vector<std::string>* literals = nullptr) {
        std::string text;
        const int db = wa.oSql->nSystemID;
        for (auto& [pos, s] : wa.SyntheticValues()) {
            const SR_COLUMN& col = wa.aFields[static_cast<std::size_t>(pos - 1)];
            const std::string literal = wa.Quoted(rt::Value(s), false, col.len, -1, db);
            buffer[static_cast<std::size_t>(pos - 1)] = rt::Value(std::move(s));
            if (names) {
                names->push_back(SR_DBQUALIFY(col.name, db));
                literals->push_back(literal);
            } else {
                text += ", " + SR_DBQUALIFY(col.name, db) + " = " + literal + " ";
            }
        }
        return text;
    }

    bool write(bool insert, const rt::Array& given) {
        if (!wa.oSql) return false;
        if (!insert && wa.aInfo.bof && wa.aInfo.eof) {
            wa.RuntimeErr("1");
            return false;
        }
        rt::Array buffer = given;
        buffer.resize(wa.aFields.size());
        const std::size_t recnoAt = wa.hnRecno > 0 ? static_cast<std::size_t>(wa.hnRecno - 1) : 0;
        if (!insert && (wa.hnRecno <= 0 || buffer[recnoAt].toInt() == 0)) return false;

        wa.aInfo.appending = false;
        wa.aInfo.hot = false;
        wa.aInfo.firstRecno = wa.aInfo.lastRecno = 0;

        // Date-versioned tables: a change to a version of another date becomes
        // a new version of the active date.
        if (wa.lHistoric && wa.nPosDtHist > 0) {
            const std::size_t at = static_cast<std::size_t>(wa.nPosDtHist - 1);
            const rt::Date active = SR_GETACTIVEDT();
            if (!insert && buffer[at].date() != active) insert = true;
            if (insert) buffer[at] = rt::Value(wa.dNextDt.empty() ? active : wa.dNextDt);
            wa.dNextDt = rt::Date{};
        }

        const bool ok = insert ? insertRow(buffer) : updateRow(buffer);
        if (!ok) return false;

        wa.aInfo.recno = wa.hnRecno > 0 ? buffer[recnoAt].toInt() : wa.aInfo.recno;
        wa.aInfo.bof = wa.aInfo.eof = false;
        wa.lNoData = false;
        if (std::any_of(wa.aSelectList.begin(), wa.aSelectList.end(), [](int m) { return m != 0; }))
            wa.lCollectingBehavior = false;
        return true;
    }

    bool updateRow(rt::Array& buffer) {
        if (!wa.lCanUpd) {
            wa.RuntimeErr("5", SR_MSG(5) + wa.cFileName);
            return false;
        }
        const int db = wa.oSql->nSystemID;
        std::string assignments;
        wa.aOldBuffer.resize(wa.aFields.size());
        for (std::size_t i = 0; i < wa.aFields.size(); ++i) {
            const SR_COLUMN& col = wa.aFields[i];
            if (static_cast<int>(i) + 1 == wa.hnRecno || isSyntheticColumn(col.name)) continue;
            if (buffer[i].identical(wa.aOldBuffer[i])) continue;
            if (!holds(col, buffer[i])) return false;
            if (!assignments.empty()) assignments += ", ";
            assignments += SR_DBQUALIFY(col.name, db) + " = " + columnLiteral(col, buffer[i]);
        }
        if (assignments.empty()) {
            // Nothing differs from the row as read: no statement at all.
            wa.aLocalBuffer = buffer;
            return true;
        }
        assignments += syntheticAssignments(buffer);
        const std::int64_t recno = buffer[static_cast<std::size_t>(wa.hnRecno - 1)].toInt();
        const std::string where =
            " WHERE " + wa.quotedRecno() + " = " + wa.Quoted(rt::Value::integer(recno), false, 15, 0);
        const std::string sql = wa.cUpd + assignments + where + wa.comment("Update");
        wa.cLastComm = sql;
        const int rc = wa.oSql->Execute(sql, false, wa.nLogMode);
        wa.oSql->FreeStatement();
        if (!sqlrc::succeeded(rc)) {
            wa.RuntimeErr("16", failure(SR_MSG(16), wa.oSql->LastError(), sql,
                                        std::string(kCrLf) + kCrLf + SR_MSG(14) + kCrLf));
            return false;
        }
        wa.aOldBuffer = buffer;
        wa.aLocalBuffer = buffer;
        if (wa.aInfo.windowBegin == 0 && wa.aInfo.windowEnd == 0) {
            wa.aCache[1] = buffer;
            wa.aInfo.slot = wa.aInfo.windowBegin = wa.aInfo.windowEnd = 1;
        } else if (wa.aInfo.slot > 0 && wa.aInfo.slot <= kCacheSize &&
                   wa.rowRecno(wa.aCache[static_cast<std::size_t>(wa.aInfo.slot)]) == recno) {
            wa.aCache[static_cast<std::size_t>(wa.aInfo.slot)] = buffer;
        }
        shareCurrentRow();
        return true;
    }

    bool insertRow(rt::Array& buffer) {
        if (!wa.lCanIns) {
            SR_MSGLOGFILE({rt::Value(SR_MSG(3) + wa.cFileName)});
            return false;
        }
        const int db = wa.oSql->nSystemID;
        const bool sequences = wa.oSql->lUseSequences && wa.lUseSequences;
        // A number handed by the caller (a copy that sets the sequence once
        // at its end) rather than one the driver picks.
        const bool callersNumber = wa.nAppendRecno > 0;
        std::vector<std::string> names, literals;
        for (std::size_t i = 0; i < wa.aFields.size(); ++i) {
            const SR_COLUMN& col = wa.aFields[i];
            if (isSyntheticColumn(col.name)) continue;
            if (static_cast<int>(i) + 1 == wa.hnRecno) {
                if (sequences) continue;  // the database assigns it
                std::int64_t n = wa.aInfo.recno > 0 ? wa.aInfo.recno : wa.GetNextRecordNumber();
                buffer[i] = rt::Value::integer(n, col.len);
                names.push_back(SR_DBQUALIFY(col.name, db));
                literals.push_back(wa.Quoted(buffer[i], false, 15, 0));
                continue;
            }
            if (buffer[i].isNil() && i < wa.aEmptyBuffer.size()) buffer[i] = wa.aEmptyBuffer[i];
            if (!holds(col, buffer[i])) return false;
            names.push_back(SR_DBQUALIFY(col.name, db));
            literals.push_back(columnLiteral(col, buffer[i]));
        }
        syntheticAssignments(buffer, &names, &literals);

        std::string columns, values;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) {
                columns += ", ";
                values += ", ";
            }
            columns += names[i];
            values += literals[i];
        }
        wa.cIns = "INSERT INTO " + wa.cQualifiedTableName + " ( " + columns + " ) VALUES ";
        std::string sql = wa.cIns + "( " + values + " )";
        const bool pg = db == sysid::PostgreSQL;
        if (pg && wa.hnRecno > 0) sql += " RETURNING " + wa.quotedRecno();
        sql += wa.comment("Insert");
        wa.cLastComm = sql;

        std::int64_t recno =
            wa.hnRecno > 0 && !sequences ? buffer[static_cast<std::size_t>(wa.hnRecno - 1)].toInt() : 0;
        const int rc = wa.oSql->Execute(sql, false, wa.nLogMode);
        if (!sqlrc::succeeded(rc)) {
            // The INSERT itself failed (a duplicate key, a value out of
            // range, a null the column refuses ...): told as such, with the
            // server's words.  Message 11 is for an INSERT that went in and
            // whose record number could not be read back, below.
            const std::string error = wa.oSql->LastError();
            wa.oSql->FreeStatement();
            wa.RuntimeErr("15", failure(SR_MSG(15) + wa.cFileName + ": ", error, sql, kStatementLabel));
            return false;
        }
        if (pg && wa.hnRecno > 0) {
            if (wa.oSql->FetchRaw() == sqlrc::Success) recno = wa.oSql->FieldGet(1, {}).toInt();
            wa.oSql->FreeStatement();
        } else {
            wa.oSql->FreeStatement();
            if (sequences && wa.hnRecno > 0) {
                // The insert id of this session: set by this very insert, and a
                // plain SELECT cannot abort a MySQL transaction.
                rt::Value rows;
                if (sqlrc::succeeded(wa.oSql->Exec("SELECT LAST_INSERT_ID()", false, true, &rows)) && rows.size() > 0)
                    recno = rows.at(0).at(0).toInt();
            }
        }
        if (wa.hnRecno > 0 && recno <= 0) {
            wa.RuntimeErr("11", SR_MSG(11) + wa.cFileName);
            return false;
        }
        if (pg && wa.hnRecno > 0 && !sequences && !callersNumber) keepSequenceAhead(recno);
        if (wa.hnRecno > 0)
            buffer[static_cast<std::size_t>(wa.hnRecno - 1)] =
                rt::Value::integer(recno, wa.aFields[static_cast<std::size_t>(wa.hnRecno - 1)].len);

        if (wa.aInfo.shared && std::find(wa.aLocked.begin(), wa.aLocked.end(), recno) == wa.aLocked.end())
            wa.aLocked.push_back(recno);
        wa.lEmptyTable = false;
        wa.aInfo.lastRec = std::max(wa.aInfo.lastRec, recno);
        wa.nLastRecordAded = recno;
        wa.aLocalBuffer = buffer;
        wa.aOldBuffer = buffer;
        wa.aCache[1] = buffer;
        wa.aInfo.slot = wa.aInfo.windowBegin = wa.aInfo.windowEnd = 1;
        shareCurrentRow();
        return true;
    }

    // The driver numbered the row itself (sequences switched off): the
    // table's sequence is moved past that number, or the next append the
    // database numbers (once the switch is back on, or from another
    // program) would meet it again and be refused as a duplicate.  MySQL's
    // AUTO_INCREMENT moves past a given number by itself.  Under a
    // savepoint: a table without a sequence of its own (made elsewhere)
    // refuses the statement and the transaction goes on.
    void keepSequenceAhead(std::int64_t recno) {
        if (wa.lTcNextRecord || wa.nSequencePerTable == 2) return;
        const int id = wa.oSql->nSystemID;
        const std::string sequence = recnoSequenceName(wa);
        if (sequence.empty()) return;
        const std::string n = std::to_string(recno);
        execGuarded(*wa.oSql, "SELECT setval(" + SR_SUBQUOTED('C', rt::Value(sequence), id) + ", " + n + ") FROM " +
                                  sequence + " WHERE last_value < " + n + " OR (last_value = " + n +
                                  " AND NOT is_called)" + wa.comment("Sequence"));
    }

    // The error text of a statement that failed: the message and the
    // database's words first, then the statement's head (none when the
    // connection is gone: that is not the row's fault, and the log gets
    // no row data).  A statement longer than the server takes was never
    // sent: no INSERT or UPDATE failed, and the reason it was not sent,
    // with the size that decided it, is all the text says before it.
    std::string failure(const std::string& message, const std::string& error, const std::string& sql,
                        const std::string& label) const {
        if (wa.oSql->TooLongToSend(sql.size()))
            return statementTooLong(sql.size(), wa.oSql->StatementLimit()) + " (" + wa.cFileName + ")" +
                   kStatementLabel + statementExcerpt(sql);
        std::string text = message + error;
        if (!wa.oSql->sessionLost()) text += label + statementExcerpt(sql);
        return text;
    }

    // Other areas open on the same table see the current row as written.
    void shareCurrentRow() {
        _SR_SCANEXEC(wa, [this](RegisteredWorkArea& a) {
            if (auto* other = dynamic_cast<SR_WORKAREA*>(&a); other && other != &wa) wa.CheckCache(*other);
        });
    }

    void markDeletedValue(bool deleted) {
        if (wa.hnDeleted <= 0) return;
        const std::size_t at = static_cast<std::size_t>(wa.hnDeleted - 1);
        const rt::Value flag(deleted ? (wa.nTCCompat > 0 ? "*" : "T") : " ");
        if (wa.aLocalBuffer.size() > at) wa.aLocalBuffer[at] = flag;
        if (wa.aOldBuffer.size() > at) wa.aOldBuffer[at] = flag;
        if (wa.aInfo.slot > 0 && wa.aInfo.slot <= kCacheSize) {
            rt::Array& row = wa.aCache[static_cast<std::size_t>(wa.aInfo.slot)];
            if (row.size() > at && wa.rowRecno(row) == wa.aInfo.recno) row[at] = flag;
        }
    }

    bool deletedFlagStatement(bool deleted) {
        const std::string col = SR_DBQUALIFY(wa.cDeletedName, wa.oSql->nSystemID);
        std::string set;
        if (deleted) {
            if (wa.nTCCompat >= 4) set = col + " = '*', R_E_C_D_E_L_ = R_E_C_N_O_ ";
            else if (wa.nTCCompat >= 2) set = col + " = '*' ";
            else set = col + " = 'T' ";
        } else {
            set = wa.nTCCompat >= 4 ? col + " = ' ', R_E_C_D_E_L_ = 0 " : col + " = ' ' ";
        }
        const std::string sql = wa.cUpd + set + wa.WhereEqual() + wa.comment(deleted ? "Delete" : "Recall");
        // A recall that fails is an update of the row that failed, not a
        // deletion.
        return runDeleteStatement(sql, deleted ? 13 : 16);
    }

    // The DELETE of the row, or the update of its deleted flag; a failure
    // is told with `message` (13 for a deletion, 16 for a recall).
    bool runDeleteStatement(const std::string& sql, int message = 13) {
        wa.cLastComm = sql;
        const int rc = wa.oSql->Execute(sql, false, wa.nLogMode);
        wa.oSql->FreeStatement();
        if (sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData) return true;
        wa.RuntimeErr(std::to_string(message),
                      failure(SR_MSG(message), wa.oSql->LastError(), sql, std::string(kCrLf) + SR_MSG(14) + kCrLf));
        return false;
    }
};

}  // namespace

void SR_WORKAREA::ColumnValueText(const SR_COLUMN& col, const rt::Value& value, SqlValueText& out) const {
    using Kind = SqlValueText::Kind;
    const int db = oSql ? oSql->nSystemID : sysid::PostgreSQL;
    if (col.special == -101) {  // date kept in a numeric column as yyyymmdd
        if (value.isDate()) {
            out.kind = Kind::Bare;
            if (value.date().empty()) {
                if (col.nullable) out.kind = Kind::Null, out.text.clear();
                else out.text = "0";
            } else {
                out.text = sqltext::dtos(value.date());
            }
            return;
        }
        return ValueTextNull(value, col.nullable, col.len, col.dec, -1, false, out);
    }
    if (col.special == -102 && value.isNumber())  // number kept in a text column
        return ValueText(rt::Value(sqltext::str(value.numInfo(), col.len, col.dec)), false, col.len, -1, -1, false,
                         out);
    if (col.type == 'M') {
        if (value.isArray() || value.isHash()) {
            const rt::Value xmlMemo = SR_GETUSEXMLFIELD();
            const bool asXml = value.isArray() && xmlMemo.isLogical() && xmlMemo.logical() && col.special == -30;
            const std::string text = asXml ? SR_ARRAYTOXML(value) : serialMemoText(value);
            return ValueText(rt::Value::memo(text), false, -1, -1, db, false, out);
        }
        return ValueTextNull(value, col.nullable, -1, -1, -1, true, out);
    }
    // A date and time as the column takes it: a time column gets the time
    // of day alone.  (What the column cannot hold never gets here: FIELDPUT,
    // the bulk load's rows and the row writer refuse it.)
    if (col.type == 'T' && value.isTimestamp() && !value.timestamp().empty()) {
        out.kind = Kind::Plain;
        out.text = sqltimestamp::text(value.timestamp(), col.len == 4);
        return;
    }
    // A double keeps every digit: the column's nominal decimals would round it.
    if (col.type == 'N' && col.db.floating && value.isNumber() && value.num() != 0) {
        out.text = sqltext::floatLiteral(value.numInfo());
        out.kind = Kind::Bare;
        if (out.text.size() >= 2 && out.text.front() == '\'' && out.text.back() == '\'') {
            // NaN and the infinities are quoted words.
            out.text = out.text.substr(1, out.text.size() - 2);
            out.kind = Kind::Plain;
        }
        return;
    }
    ValueTextNull(value, col.nullable, col.type == 'C' ? col.len : (col.type == 'N' ? col.len : -1),
                  col.type == 'N' ? col.dec : -1, -1, false, out);
}

void SR_WORKAREA::SetAppendRecno(std::int64_t recno) {
    lUseSequences = false;
    nAppendRecno = recno;
    aInfo.lastRec = recno - 1;
}

std::string SR_WORKAREA::ColumnLiteral(const SR_COLUMN& col, const rt::Value& value) const {
    SqlValueText t;
    ColumnValueText(col, value, t);
    return LiteralOf(t);
}

std::vector<std::pair<int, std::string>> SR_WORKAREA::SyntheticValues() const {
    std::vector<std::pair<int, std::string>> out;
    auto put = [&](int pos, const rt::BlockRef& block) {
        if (pos <= 0 || static_cast<std::size_t>(pos) > aFields.size() || !block) return;
        const SR_COLUMN& col = aFields[static_cast<std::size_t>(pos - 1)];
        rt::Value v = block->eval({});
        std::string s = v.isString() ? v.str() : SR_VAL2CHAR(v);
        if (col.len > 0 && static_cast<int>(s.size()) > col.len) s.resize(static_cast<std::size_t>(col.len));
        out.emplace_back(pos, std::move(s));
    };
    for (const SR_REGINDEX& idx : aIndexMgmnt) {
        if (!idx.idxCol.empty()) put(idx.indKeyPos, idx.keyBlock);
        if (idx.indForPos > 0) put(idx.indForPos, idx.forBlock);
    }
    return out;
}

bool SR_WORKAREA::WriteBuffer(bool insert, const rt::Array& buffer) { return RowWriter{*this}.write(insert, buffer); }

bool SR_WORKAREA::sqlDeleteRec() {
    if (!oSql) return false;
    sqlGoCold();
    if (!lCanDel) {
        SR_MSGLOGFILE({rt::Value(SR_MSG(12) + cFileName)});
        return false;
    }
    if (aInfo.deleted) return true;
    if (aInfo.eof) return true;  // the blank record is no row of the table
    if (hnDeleted > 0 && SR_USEDELETEDS()) {
        if (!RowWriter{*this}.deletedFlagStatement(true)) return false;
        aInfo.deleted = true;
        RowWriter{*this}.markDeletedValue(true);
        RowWriter{*this}.shareCurrentRow();
        return true;
    }
    if (!RowWriter{*this}.runDeleteStatement(cDel + WhereEqual() + comment("Delete"))) return false;
    if (aInfo.recno == aInfo.lastRecno) aInfo.lastRecno = 0;
    if (aInfo.recno == aInfo.firstRecno) aInfo.firstRecno = 0;
    RowWriter{*this}.markDeletedValue(true);
    if (aInfo.slot > 0 && aInfo.slot <= kCacheSize) aCache[static_cast<std::size_t>(aInfo.slot)].clear();
    aInfo.deleted = true;
    return true;
}

bool SR_WORKAREA::sqlRecall() {
    if (!oSql) return false;
    sqlGoCold();
    if (!lCanDel || !SR_USEDELETEDS() || hnDeleted <= 0) {
        SR_MSGLOGFILE({rt::Value(SR_MSG(12) + cFileName)});
        return false;
    }
    if (!aInfo.deleted) return true;
    if (!RowWriter{*this}.deletedFlagStatement(false)) return false;
    aInfo.deleted = false;
    RowWriter{*this}.markDeletedValue(false);
    RowWriter{*this}.shareCurrentRow();
    return true;
}

}  // namespace rvz
