#include "sqldriver/sqldrv_bulk.h"

#include <algorithm>

#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

constexpr std::size_t kStreamChunk = 256 * 1024;

bool isOk(int rc) { return rc == sqlrc::Success || rc == sqlrc::SuccessWithInfo; }

bool isSyntheticColumn(const std::string& name) {
    return sqltext::startsWith(name, "INDKEY_") || sqltext::startsWith(name, "INDFOR_");
}

// A field of the COPY text format: backslash, tab, line feed and carriage
// return escaped; NUL bytes dropped (as the statements' escaping drops
// them: the server takes none).
void appendCopyText(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* esc = nullptr;
        switch (c) {
            case '\\': esc = "\\\\"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\0': esc = ""; break;
            default: continue;
        }
        out.append(text.data() + plain, i - plain);
        out += esc;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

SqlBulkWriter::SqlBulkWriter(SR_WORKAREA& wa, const std::vector<std::string>& fieldNames)
    : wa_(wa), conn_(wa.oSql) {
    if (!conn_ || !wa.lISAM || !wa.lCanIns || wa.hnRecno <= 0 || wa.lHistoric || wa.nTCCompat > 0) return;
    const int id = conn_->nSystemID;
    pg_ = id == sysid::PostgreSQL;
    if (!pg_ && id != sysid::MySQL && id != sysid::MariaDB) return;
    std::string names;
    std::vector<Column> synthetic;
    for (std::size_t i = 0; i < wa.aFields.size(); ++i) {
        const SR_COLUMN& col = wa.aFields[i];
        if (col.multiLang) return;
        Column c;
        c.position = static_cast<int>(i) + 1;
        if (isSyntheticColumn(col.name)) {
            c.synthetic = true;
            synthetic.push_back(c);
            continue;
        }
        c.recno = c.position == wa.hnRecno;
        // A plain character column of a known width, on a table without
        // compatibility rules: texts go through the short way.
        c.plainText = col.type == 'C' && col.special == 0 && col.len > 0 && !c.recno && i < wa.aEmptyBuffer.size() &&
                      wa.aEmptyBuffer[i].isString();
        if (!c.recno && col.iniField > 0) {
            const std::string& field = wa.aIniFields[static_cast<std::size_t>(col.iniField - 1)].name;
            for (std::size_t k = 0; k < fieldNames.size(); ++k)
                if (fieldNames[k] == field) {
                    c.source = static_cast<int>(k);
                    break;
                }
        }
        columns_.push_back(c);
    }
    // The INSERT of the work area names the synthetic columns last.
    columns_.insert(columns_.end(), synthetic.begin(), synthetic.end());
    for (const Column& c : columns_) {
        if (!names.empty()) names += ", ";
        names += SR_DBQUALIFY(wa.aFields[static_cast<std::size_t>(c.position - 1)].name, id);
    }
    if (pg_) {
        copyStatement_ = "COPY " + wa.cQualifiedTableName + " ( " + names + " ) FROM STDIN";
        copyText_ = true;
    } else {
        // LOAD DATA LOCAL where the server takes it (its text form is the
        // one COPY reads), else INSERT with many rows.
        rt::Value on;
        if (isOk(conn_->Exec("SELECT @@local_infile", false, true, &on)) && on.size() > 0 && on.at(0).at(0).toInt() == 1) {
            copyStatement_ = "LOAD DATA LOCAL INFILE 'rows' INTO TABLE " + wa.cQualifiedTableName +
                             " CHARACTER SET latin1 ( " + names + " )";
            copyText_ = true;
        }
        insertPrefix_ = "INSERT INTO " + wa.cQualifiedTableName + " ( " + names + " ) VALUES ";
    }
    usable_ = true;
}

SqlBulkWriter::~SqlBulkWriter() {
    if (ahead_) wait();
}

void BulkBatch::clear() {
    buffer_.clear();
    offsets_.assign(1, 0);
    recnos_.clear();
    sent_ = 0;
    streaming_ = false;
    if (copyOpen_) {
        // A copy left open is ended without its rows.
        copyOpen_->CopyEnd();
        copyOpen_->RollBack();
        copyOpen_ = nullptr;
    }
}

bool SqlBulkWriter::add(BulkBatch& batch, std::span<const rt::Value> values, std::int64_t recno) {
    const std::size_t mark = batch.buffer_.size();
    if (stage(batch.buffer_, values, recno)) {
        batch.offsets_.push_back(batch.buffer_.size());
        batch.recnos_.push_back(recno);
        if (batch.streaming_) pushStream(batch, false);
        return true;
    }
    batch.buffer_.resize(mark);
    return false;
}

bool SqlBulkWriter::stage(std::string& out, std::span<const rt::Value> values, std::int64_t recno) {
    SqlValueText text;
    synthetic_.clear();
    bool syntheticRead = false;
    if (!copyText_) out += '(';
    bool first = true;
    for (const Column& c : columns_) {
        const std::size_t i = static_cast<std::size_t>(c.position - 1);
        const SR_COLUMN& col = wa_.aFields[i];
        if (c.recno) {
            wa_.ValueText(rt::Value::integer(recno, col.len), false, 15, 0, -1, false, text);
        } else if (c.synthetic) {
            if (!syntheticRead) {
                synthetic_ = wa_.SyntheticValues();
                syntheticRead = true;
            }
            auto it = std::find_if(synthetic_.begin(), synthetic_.end(),
                                   [&](const auto& s) { return s.first == c.position; });
            if (it == synthetic_.end()) {
                // Not worked out from any registered key: the blank the
                // INSERT would leave in it.
                wa_.ColumnValueText(col, wa_.aEmptyBuffer[i], text);
            } else {
                wa_.ValueText(rt::Value(it->second), false, col.len, -1, -1, false, text);
            }
        } else if (c.source >= 0 && static_cast<std::size_t>(c.source) < values.size()) {
            const rt::Value& given = values[static_cast<std::size_t>(c.source)];
            if (c.plainText && copyText_ && given.isString()) {
                if (!first) out += '\t';
                first = false;
                appendPlainText(out, col, given.str());
                continue;
            }
            std::optional<rt::Value> stored;
            if (col.type == 'M' && given.isString() && !given.isMemo())
                stored = wa_.ValueForColumn(c.position, rt::Value::memo(given.str()), wa_.aEmptyBuffer[i]);
            else
                stored = wa_.ValueForColumn(c.position, given, wa_.aEmptyBuffer[i]);
            if (!stored) return false;
            if (stored->isNil()) stored = wa_.aEmptyBuffer[i];
            wa_.ColumnValueText(col, *stored, text);
        } else {
            wa_.ColumnValueText(col, wa_.aEmptyBuffer[i], text);
        }
        if (text.kind == SqlValueText::Kind::Literal && copyText_) return false;
        if (!first) out += copyText_ ? '\t' : ',';
        first = false;
        appendField(out, text);
    }
    out += copyText_ ? "\n" : "),";
    return true;
}

void SqlBulkWriter::appendPlainText(std::string& out, const SR_COLUMN& col, std::string_view given) {
    // What FIELDPUT (ValueForColumn: cut or padded to the width) and the
    // INSERT (ValueTextNull) make of a text in a character column, without
    // building the values in between: a copy writes millions.  It gives
    // the general path's text, which the export's tests compare.
    const std::size_t len = static_cast<std::size_t>(col.len);
    const std::string_view cut = given.substr(0, std::min(given.size(), len));
    if (cut.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (col.nullable) out += "\\N";
        else if (!pg_ || !SETPGSOLDBEHAVIOR()) out += ' ';
        return;
    }
    if (pg_) {
        // A fixed character column pads anyway: no trailing blanks.
        const std::size_t end = cut.find_last_not_of(' ');
        appendCopyText(out, cut.substr(0, end + 1));
        return;
    }
    appendCopyText(out, cut);
    out.append(len - cut.size(), ' ');
}

void SqlBulkWriter::appendField(std::string& out, const SqlValueText& text) {
    if (!copyText_) {
        out += wa_.LiteralOf(text);
        return;
    }
    if (text.kind == SqlValueText::Kind::Null) out += "\\N";
    else appendCopyText(out, text.text);
}

void SqlBulkWriter::startStream(BulkBatch& batch) {
    batch.streaming_ = pg_;
    batch.sent_ = batch.offsets_.back();
    if (!batch.streaming_) return;
    batch.streamOk_ = conn_->CopyBegin(copyStatement_);
    batch.copyOpen_ = batch.streamOk_ ? conn_ : nullptr;
}

void SqlBulkWriter::pushStream(BulkBatch& batch, bool all) {
    const std::size_t end = batch.buffer_.size();
    if (!batch.streamOk_ || end <= batch.sent_ || (!all && end - batch.sent_ < kStreamChunk)) return;
    // Once the server stops taking rows (it refused one), the rest of the
    // batch is only staged: the copy's answer tells why at the end.
    batch.streamOk_ = conn_->CopyData(std::string_view(batch.buffer_).substr(batch.sent_, end - batch.sent_));
    batch.sent_ = end;
}

BulkResult SqlBulkWriter::finish(BulkBatch& batch) {
    if (!batch.streaming_) return send(batch, 0, batch.rows());
    batch.streaming_ = false;
    if (!batch.copyOpen_) return outcome(false);
    pushStream(batch, true);
    batch.copyOpen_ = nullptr;
    return finishCopy(batch, 0, batch.rows(), batch.streamOk_);
}

BulkResult SqlBulkWriter::finishCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok) {
    const int rc = conn_->CopyEnd();
    return checkedCopy(batch, first, last, ok && isOk(rc));
}

BulkResult SqlBulkWriter::checkedCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok) {
    skipped_.clear();
    refusedRow_.reset();
    if (ok && !pg_) {
        // LOAD DATA skips a row with a duplicate key: the count of rows it
        // took tells, and which ones are missing says what to report.
        const std::int64_t skipped = conn_->nCopySkippedDuplicates;
        const std::int64_t expected = static_cast<std::int64_t>(last - first) - skipped;
        if (conn_->GetAffectedRows() != expected) {
            conn_->cSQLError = "the load took " + std::to_string(conn_->GetAffectedRows()) + " of " +
                               std::to_string(last - first) + " rows";
            return outcome(false);
        }
        if (skipped > 0 && !findSkipped(batch, first, last, skipped)) {
            conn_->cSQLError = "the rows the load skipped could not be told";
            return outcome(false);
        }
    }
    if (!ok && conn_->nCopyRefusedRow > 0 && conn_->nCopyRefusedRow <= static_cast<std::int64_t>(last - first))
        refusedRow_ = first + static_cast<std::size_t>(conn_->nCopyRefusedRow - 1);
    return outcome(ok);
}

bool SqlBulkWriter::findSkipped(const BulkBatch& batch, std::size_t first, std::size_t last, std::int64_t count) {
    const std::string rec = SR_DBQUALIFY(wa_.cRecnoName, conn_->nSystemID);
    rt::Value rows;
    const std::string sql = "SELECT " + rec + " FROM " + wa_.cQualifiedTableName + " WHERE " + rec + " BETWEEN " +
                            std::to_string(batch.recno(first)) + " AND " + std::to_string(batch.recno(last - 1)) +
                            " ORDER BY " + rec;
    if (!isOk(conn_->Exec(sql, false, true, &rows)) || !rows.isArray()) return false;
    std::size_t k = 0;
    for (std::size_t i = first; i < last; ++i) {
        const bool present = k < rows.size() && rows.at(k).at(0).toInt() == batch.recno(i);
        if (present) ++k;
        else skipped_.push_back(i);
    }
    return static_cast<std::int64_t>(skipped_.size()) == count;
}

BulkResult SqlBulkWriter::send(BulkBatch& batch, std::size_t first, std::size_t last) {
    skipped_.clear();
    refusedRow_.reset();
    if (first >= last) return BulkResult::Done;
    const std::string_view rows =
        std::string_view(batch.buffer_).substr(batch.offsets_[first], batch.offsets_[last] - batch.offsets_[first]);
    if (copyText_) {
        if (!conn_->CopyBegin(copyStatement_)) return outcome(false);
        const bool sent = conn_->CopyData(rows);
        return finishCopy(batch, first, last, sent);
    }
    std::string sql;
    sql.reserve(insertPrefix_.size() + rows.size());
    sql += insertPrefix_;
    sql += rows.substr(0, rows.size() - 1);  // without the last comma
    const int rc = conn_->Exec(sql, false);
    return outcome(isOk(rc));
}

bool SqlBulkWriter::sendAhead(BulkBatch& batch) {
    if (pg_ || !copyText_ || ahead_ || batch.rows() == 0) return false;
    if (!conn_->CopyBegin(copyStatement_) || !conn_->CopyData(batch.buffer_)) return false;
    if (!conn_->CopyEndInBackground()) {
        conn_->CopyEnd();  // never sent: the load is ended right here and refused below
        conn_->RollBack();
        return false;
    }
    ahead_ = &batch;
    return true;
}

BulkResult SqlBulkWriter::wait() {
    if (!ahead_) return BulkResult::Done;
    const BulkBatch& batch = *ahead_;
    ahead_ = nullptr;
    const int rc = conn_->CopyWait();
    return checkedCopy(batch, 0, batch.rows(), isOk(rc));
}

BulkResult SqlBulkWriter::outcome(bool ok) {
    if (ok) {
        if (isOk(conn_->Commit())) return BulkResult::Done;
        ok = false;
    }
    error_ = conn_->cSQLError;
    if (conn_->sessionLost()) return BulkResult::Lost;
    conn_->RollBack();
    if (conn_->sessionLost()) return BulkResult::Lost;
    return BulkResult::Refused;
}

void setRecnoSequence(SR_WORKAREA& wa, std::int64_t last) {
    SR_CONNECTION* c = wa.oSql;
    if (!c || c->nSystemID != sysid::PostgreSQL || !c->lUseSequences || wa.nSequencePerTable == 2) return;
    const int id = c->nSystemID;
    // The sequence the table was created with; a table without one (made
    // elsewhere) refuses the statement, which changes nothing.
    const std::string seq = SR_SUBQUOTED('C', rt::Value(wa.cOwner + SR_DBQUALIFY(LIMITLEN(wa.cFileName, 3) + "_SQ", id)), id);
    const std::string to = last > 0 ? std::to_string(last) + ", true" : "1, false";
    execGuarded(*c, "SELECT setval(" + seq + ", " + to + ")");
    c->Commit();
}

}  // namespace rvz
