#include "sqldriver/sqldrv_bulk.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime/decimal.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_bulk_keys.h"
#include "sqldriver/sqldrv_sequence.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

// Rows of a streamed batch go to the server in pieces of this size while
// the next ones are read, so that it works on them meanwhile (a small
// file's rows would otherwise all wait for its last one).
constexpr std::size_t kStreamChunk = 32 * 1024;
// Of a batch MySQL/MariaDB's load takes while it is staged, at most so
// much goes as it is staged (copied; the rest goes from the staged text).
constexpr std::size_t kStreamCopyBytes = std::size_t{1} << 20;
// A value this long is staged with room for its escapes at once.
constexpr std::size_t kLargeValue = 256 * 1024;
// Between a statement's error and its head, as the row writer logs it.
constexpr std::string_view kStatementHead = " SQL Statement: ";

// Nothing but blanks, tabs and line ends (what the INSERT takes for an
// empty text).
bool blankText(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

bool isSyntheticColumn(const std::string& name) {
    return sqltext::startsWith(name, "INDKEY_") || sqltext::startsWith(name, "INDFOR_");
}

// The bytes a field of the load text escapes, marked once: a row's texts
// are scanned for them millions of times.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'\\', '\t', '\n', '\r', '\0'}) t[c] = true;
    return t;
}();

// Whether any of the 8 bytes of `w` is one that needs escaping: a
// backslash, or a byte below 14 (tab, line feed, carriage return and NUL
// among them; the others are told apart byte by byte).  Texts are mostly
// letters and digits, so most words are passed over whole.
bool mayNeedEscape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t backslash = w ^ (ones * '\\');
    const std::uint64_t isBackslash = (backslash - ones) & ~backslash & highs;
    const std::uint64_t isLow = (w - ones * 14) & ~w & highs;
    return (isBackslash | isLow) != 0;
}

}  // namespace

void appendCopyText(std::string& out, std::string_view text, bool pg) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((i & 7) == 0 && text.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (!mayNeedEscape(w)) {
                i += 7;
                continue;
            }
        }
        const char c = text[i];
        if (!kEscaped[static_cast<unsigned char>(c)]) continue;
        const char* esc = "";
        switch (c) {
            case '\\': esc = "\\\\"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            default: esc = pg ? "" : "\\0"; break;  // NUL
        }
        out.append(text.data() + plain, i - plain);
        out += esc;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

SqlBulkWriter::SqlBulkWriter(SR_WORKAREA& wa, const std::vector<std::string>& fieldNames) : wa_(wa), conn_(wa.oSql) {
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
        // Likewise numbers (not doubles, which keep every digit), dates and
        // logicals whose columns hold values of their kind.
        if (!c.recno && col.special == 0 && i < wa.aEmptyBuffer.size()) {
            const rt::Value& empty = wa.aEmptyBuffer[i];
            if (col.type == 'N' && col.len > 0 && !col.db.floating && empty.isNumber()) c.plainValue = 'N';
            else if (col.type == 'D' && empty.isDate()) c.plainValue = 'D';
            else if (col.type == 'L' && empty.isLogical()) c.plainValue = 'L';
        }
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
        // one COPY reads), else INSERT with many rows.  The loads run on the
        // connection's load session, the only one that offers local files.
        // Whether the server takes local files is asked once a connection:
        // should another session turn it off meanwhile, a load refused for
        // it goes row by row the ordinary way, and nothing is lost.
        if (!conn_->oServerTakesLocalFiles) {
            rt::Value on;
            conn_->oServerTakesLocalFiles = sqlrc::succeeded(conn_->Exec("SELECT @@local_infile", false, true, &on)) &&
                                            on.size() > 0 && on.at(0).at(0).toInt() == 1;
        }
        SR_CONNECTION* load = nullptr;
        if (*conn_->oServerTakesLocalFiles && (load = conn_->LoadConnection()) != nullptr) {
            conn_ = load;
            copyStatement_ = "LOAD DATA LOCAL INFILE 'rows' INTO TABLE " + wa.cQualifiedTableName +
                             " CHARACTER SET latin1 ( " + names + " )";
            copyText_ = true;
        }
        insertPrefix_ = "INSERT INTO " + wa.cQualifiedTableName + " ( " + names + " ) VALUES ";
    }
    if (!synthetic.empty()) keysOfIndexes_ = std::make_unique<SyntheticKeys>(wa, fieldNames);
    usable_ = true;
}

SqlBulkWriter::~SqlBulkWriter() {
    // Rows the caller never settled do not stay.
    if (ahead_) takeBack(*ahead_);
    for (BulkBatch* b : laneBatch_)
        if (b) takeBack(*b);
    if (lockWaitSet_ && sqlrc::succeeded(conn_->Exec("SELECT set_config('lock_timeout', '0', false)", false)))
        conn_->Commit();
}

void BulkBatch::clear() {
    if (writer_) writer_->release(*this);
    buffer_.clear();
    offsets_.assign(1, 0);
    recnos_.clear();
    keys_.clear();
    sent_ = 0;
    streaming_ = false;
    streamOk_ = false;
    ahead_ = false;
    waiting_ = false;
}

void SqlBulkWriter::release(BulkBatch& batch) {
    if (ahead_ == &batch || batch.lane_ >= 0) takeBack(batch);
    if (batch.copyOpen_) {
        // A copy left open is ended without its rows.
        batch.copyOpen_->CopyEnd();
        batch.copyOpen_->RollBack();
        batch.copyOpen_ = nullptr;
    }
}

bool SqlBulkWriter::add(BulkBatch& batch, std::span<const rt::Value> values, std::int64_t recno) {
    batch.writer_ = this;
    const std::size_t mark = batch.buffer_.size();
    keyParts_.clear();
    if (stage(batch.buffer_, values, recno)) {
        if (trackKeys_) trackKey(batch, keyOf(batch.buffer_));
        batch.offsets_.push_back(batch.buffer_.size());
        batch.recnos_.push_back(recno);
        if (batch.streaming_ && !batch.waiting_) pushStream(batch, false);
        return true;
    }
    batch.buffer_.resize(mark);
    return false;
}

bool SqlBulkWriter::stage(std::string& out, std::span<const rt::Value> values, std::int64_t recno) {
    SqlValueText text;
    if (copyText_) {
        // Room for a row with large texts (memos of megabytes), every byte
        // of them escaped, taken at once: the text grown step by step would
        // hold its old and new copies at each step.  Untouched room costs
        // no memory.
        std::size_t large = 0;
        for (const rt::Value& v : values)
            if (v.isString() && v.str().size() >= kLargeValue) large += v.str().size();
        if (large > 0) out.reserve(out.size() + 2 * large + kLargeValue);
    }
    if (keysOfIndexes_) keysOfIndexes_->startRow();
    if (!copyText_) out += '(';
    bool first = true;
    for (const Column& c : columns_) {
        const std::size_t i = static_cast<std::size_t>(c.position - 1);
        const SR_COLUMN& col = wa_.aFields[i];
        if (c.recno && copyText_) {
            // The record number's digits, as the INSERT writes them.
            if (!first) out += '\t';
            first = false;
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, recno).ptr);
            continue;
        } else if (c.recno) {
            wa_.ValueText(rt::Value::integer(recno, col.len), false, 15, 0, -1, false, text);
        } else if (c.synthetic) {
            if (!first) out += copyText_ ? '\t' : ',';
            first = false;
            appendSynthetic(out, c, values);
            continue;
        } else if (c.source >= 0 && static_cast<std::size_t>(c.source) < values.size()) {
            const rt::Value& given = values[static_cast<std::size_t>(c.source)];
            if (c.plainText && copyText_ && given.isString()) {
                if (!first) out += '\t';
                first = false;
                const std::size_t at = out.size();
                appendPlainText(out, col, given.str());
                if (c.key) keyParts_.emplace_back(at, out.size());
                continue;
            }
            if (c.plainValue && copyText_) {
                const std::size_t mark = out.size();
                if (!first) out += '\t';
                const std::size_t at = out.size();
                if (appendPlainValue(out, c, col, given)) {
                    first = false;
                    if (c.key) keyParts_.emplace_back(at, out.size());
                    continue;
                }
                out.resize(mark);
            }
            if (col.type == 'M' && col.special != -101 && copyText_ && given.isString()) {
                if (!first) out += '\t';
                first = false;
                appendMemoText(out, col, given.str());
                continue;
            }
            std::optional<rt::Value> stored;
            if (col.type == 'M' && given.isString() && !given.isMemo())
                stored = wa_.ValueForColumn(c.position, rt::Value::memo(given.str()), wa_.aEmptyBuffer[i]);
            else stored = wa_.ValueForColumn(c.position, given, wa_.aEmptyBuffer[i]);
            if (!stored) return false;
            if (stored->isNil()) stored = wa_.aEmptyBuffer[i];
            wa_.ColumnValueText(col, *stored, text);
        } else {
            wa_.ColumnValueText(col, wa_.aEmptyBuffer[i], text);
        }
        if (text.kind == SqlValueText::Kind::Literal && copyText_) return false;
        if (!first) out += copyText_ ? '\t' : ',';
        first = false;
        const std::size_t at = out.size();
        appendField(out, text);
        if (c.key) keyParts_.emplace_back(at, out.size());
    }
    out += copyText_ ? "\n" : "),";
    return true;
}

void SqlBulkWriter::appendSynthetic(std::string& out, const Column& c, std::span<const rt::Value> values) {
    const std::size_t i = static_cast<std::size_t>(c.position - 1);
    const SR_COLUMN& col = wa_.aFields[i];
    SqlValueText text;
    std::string& key = keyText_;
    if (!keysOfIndexes_ || !keysOfIndexes_->value(c.position, values, key)) {
        // Not worked out from any registered key: the blank the INSERT
        // would leave in it.
        wa_.ColumnValueText(col, wa_.aEmptyBuffer[i], text);
    } else if (copyText_) {
        // A character text cut to the column, without the blanks a fixed
        // column pads with anyway (PostgreSQL): as ValueText writes it.
        std::string_view v = key;
        if (col.len > 0 && v.size() > static_cast<std::size_t>(col.len))
            v = v.substr(0, static_cast<std::size_t>(col.len));
        if (pg_) {
            const std::size_t end = v.find_last_not_of(' ');
            v = end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1);
        }
        appendCopyText(out, v, pg_);
        return;
    } else {
        wa_.ValueText(rt::Value(key), false, col.len, -1, -1, false, text);
    }
    appendField(out, text);
}

void SqlBulkWriter::appendPlainText(std::string& out, const SR_COLUMN& col, std::string_view given) {
    // What FIELDPUT (ValueForColumn: cut or padded to the width) and the
    // INSERT (ValueTextNull) make of a text in a character column, without
    // building the values in between: a copy writes millions.  It gives
    // the general path's text, which the export's tests compare.
    const std::size_t len = static_cast<std::size_t>(col.len);
    const std::string_view cut = given.substr(0, std::min(given.size(), len));
    if (blankText(cut)) {
        if (col.nullable) out += "\\N";
        else if (!pg_ || !SETPGSOLDBEHAVIOR()) out += ' ';
        return;
    }
    if (pg_ || col.db.blankPadded) {
        // A fixed character column pads anyway: no trailing blanks (fewer
        // bytes for the server to read, the same value stored).
        const std::size_t end = cut.find_last_not_of(' ');
        appendCopyText(out, cut.substr(0, end + 1), pg_);
        return;
    }
    appendCopyText(out, cut, pg_);
    out.append(len - cut.size(), ' ');
}

void SqlBulkWriter::appendMemoText(std::string& out, const SR_COLUMN& col, std::string_view given) {
    // What FIELDPUT (ValueForColumn: a memo column keeps the text as it
    // is) and the INSERT (ValueTextNull) make of a text in a memo column,
    // without the two copies of it they make on the way: a memo can be
    // megabytes.  It gives the general path's text.
    if (given.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (col.nullable) out += "\\N";
        else if (!pg_ || !SETPGSOLDBEHAVIOR()) out += ' ';
        return;
    }
    appendCopyText(out, given, pg_);
}

bool SqlBulkWriter::appendPlainValue(std::string& out, const Column& c, const SR_COLUMN& col, const rt::Value& given) {
    // What FIELDPUT (ValueForColumn: a number takes the column's shape) and
    // the INSERT (ColumnValueText: an empty number or date is NULL where
    // the column takes one) make of a value of the column's own kind,
    // without the values in between.  Any other value goes the long way.
    switch (c.plainValue) {
        case 'N': {
            if (!given.isNumber()) return false;
            // Empty by the value the column stores (rounded to its
            // decimals, as ValueTextNull decides): 0.001 in a column of 2
            // decimals is NULL where the column takes one, as 0 is.
            const rt::Number n = rt::withShape(given.numInfo(), col.len, col.dec > 0 ? col.dec : 0);
            const std::size_t at = out.size();
            out += sqltext::digits(n, col.dec < 0 ? 0 : col.dec);
            if (out.find_first_of("123456789", at) == std::string::npos) {
                out.resize(at);
                out += col.nullable ? "\\N" : "0";
            }
            return true;
        }
        case 'D':
            if (!given.isDate()) return false;
            if (given.date().empty()) out += "\\N";
            else out += sqltext::dtos(given.date());
            return true;
        case 'L':
            if (!given.isLogical()) return false;
            if (pg_) out += given.logical() ? "true" : "false";
            else out += given.logical() ? "1" : "0";
            return true;
        default: return false;
    }
}

void SqlBulkWriter::appendField(std::string& out, const SqlValueText& text) {
    if (!copyText_) {
        out += wa_.LiteralOf(text);
        return;
    }
    switch (text.kind) {
        case SqlValueText::Kind::Null: out += "\\N"; break;
        // Digits, dates, blanks and words that a statement writes unescaped
        // hold nothing to escape.
        case SqlValueText::Kind::Bare:
        case SqlValueText::Kind::Plain: out += text.text; break;
        default: appendCopyText(out, text.text, pg_); break;
    }
}

void SqlBulkWriter::startStream(BulkBatch& batch) {
    batch.writer_ = this;
    // A MySQL/MariaDB load streams only while no other load is under way
    // on its session (one at a time): else the batch is staged whole and
    // goes after it.
    batch.streaming_ = pg_ || (copyText_ && !ahead_);
    batch.sent_ = batch.offsets_.back();
    if (!batch.streaming_) return;
    if (!lanes_.empty()) {
        // On a free lane; with none free the batch goes ahead later.
        batch.streaming_ = startLane(batch);
        return;
    }
    conn_->clearRefusal();
    batch.streamOk_ = conn_->CopyBegin(copyStatement_);
    batch.copyOpen_ = batch.streamOk_ ? conn_ : nullptr;
}

bool SqlBulkWriter::canStart() const { return lanes_.empty() || freeLane() >= 0; }

void SqlBulkWriter::resume(BulkBatch& batch) {
    batch.waiting_ = false;
    if (batch.streaming_) pushStream(batch, false);
}

void SqlBulkWriter::pushStream(BulkBatch& batch, bool all) {
    const std::size_t end = batch.buffer_.size();
    if (!batch.streamOk_ || end <= batch.sent_ || (!all && end - batch.sent_ < kStreamChunk)) return;
    // MySQL/MariaDB's load holds what it is handed until it sends it: the
    // rows streamed while the batch is staged are copies (the staged text
    // moves as it grows), so only its first part streams, and the rest goes
    // from the staged text once the batch is whole.
    if (!pg_ && !all && batch.sent_ >= kStreamCopyBytes) return;
    // Once the server stops taking rows (it refused one), the rest of the
    // batch is only staged: the copy's answer tells why at the end.
    const std::string_view rows = std::string_view(batch.buffer_).substr(batch.sent_, end - batch.sent_);
    batch.streamOk_ =
        batch.lane_ >= 0 ? lanes_[static_cast<std::size_t>(batch.lane_)]->data(rows) : conn_->CopyData(rows, all);
    batch.sent_ = end;
}

BulkResult SqlBulkWriter::finish(BulkBatch& batch, const std::function<void()>& meanwhile) {
    if (batch.rows() == 0) {
        // A copy begun for rows that all went another way.
        release(batch);
        return BulkResult::Done;
    }
    if (batch.waiting_) resume(batch);
    if (batch.lane_ >= 0) {
        // Streamed on a lane: it goes ahead and is settled at once.
        sendAhead(batch, 0, batch.rows());
        return settle(batch);
    }
    if (!batch.streaming_) return send(batch, 0, batch.rows());
    batch.streaming_ = false;
    if (!batch.copyOpen_) return outcome(false);
    pushStream(batch, true);
    batch.copyOpen_ = nullptr;
    return finishCopy(batch, 0, batch.rows(), batch.streamOk_, meanwhile);
}

BulkResult SqlBulkWriter::finishCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok,
                                     const std::function<void()>& meanwhile) {
    int rc = 0;
    if (meanwhile && conn_->CopyEndInBackground()) {
        meanwhile();
        rc = conn_->CopyWait();
    } else {
        rc = conn_->CopyEnd();
    }
    return checkedCopy(batch, first, last, ok && sqlrc::succeeded(rc));
}

BulkResult SqlBulkWriter::checkedCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok) {
    skipped_.clear();
    skippedReason_.clear();
    refusedRow_.reset();
    refusedUnsent_ = false;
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
        skippedReason_ = conn_->cCopySkipped;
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
    if (!sqlrc::succeeded(conn_->Exec(sql, false, true, &rows)) || !rows.isArray()) return false;
    std::size_t k = 0;
    for (std::size_t i = first; i < last; ++i) {
        const bool present = k < rows.size() && rows.at(k).at(0).toInt() == batch.recno(i);
        if (present) ++k;
        else skipped_.push_back(i);
    }
    return static_cast<std::int64_t>(skipped_.size()) == count;
}

BulkResult SqlBulkWriter::send(BulkBatch& batch, std::size_t first, std::size_t last) {
    conn_->clearRefusal();
    skipped_.clear();
    refusedRow_.reset();
    refusedUnsent_ = false;
    if (first >= last) return BulkResult::Done;
    const std::string_view rows =
        std::string_view(batch.buffer_).substr(batch.offsets_[first], batch.offsets_[last] - batch.offsets_[first]);
    if (copyText_) {
        if (!conn_->CopyBegin(copyStatement_)) return outcome(false);
        const bool sent = conn_->CopyData(rows);
        return finishCopy(batch, first, last, sent);
    }
    // As many INSERTs as the server's statement limit asks for, all in the
    // batch's one transaction.  A row that alone passes the limit refuses
    // the batch before anything is sent, naming that row (refusedUnsent):
    // its own INSERT passes it too, so it is refused with that reason.
    const std::size_t limit = conn_->StatementLimit();
    // The INSERT of staged rows [a, b): the prefix, then their tuples
    // without the last comma.
    auto statementBytes = [&](std::size_t a, std::size_t b) {
        return insertPrefix_.size() + batch.offsets_[b] - batch.offsets_[a] - 1;
    };
    if (limit > 0)
        for (std::size_t i = first; i < last; ++i)
            if (statementBytes(i, i + 1) > limit) {
                refusedRow_ = i;
                refusedUnsent_ = true;
                // Logged as every statement is, with its head: the INSERT
                // of this row, never built whole.
                const std::size_t bytes = statementBytes(i, i + 1);
                const std::string head =
                    insertPrefix_ +
                    batch.buffer_.substr(batch.offsets_[i],
                                         std::min<std::size_t>(bytes - insertPrefix_.size(), rt::kExcerptBytes + 4));
                conn_->cSQLError =
                    statementTooLong(bytes, limit) + std::string(kStatementHead) + statementExcerpt(head, bytes);
                return outcome(false);
            }
    std::string sql;
    for (std::size_t a = first; a < last;) {
        std::size_t b = last;
        if (limit > 0)
            for (b = a + 1; b < last && statementBytes(a, b + 1) <= limit;) ++b;
        const std::string_view part =
            std::string_view(batch.buffer_)
                .substr(batch.offsets_[a], batch.offsets_[b] - batch.offsets_[a] - 1);  // without the last comma
        sql.clear();
        sql.reserve(insertPrefix_.size() + part.size());
        sql += insertPrefix_;
        sql += part;
        if (!sqlrc::succeeded(conn_->Exec(sql, false))) return outcome(false);
        a = b;
    }
    return outcome(true);
}

bool SqlBulkWriter::canSendAhead(const BulkBatch& batch) const {
    if (!lanes_.empty()) return batch.lane_ >= 0 || freeLane() >= 0;
    return !pg_ && copyText_ && !ahead_;
}

bool SqlBulkWriter::sendAhead(BulkBatch& batch) { return sendAhead(batch, 0, batch.rows()); }

bool SqlBulkWriter::sendAhead(BulkBatch& batch, std::size_t first, std::size_t last) {
    batch.writer_ = this;
    if (first >= last || last > batch.rows()) return false;
    const bool whole = first == 0 && last == batch.rows();
    if (!lanes_.empty()) {
        if (batch.waiting_) return false;
        if (!whole && batch.lane_ >= 0) return false;  // a part goes on a copy of its own
        if (batch.lane_ < 0) {
            if (!startLane(batch)) return false;
            batch.sent_ = batch.offsets_[first];
        }
        batch.aheadFirst_ = first;
        batch.aheadLast_ = last;
        CopyLane& lane = *lanes_[static_cast<std::size_t>(batch.lane_)];
        if (whole) {
            pushStream(batch, true);
        } else if (batch.streamOk_) {
            batch.streamOk_ =
                lane.data(std::string_view(batch.buffer_)
                              .substr(batch.offsets_[first], batch.offsets_[last] - batch.offsets_[first]));
        }
        batch.streamOk_ = lane.end() && batch.streamOk_;
        batch.streaming_ = false;
        batch.ahead_ = true;
        return true;
    }
    if (!whole || pg_ || !copyText_ || ahead_ || batch.rows() == 0) return false;
    if (batch.streaming_) {
        // Its load is under way: the rest of its rows, and it ends.
        batch.streaming_ = false;
        if (!batch.copyOpen_) return false;
        pushStream(batch, true);
        batch.copyOpen_ = nullptr;
    } else {
        conn_->clearRefusal();
        if (!conn_->CopyBegin(copyStatement_) || !conn_->CopyData(batch.buffer_)) return false;
    }
    if (!conn_->CopyEndInBackground()) {
        conn_->CopyEnd();  // never sent: the load is ended right here and refused below
        conn_->RollBack();
        return false;
    }
    ahead_ = &batch;
    batch.ahead_ = true;
    batch.aheadFirst_ = 0;
    batch.aheadLast_ = batch.rows();
    return true;
}

bool SqlBulkWriter::answered(BulkBatch& batch) {
    if (batch.lane_ >= 0 && batch.ahead_) return lanes_[static_cast<std::size_t>(batch.lane_)]->ready();
    return false;
}

BulkResult SqlBulkWriter::settle(BulkBatch& batch) {
    if (batch.lane_ >= 0) return settleLane(batch);
    if (ahead_ != &batch) return BulkResult::Done;
    ahead_ = nullptr;
    batch.ahead_ = false;
    const int rc = conn_->CopyWait();
    return checkedCopy(batch, batch.aheadFirst_, batch.aheadLast_, sqlrc::succeeded(rc));
}

void SqlBulkWriter::takeBack(BulkBatch& batch) {
    if (batch.lane_ >= 0) {
        lanes_[static_cast<std::size_t>(batch.lane_)]->rollback();
        releaseLane(batch);
    } else if (ahead_ == &batch) {
        // MySQL/MariaDB: the load is waited for and undone.
        ahead_ = nullptr;
        conn_->CopyWait();
        conn_->RollBack();
    }
    batch.streaming_ = false;
    batch.streamOk_ = false;
    batch.ahead_ = false;
    batch.sent_ = 0;
}

// --- Copy lanes ----------------------------------------------------------

int SqlBulkWriter::openLanes(int count) {
    if (!usable_ || !pg_ || count < 2 || !lanes_.empty()) return 0;
    // The unique indexes the rows meet as they go in: lanes can keep the
    // order of equal keys only for one they can see in the rows.
    rt::Value rows;
    const std::string sql =
        "SELECT i.indisprimary, i.indexprs IS NULL AND i.indpred IS NULL, "
        "(SELECT string_agg(lower(a.attname), ',' ORDER BY k.n) FROM unnest(i.indkey) WITH ORDINALITY k(attnum, n) "
        "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum) "
        "FROM pg_index i WHERE i.indrelid = to_regclass(" +
        SR_SUBQUOTED('C', rt::Value(wa_.cQualifiedTableName), conn_->nSystemID) + ") AND i.indisunique";
    if (!sqlrc::succeeded(execGuarded(*conn_, sql, &rows)) || !rows.isArray() || rows.size() > 1) return 0;
    std::vector<Column> keyed = columns_;
    if (rows.size() == 1) {
        const rt::Value& row = rows.at(0);
        if (!row.at(0).isLogical() || !row.at(0).logical() || !row.at(1).isLogical() || !row.at(1).logical() ||
            !row.at(2).isString())
            return 0;
        const std::string names = sqltext::trim(row.at(2).str());
        std::size_t found = 0, wanted = 1;
        for (char ch : names) wanted += ch == ',' ? 1 : 0;
        for (Column& c : keyed) {
            const SR_COLUMN& col = wa_.aFields[static_cast<std::size_t>(c.position - 1)];
            const std::string name = sqltext::lower(col.name);
            std::size_t from = 0;
            bool in = false;
            while (from <= names.size()) {
                std::size_t to = names.find(',', from);
                if (to == std::string::npos) to = names.size();
                if (names.compare(from, to - from, name) == 0 && to - from == name.size()) in = true;
                from = to + 1;
            }
            if (!in) continue;
            if (c.synthetic || c.recno || (col.type != 'C' && col.type != 'N' && col.type != 'D' && col.type != 'L'))
                return 0;
            c.key = col.type;
            ++found;
        }
        if (found != wanted) return 0;
    }
    lanes_ = conn_->OpenCopyLanes(count);
    if (lanes_.size() < 2) {
        lanes_.clear();
        return 0;
    }
    // The connection waits at most a minute for a lock while the lanes
    // load: a row it writes alone never waits for a lane that waits for it
    // (lanes hold no key of a row the connection writes; this is the net
    // under that).
    rt::Value wait;
    if (sqlrc::succeeded(conn_->Exec("SELECT current_setting('lock_timeout')", false, true, &wait)) &&
        wait.size() == 1 && wait.at(0).at(0).isString() && sqltext::trim(wait.at(0).at(0).str()) == "0" &&
        sqlrc::succeeded(conn_->Exec("SELECT set_config('lock_timeout', '60s', false)", false))) {
        conn_->Commit();
        lockWaitSet_ = true;
    }
    columns_ = std::move(keyed);
    trackKeys_ = rows.size() == 1;
    laneBatch_.assign(lanes_.size(), nullptr);
    return static_cast<int>(lanes_.size());
}

int SqlBulkWriter::freeLane() const {
    for (std::size_t i = 0; i < laneBatch_.size(); ++i)
        if (!laneBatch_[i]) return static_cast<int>(i);
    return -1;
}

bool SqlBulkWriter::startLane(BulkBatch& batch) {
    const int l = freeLane();
    if (l < 0) return false;
    batch.lane_ = l;
    laneBatch_[static_cast<std::size_t>(l)] = &batch;
    batch.streamOk_ = lanes_[static_cast<std::size_t>(l)]->begin(copyStatement_);
    batch.sent_ = 0;
    return true;
}

void SqlBulkWriter::releaseLane(BulkBatch& batch) {
    if (batch.lane_ >= 0) laneBatch_[static_cast<std::size_t>(batch.lane_)] = nullptr;
    batch.lane_ = -1;
}

BulkResult SqlBulkWriter::settleLane(BulkBatch& batch) {
    CopyLane& lane = *lanes_[static_cast<std::size_t>(batch.lane_)];
    skipped_.clear();
    refusedRow_.reset();
    refusedUnsent_ = false;
    if (!batch.ahead_) sendAhead(batch, 0, batch.rows());
    batch.ahead_ = false;
    const bool in = lane.result() && batch.streamOk_;
    if (in && lane.commit()) {
        releaseLane(batch);
        return BulkResult::Done;
    }
    // A lane whose session is gone may have taken a commit it could not
    // confirm: the run stops there, as on a lost connection.
    lane.rollback();
    error_ = lane.error();
    const bool lost = lane.lost();
    const std::int64_t line = lane.refusedRow();
    const Refusal why = wa_.refusalOnTable(lane.refusal());
    releaseLane(batch);
    if (lost) return BulkResult::Lost;
    if (why.kind == RefusalKind::Statement) {
        error_ = why.reason;
        return BulkResult::Failed;
    }
    if (line > 0 && line <= static_cast<std::int64_t>(batch.aheadLast_ - batch.aheadFirst_))
        refusedRow_ = batch.aheadFirst_ + static_cast<std::size_t>(line - 1);
    return BulkResult::Refused;
}

// The key of the row staged last, as the unique index compares it: its
// fields' texts with what makes equal values differ taken away (the blanks
// a fixed character column pads with, the sign of a zero).  Two rows with
// the same key always give the same number; two that differ rarely do, and
// then the second one only waits for nothing.
std::uint64_t SqlBulkWriter::keyOf(const std::string& out) const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    std::size_t k = 0;
    for (const Column& c : columns_) {
        if (!c.key) continue;
        if (k >= keyParts_.size()) break;
        std::string_view v = std::string_view(out).substr(keyParts_[k].first, keyParts_[k].second - keyParts_[k].first);
        ++k;
        if (c.key == 'C') {
            const std::size_t end = v.find_last_not_of(' ');
            v = end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1);
        } else if (c.key == 'N') {
            if (!v.empty() && v.front() == '+') v.remove_prefix(1);
            if (v.find_first_not_of("-0.") == std::string_view::npos) v = "0";
        }
        for (std::size_t n = v.size(); n > 0; n >>= 8) mix(static_cast<unsigned char>(n & 0xff));
        mix(0xff);
        for (char ch : v) mix(static_cast<unsigned char>(ch));
    }
    return h;
}

void SqlBulkWriter::trackKey(BulkBatch& batch, std::uint64_t key) {
    // A batch sent before this one and not settled yet is on a lane (one
    // taken back is sent again before the next row is staged).
    for (const BulkBatch* other : laneBatch_)
        if (other && other != &batch && other->keys_.contains(key)) batch.waiting_ = true;
    batch.keys_.insert(key);
}

bool BulkKeys::contains(std::uint64_t key) const {
    if (count_ == 0) return false;
    if (key == 0) key = 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return true;
        if (slots_[i] == 0) return false;
    }
}

void BulkKeys::insert(std::uint64_t key) {
    if (key == 0) key = 1;
    if ((count_ + 1) * 2 > slots_.size()) {
        // Half full at most: a search ends soon at a free slot.
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
        count_ = 0;
        for (std::uint64_t k : old)
            if (k != 0) insert(k);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = key & mask;
    while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & mask;
    if (slots_[i] == 0) {
        slots_[i] = key;
        ++count_;
    }
}

void BulkKeys::clear() {
    if (count_ > 0) std::fill(slots_.begin(), slots_.end(), 0);
    count_ = 0;
}

BulkResult SqlBulkWriter::outcome(bool ok) {
    // Rows loaded on a session beside the connection's are kept only while
    // the connection stands: past its loss the run stops where it is.
    if (ok && conn_ != wa_.oSql && wa_.oSql->sessionLost()) {
        conn_->RollBack();
        error_ = "the connection's session to the server is gone";
        return BulkResult::Lost;
    }
    if (ok) {
        if (sqlrc::succeeded(conn_->Commit())) return BulkResult::Done;
        ok = false;
    }
    error_ = conn_->cSQLError;
    const Refusal why = wa_.refusalOnTable(conn_->lastRefusal());
    if (conn_->sessionLost()) return BulkResult::Lost;
    conn_->RollBack();
    if (conn_->sessionLost()) return BulkResult::Lost;
    if (why.kind == RefusalKind::Statement) {
        error_ = why.reason;
        return BulkResult::Failed;
    }
    return BulkResult::Refused;
}

Refusal SR_WORKAREA::refusalOnTable(Refusal why) const {
    if (why.kind == RefusalKind::Row && !why.column.empty() &&
        std::find(aNames.begin(), aNames.end(), sqltext::upper(why.column)) == aNames.end())
        why.kind = RefusalKind::Statement;
    return why;
}

void setRecnoSequence(SR_WORKAREA& wa, std::int64_t last) {
    SR_CONNECTION* c = wa.oSql;
    // Also with sequences switched off: the table keeps its sequence, which
    // must stand past the numbers the copy gave for when they are back on.
    if (!c || c->nSystemID != sysid::PostgreSQL || wa.nSequencePerTable == 2) return;
    // The table was made ahead with its sequence set there already.
    const std::optional<std::int64_t> at = std::exchange(wa.oSequenceAt, std::nullopt);
    if (at == last) return;
    // The table's own sequence, found through its record-number column in
    // the same statement; a table without one (made elsewhere) changes
    // nothing.
    const std::string to = last > 0 ? std::to_string(last) + ", true" : "1, false";
    execGuardedCommitted(*c, "SELECT setval(" + recnoSequenceExpr(wa) + ", " + to + ")");
}

}  // namespace rvz
