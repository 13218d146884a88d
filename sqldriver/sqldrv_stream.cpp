// Reading every row of a table in one pass (a copy into a DBF file): one
// statement whose rows are read as the server sends them (PostgreSQL COPY
// TO, a MySQL result read row by row), or else pages of rows by record
// number; each row converted as navigation converts it, with no cache ring,
// buffers or positioning per row.
#include "runtime/settings.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

int SR_WORKAREA::ColumnOfField(int field) const {
    if (field < 1 || field > static_cast<int>(aIniFields.size())) return 0;
    return aIniFields[static_cast<std::size_t>(field - 1)].column;
}

bool SR_WORKAREA::StreamRows(const std::function<bool(const rt::Array& row)>& fn, int pageRows) {
    rt::Array row;
    return StreamCells(
        [&](const StreamedRow&) {
            readFetchedRow(row);
            return fn(row);
        },
        pageRows);
}

rt::Value SR_WORKAREA::StreamedRow::value(int column) const {
    const std::size_t i = static_cast<std::size_t>(column - 1);
    if (column < 1 || i >= wa_.aFields.size() || i >= wa_.selectedFields_.size() || wa_.selectedFields_[i].pos == 0)
        return {};
    rt::Value v = wa_.oSql->CellValue(wa_.selectedFields_[i], true);
    const SR_COLUMN& c = wa_.aFields[i];
    if (c.special == -102 && v.isString()) return SR_TEXTTONUM(v.str(), c.len, c.dec);
    if (c.special == -101 && v.isNumber()) return rt::Value(sqltext::stod(std::to_string(v.toInt())));
    return v;
}

const FieldInfo* SR_WORKAREA::StreamedRow::field(int column) const {
    const std::size_t i = static_cast<std::size_t>(column - 1);
    if (column < 1 || i >= wa_.aFields.size() || i >= wa_.selectedFields_.size() || wa_.selectedFields_[i].pos <= 0)
        return nullptr;
    return &wa_.selectedFields_[i];
}

// Where the result keeps the text of column `column`, as text() reads it; 0
// for a column read other than as its text.
namespace {
int textPlace(const std::vector<SR_COLUMN>& fields, const FieldList& selected, int column) {
    const std::size_t i = static_cast<std::size_t>(column - 1);
    if (column < 1 || i >= fields.size() || i >= selected.size() || selected[i].pos <= 0 || fields[i].special != 0)
        return 0;
    return selected[i].pos;
}

// A count written in plain digits (a record number), -1 for any other text.
std::int64_t plainCount(std::string_view text) {
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}
}  // namespace

bool SR_WORKAREA::StreamedRow::text(int column, std::string_view& out, bool& null) const {
    const int place = textPlace(wa_.aFields, wa_.selectedFields_, column);
    const char* data = nullptr;
    std::size_t len = 0;
    if (place == 0 || !wa_.oSql->RawCell(place, data, len)) return false;
    null = data == nullptr;
    out = null ? std::string_view() : std::string_view(data, len);
    return true;
}

std::vector<int> SR_WORKAREA::StreamedRow::textColumns(const std::vector<int>& columns) const {
    std::vector<int> places;
    places.reserve(columns.size());
    for (int c : columns) places.push_back(textPlace(wa_.aFields, wa_.selectedFields_, c));
    return places;
}

void SR_WORKAREA::StreamedRow::texts(const std::vector<int>& places, std::vector<CellText>& out) const {
    out.resize(places.size());
    if (!places.empty()) wa_.oSql->RawCells(places.data(), places.size(), out.data());
}

// The select list of a stream: every column, or those asked for with the
// record number and the deleted flag (a copy that leaves the computed key
// columns out reads a fraction of the table's text).  selectedFields_ then
// places each column of aFields in it (pos 0: not read).
std::string SR_WORKAREA::streamSelectList(const std::vector<int>& columns) {
    if (columns.empty()) {
        const bool savedAll = lAllColumnsSelected;
        lAllColumnsSelected = true;
        std::string list = GetSelectList();
        lAllColumnsSelected = savedAll;
        return list;
    }
    std::vector<bool> want(aFields.size(), false);
    for (int c : columns)
        if (c >= 1 && c <= static_cast<int>(want.size())) want[static_cast<std::size_t>(c - 1)] = true;
    if (hnRecno > 0) want[static_cast<std::size_t>(hnRecno - 1)] = true;
    if (hnDeleted > 0) want[static_cast<std::size_t>(hnDeleted - 1)] = true;
    const bool pg = isPostgres();
    selectedFields_.clear();
    std::string list;
    int place = 0;
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        FieldInfo f = aFields[i].db;
        f.pos = 0;
        if (want[i]) {
            if (place) list += ", ";
            // By the name the server gave the column: a table another
            // program made may name one "MixCase", which the driver's own
            // lower-case name would not reach.
            const std::string& named = aFields[i].db.serverName;
            const std::string column = "A." + (named.empty() ? SR_DBQUALIFY(aFields[i].name, oSql->nSystemID)
                                                             : quotedAsNamed(named, oSql->nSystemID));
            // MySQL/MariaDB shows a FLOAT with 6 digits (1234567 as
            // 1234570): as a double it shows every digit of the float.
            if (!pg && aFields[i].db.single) list += "(" + column + " + 0e0)";
            else list += column;
            if (pg && aFields[i].special == -30) list += "::varchar";
            f.pos = ++place;
        }
        selectedFields_.push_back(std::move(f));
    }
    return " " + list + " ";
}

// ": <the server's words>" for a read that failed, "" when it said none.
std::string SR_WORKAREA::readFailure(const std::string& words) {
    const std::string why = sqltext::trim(words);
    return why.empty() ? std::string() : ": " + why;
}

bool SR_WORKAREA::StreamCells(const std::function<bool(const StreamedRow& row)>& fn, int pageRows,
                              const std::vector<int>& columns) {
    if (!oSql || !lISAM || hnRecno <= 0) return false;
    sqlGoCold();
    const std::string list = streamSelectList(columns);
    const std::string restrictions = SolveRestrictors();
    const std::string rec = "A." + quotedRecno();
    const bool skipDeleted = rt::settings().deleted && hnDeleted > 0;
    nStreamSkippedDeleted = 0;
    const std::string limit = lLimitRows ? " LIMIT " + std::to_string(pageRows) : std::string();
    StreamedRow row(*this);
    // The row's record number and deleted flag; false to skip it.
    // Both read from the server's text where it stands as such (a plain
    // number; the flag's first character), else from their values.
    auto take = [&] {
        std::string_view text;
        bool null = false;
        row.recno_ = row.text(hnRecno, text, null) && !null ? plainCount(text) : -1;
        if (row.recno_ < 0) row.recno_ = row.value(hnRecno).toInt();
        row.deleted_ = false;
        if (hnDeleted > 0) {
            if (row.text(hnDeleted, text, null)) {
                row.deleted_ = !null && !text.empty() && (text[0] == 'T' || text[0] == '*');
            } else {
                const rt::Value d = row.value(hnDeleted);
                row.deleted_ = d.isString() && !d.str().empty() && (d.str()[0] == 'T' || d.str()[0] == '*');
            }
        }
        if (skipDeleted && row.deleted_) {
            ++nStreamSkippedDeleted;
            return false;
        }
        return true;
    };
    if (isPostgres() || isMySql()) {
        // The server sends the rows as it reads them (PostgreSQL COPY TO,
        // MySQL a result read row by row): one statement brings them all, in
        // the order of the record numbers, while this side works on the ones
        // that came.
        const std::string select = "SELECT" + list + "FROM " + cQualifiedTableName + " A " +
                                   (restrictions.empty() ? "" : " WHERE " + restrictions) + " ORDER BY " + rec;
        const std::string sql = (isPostgres() ? "COPY (" + select + ") TO STDOUT" : select) + comment("Stream");
        cLastComm = sql;
        if (oSql->CopyOutBegin(sql)) {
            int rc = 0;
            bool go = true;
            while (go && (rc = oSql->CopyOutNext()) == 1)
                if (take()) go = fn(row);
            if (!go) {
                // Stopped early: the rest is read away (a request to stop
                // could reach the server after the copy and stop the next
                // statement instead).
                while (oSql->CopyOutNext() == 1) {}
                oSql->RollBack();
                return true;
            }
            if (rc < 0) {
                // The server's reason goes with it (a value the session's
                // encoding cannot hold, a lost connection).
                RuntimeErr("999", "Fetch error reading " + cFileName + readFailure(oSql->cSQLError));
                return false;
            }
            return true;
        }
        if (oSql->sessionLost()) return false;
        oSql->RollBack();  // a refused statement leaves the transaction for nothing else
    }
    std::int64_t last = 0;
    bool first = true;
    while (true) {
        std::string where = first ? std::string() : rec + " > " + std::to_string(last);
        if (!restrictions.empty()) where = where.empty() ? restrictions : restrictions + " AND " + where;
        const std::string sql = "SELECT" + list + "FROM " + cQualifiedTableName + " A " +
                                (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + rec + limit +
                                comment("Stream");
        cLastComm = sql;
        const int rc = oSql->Execute(sql);
        if (!sqlrc::succeeded(rc)) {
            oSql->FreeStatement();
            return false;
        }
        std::int64_t rows = 0;
        bool go = true;
        while (go) {
            const int f = oSql->FetchRaw(true, &selectedFields_);
            if (f == sqlrc::NoMoreData) break;
            if (!sqlrc::succeeded(f)) {
                const std::string why = readFailure(oSql->LastError());
                oSql->FreeStatement();
                RuntimeErr("999", "Fetch error reading " + cFileName + why);
                return false;
            }
            ++rows;
            const bool wanted = take();
            last = row.recno_;
            if (wanted) go = fn(row);
        }
        oSql->FreeStatement();
        first = false;
        // A page shorter than asked for is the last; without a row limit
        // the one page held every row.
        if (!go || rows < pageRows || !lLimitRows) return true;
    }
}

}  // namespace rvz
