#include "sqldriver/sqlpgs_session.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "runtime/strfuncs.h"
#include "sqldriver/sqlfieldconv.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

// Server notices (NOTICE: table does not exist, skipping ...) are not errors
// and must not reach the console.
void discardNotice(void*, const char*) {}

FieldInfo described(std::string_view name, char type, int len, int dec, int code) {
    FieldInfo f;
    f.name = rt::UPPER(name);
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.sqlType = code;
    return f;
}

}  // namespace

std::optional<FieldInfo> pgsDescribeType(std::string_view name, unsigned oid, int typmod, int size, bool fromCatalogue,
                                         int firstRowLen) {
    switch (oid) {
        case 16: return described(name, 'L', 1, 0, -7);
        case 17:
        case 18:
        case 19:
        case 650:
        case 702:
        case 703:
        case 704:
        case 790:
        case 829:
        case 869:
        case 1042:
        case 1043:
        case 1266: {
            // A varchar or bpchar without a declared length (and any other
            // variable-length type without a modifier) has no width to give:
            // it reads as a memo instead of a negative width.
            if (typmod < 0 && size < 0) return described(name, 'M', 10, 0, -1);
            int len = (typmod >= 0 ? typmod : size) - 4;
            if (len <= 0) len = size > 0 ? size : 1;
            return described(name, 'C', len, 0, 1);
        }
        case 20: return described(name, 'N', 20, 0, 2);
        case 26:
            if (fromCatalogue) return std::nullopt;
            return described(name, 'N', 20, 0, 2);
        case 21: return described(name, 'N', 6, 0, 2);
        case 23: return described(name, 'N', 11, 0, 2);
        case 25: return described(name, 'M', 10, 0, -1);
        case 142: return described(name, 'M', 4, 0, -30);
        case 700:
        case 701: {
            FieldInfo f = described(name, 'N', 18, oid == 700 ? 2 : 6, 2);
            f.floating = true;
            return f;
        }
        case 705:
            if (fromCatalogue) return std::nullopt;
            return described(name, 'C', firstRowLen, 0, 1);
        case 1082: return described(name, 'D', 8, 0, 9);
        case 1083: return described(name, 'T', 4, 0, 10);
        case 1114:
        case 1184: return described(name, 'T', 8, 0, -40);
        case 1700:
            // numeric without precision: 18,6 (the catalogue gives typmod -1
            // too, which the shift would turn into garbage).
            if (typmod <= 0) return described(name, 'N', 18, 6, 2);
            return described(name, 'N', ((typmod - 4) >> 16) & 0xffff, (typmod - 4) & 0xffff, 2);
        default: return std::nullopt;
    }
}

void PgsSession::ConnCloser::operator()(pg_conn* c) const { PQfinish(c); }
void PgsSession::ResultClearer::operator()(pg_result* r) const { PQclear(r); }

PgsSession::PgsSession(const std::vector<std::pair<std::string, std::string>>& params, int answerTimeout)
    : answerTimeoutMs_(answerTimeout > 0 ? answerTimeout * 1000 : -1) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_.reset(PQconnectdbParams(keys.data(), values.data(), 0));
    if (conn_) PQsetNoticeProcessor(conn_.get(), discardNotice, nullptr);
}

PgsSession::~PgsSession() = default;

int PgsSession::status() const { return conn_ && PQstatus(conn_.get()) == CONNECTION_OK ? 0 : -1; }
int PgsSession::status2() const { return conn_ ? static_cast<int>(PQstatus(conn_.get())) : -1; }
int PgsSession::serverVersion() const { return conn_ ? PQserverVersion(conn_.get()) : 0; }
int PgsSession::backendPid() const { return conn_ ? PQbackendPID(conn_.get()) : 0; }

void PgsSession::takeResult(pg_result* result) {
    result_.reset(result);
    refusal_.clear();
    row_ = -1;
    cols_ = result ? PQnfields(result) : 0;
    affected_ = 0;
    if (result && PQresultStatus(result) == PGRES_COMMAND_OK) {
        const char* tuples = PQcmdTuples(result);
        affected_ = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
    }
}

bool PgsSession::waitForInput(int& leftMs) {
    const int fd = PQsocket(conn_.get());
    if (fd < 0) return true;  // broken: reading tells the error at once
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, leftMs);
        if (leftMs >= 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            leftMs = std::max(0, leftMs - static_cast<int>(spent.count()));
        }
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

pg_result* PgsSession::answer(bool sent) {
    if (!sent) return nullptr;
    pg_conn* c = conn_.get();
    int leftMs = answerTimeoutMs_;
    pg_result* last = nullptr;
    for (;;) {
        while (PQisBusy(c)) {
            if (!waitForInput(leftMs)) {
                // The server took the statement and said nothing since: the
                // session is given up, so the caller fails instead of
                // hanging (an unattended run ends with its error).
                if (last) PQclear(last);
                lost_ = "no answer from the server in " + std::to_string(answerTimeoutMs_ / 1000) +
                        " seconds; the session was closed";
                conn_.reset();
                return nullptr;
            }
            if (!PQconsumeInput(c)) break;  // broken: the next result carries the error
        }
        pg_result* r = PQgetResult(c);
        if (!r) break;
        if (last) PQclear(last);
        last = r;
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH || PQstatus(c) == CONNECTION_BAD)
            break;
    }
    return last;
}

void PgsSession::exec(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos) {
        takeResult(nullptr);
        refusal_ = "statement refused: it holds a NUL byte";
        return;
    }
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return;
    }
    takeResult(answer(PQsendQuery(conn_.get(), std::string(sql).c_str()) == 1));
}

void PgsSession::execParams(std::string_view sql, const std::vector<std::string>& params) {
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return;
    }
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    takeResult(answer(PQsendQueryParams(conn_.get(), std::string(sql).c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0) == 1));
}

int PgsSession::resultStatus() const {
    if (!result_) return -1;
    switch (PQresultStatus(result_.get())) {
        case PGRES_EMPTY_QUERY:
        case PGRES_BAD_RESPONSE:
        case PGRES_FATAL_ERROR: return -1;
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK: return 0;
        case PGRES_NONFATAL_ERROR: return 1;
        default: return static_cast<int>(PQresultStatus(result_.get()));
    }
}

int PgsSession::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

int PgsSession::fetch() {
    if (!result_ || PQresultStatus(result_.get()) != PGRES_TUPLES_OK) return -2;
    if (row_ < rows()) ++row_;
    return row_ < rows() ? 0 : 100;
}

std::string PgsSession::resStatus() const {
    if (!refusal_.empty()) return "PGRES_FATAL_ERROR";
    return result_ ? PQresStatus(PQresultStatus(result_.get())) : "";
}

std::string PgsSession::errMsg() const {
    if (!refusal_.empty()) return refusal_;
    std::string text;
    if (result_) text = PQresultErrorMessage(result_.get());
    if (text.empty()) text = conn_ ? PQerrorMessage(conn_.get()) : lost_;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void PgsSession::clear() {
    result_.reset();
    refusal_.clear();
    cols_ = 0;
    row_ = -2;
}

int PgsSession::rollback() {
    if (!conn_) return -1;
    std::unique_ptr<pg_result, ResultClearer> r(answer(PQsendQuery(conn_.get(), "ROLLBACK") == 1));
    return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK ? 0 : -1;
}

bool PgsSession::bad() const { return !conn_ || PQstatus(conn_.get()) == CONNECTION_BAD; }

bool PgsSession::copyBegin(std::string_view sql) {
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return false;
    }
    takeResult(answer(PQsendQuery(conn_.get(), std::string(sql).c_str()) == 1));
    if (result_ && PQresultStatus(result_.get()) == PGRES_COPY_IN) {
        result_.reset();
        return true;
    }
    return false;
}

bool PgsSession::copyData(std::string_view data) {
    if (!conn_) return false;
    while (!data.empty()) {
        // In pieces: the client library copies what it is given into its
        // send buffer, which would otherwise grow to a large row's size.
        const std::size_t n = std::min<std::size_t>(data.size(), std::size_t{1} << 20);
        if (PQputCopyData(conn_.get(), data.data(), static_cast<int>(n)) != 1) return false;
        data.remove_prefix(n);
    }
    return true;
}

void PgsSession::copyEnd() {
    copyEndSend();
    copyFinish();
}

bool PgsSession::copyEndSend() {
    // When the server stopped the copy already, this answers -1 and the
    // error is the answer read afterwards.
    return conn_ && PQputCopyEnd(conn_.get(), nullptr) == 1 && PQstatus(conn_.get()) != CONNECTION_BAD;
}

bool PgsSession::answerReady() {
    if (!conn_) return true;
    if (PQconsumeInput(conn_.get()) != 1) return true;  // broken: reading tells at once
    return PQisBusy(conn_.get()) == 0;
}

void PgsSession::copyFinish() {
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return;
    }
    pg_result* r = answer(true);
    if (r && conn_ && PQresultStatus(r) == PGRES_COPY_IN) {
        // The end was not taken: the copy is ended as failed.
        PQclear(r);
        PQputCopyEnd(conn_.get(), "copy abandoned");
        r = answer(true);
    }
    takeResult(r);
}

void PgsSession::copyAbandon() {
    if (!conn_) return;
    if (PQputCopyEnd(conn_.get(), "copy abandoned") == 1) takeResult(answer(true));
}

bool PgsSession::copyOutBegin(std::string_view sql) {
    copyOut_ = false;
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return false;
    }
    takeResult(answer(PQsendQuery(conn_.get(), std::string(sql).c_str()) == 1));
    if (!result_ || PQresultStatus(result_.get()) != PGRES_COPY_OUT) return false;
    result_.reset();
    copyOut_ = true;
    return true;
}

int PgsSession::copyOutNext() {
    if (!copyOut_ || !conn_) return -1;
    char* line = nullptr;
    int n = 0;
    int leftMs = answerTimeoutMs_;
    // Without blocking, so that a server that stops sending is waited for
    // no longer than any other answer.
    while ((n = PQgetCopyData(conn_.get(), &line, 1)) == 0) {
        if (!waitForInput(leftMs)) {
            lost_ = "no answer from the server in " + std::to_string(answerTimeoutMs_ / 1000) +
                    " seconds; the session was closed";
            conn_.reset();
            copyOut_ = false;
            takeResult(nullptr);
            refusal_ = lost_;
            return -1;
        }
        if (PQconsumeInput(conn_.get()) != 1) break;
    }
    if (n > 0) {
        const bool ok = copyOutRow(std::string_view(line, static_cast<std::size_t>(n)));
        PQfreemem(line);
        if (ok) return 1;
        // A row the copy's text form cannot hold: the rest is read away.
        while (PQgetCopyData(conn_.get(), &line, 0) > 0) PQfreemem(line);
        copyOut_ = false;
        takeResult(answer(true));
        refusal_ = "a row of the copy could not be read";
        return -1;
    }
    copyOut_ = false;
    copyCells_.clear();
    copyNull_.clear();
    takeResult(answer(true));
    if (n == -1 && result_ && PQresultStatus(result_.get()) == PGRES_COMMAND_OK) return 0;
    return -1;
}

// One line of the COPY text form: cells split at tabs, "\N" alone for SQL
// NULL, backslash escapes turned back into the bytes they stand for.
bool PgsSession::copyOutRow(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    copyText_.clear();
    copyCells_.assign(1, 0);
    copyNull_.clear();
    std::size_t from = 0;
    while (true) {
        const std::size_t end = std::min(line.find('\t', from), line.size());
        const std::string_view cell = line.substr(from, end - from);
        copyNull_.push_back(cell == "\\N");
        if (!copyNull_.back()) {
            for (std::size_t i = 0; i < cell.size(); ++i) {
                const std::size_t plain = std::min(cell.find('\\', i), cell.size());
                copyText_.append(cell.data() + i, plain - i);
                i = plain;
                if (i >= cell.size()) break;
                if (++i >= cell.size()) return false;
                switch (cell[i]) {
                    case 'b': copyText_ += '\b'; break;
                    case 'f': copyText_ += '\f'; break;
                    case 'n': copyText_ += '\n'; break;
                    case 'r': copyText_ += '\r'; break;
                    case 't': copyText_ += '\t'; break;
                    case 'v': copyText_ += '\v'; break;
                    case 'x': {
                        int v = 0, k = 0;
                        for (; k < 2 && i + 1 < cell.size() && std::isxdigit(static_cast<unsigned char>(cell[i + 1]));
                             ++k) {
                            const char h = cell[++i];
                            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        }
                        if (k == 0) return false;
                        copyText_ += static_cast<char>(v);
                        break;
                    }
                    default:
                        if (cell[i] >= '0' && cell[i] <= '7') {
                            int v = cell[i] - '0';
                            for (int k = 1; k < 3 && i + 1 < cell.size() && cell[i + 1] >= '0' && cell[i + 1] <= '7';
                                 ++k)
                                v = v * 8 + (cell[++i] - '0');
                            copyText_ += static_cast<char>(v);
                        } else {
                            copyText_ += cell[i];  // \\ and any other: the character itself
                        }
                        break;
                }
            }
        }
        copyCells_.push_back(copyText_.size());
        if (end >= line.size()) break;
        from = end + 1;
    }
    return true;
}

std::string PgsSession::sqlState() const {
    if (!result_) return {};
    const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return state ? state : "";
}

std::int64_t PgsSession::copyErrorLine() const {
    if (!result_) return 0;
    const char* context = PQresultErrorField(result_.get(), PG_DIAG_CONTEXT);
    if (!context) return 0;
    // "COPY m003_dbf, line 1234, column c010: ..."
    const std::string_view text(context);
    const std::size_t at = text.find(", line ");
    if (!text.starts_with("COPY ") || at == std::string_view::npos) return 0;
    std::int64_t line = 0;
    for (std::size_t i = at + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        line = line * 10 + (text[i] - '0');
    return line;
}

bool PgsSession::sendQuery(const std::string& sql) { return conn_ && PQsendQuery(conn_.get(), sql.c_str()) == 1; }

int PgsSession::socket() const { return conn_ ? PQsocket(conn_.get()) : -1; }

bool PgsSession::collect(std::string& error) {
    if (!conn_) {
        if (error.empty()) error = "not connected";
        return true;
    }
    if (PQconsumeInput(conn_.get()) != 1) {
        if (error.empty()) error = PQerrorMessage(conn_.get());
        return true;
    }
    while (!PQisBusy(conn_.get())) {
        std::unique_ptr<pg_result, ResultClearer> r(PQgetResult(conn_.get()));
        if (!r) return true;
        const ExecStatusType st = PQresultStatus(r.get());
        if ((st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) && error.empty())
            error = PQresultErrorMessage(r.get());
    }
    return false;
}

FieldList PgsSession::queryAttr() const {
    FieldList list;
    if (!result_) return list;
    for (int i = 0; i < cols_; ++i) {
        const char* name = PQfname(result_.get(), i);
        unsigned oid = PQftype(result_.get(), i);
        int firstLen = PQntuples(result_.get()) > 0 ? PQgetlength(result_.get(), 0, i) : 0;
        auto f = pgsDescribeType(name ? name : "", oid, PQfmod(result_.get(), i), PQfsize(result_.get(), i), false,
                                 firstLen);
        if (!f) {
            SR_DRIVERLOG(logfile::Pgs, "Strange data type returned in query: " + std::to_string(oid) + "\n");
            f = FieldInfo{};
            f->name = rt::UPPER(name ? name : "");
            f->type = 'U';
            f->len = 0;
        }
        f->nullable = false;
        f->pos = i + 1;
        list.push_back(std::move(*f));
    }
    return list;
}

std::optional<FieldList> PgsSession::tableAttr(std::string_view table, std::string_view schema) {
    // Names travel as parameters: a table name can never become SQL.
    static constexpr const char* kStatement =
        "select a.attname, a.atttypid, a.atttypmod, a.attnotnull, t.typlen from pg_attribute a "
        "left join pg_class b on a.attrelid = b.oid "
        "left join pg_namespace c on b.relnamespace = c.oid "
        "left join pg_type t on a.atttypid = t.oid "
        "where a.attisdropped IS FALSE and a.attnum > 0 and b.relname = $1 and c.nspname = $2 "
        "order by attnum";
    if (!conn_) return std::nullopt;
    std::unique_ptr<pg_result, ResultClearer> r([&] {
        std::string t(table), s(schema);
        const char* values[2] = {t.c_str(), s.c_str()};
        return answer(PQsendQueryParams(conn_.get(), kStatement, 2, nullptr, values, nullptr, nullptr, 0) == 1);
    }());
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        int st = r ? static_cast<int>(PQresultStatus(r.get())) : -1;
        std::string text = r ? PQresultErrorMessage(r.get()) : conn_ ? PQerrorMessage(conn_.get()) : lost_;
        SR_DRIVERLOG(logfile::Pgs, "Query error : " + std::to_string(st) + " - " + text);
        return std::nullopt;
    }
    const bool oldBehavior = driverSwitches().pgsOldBehavior;
    FieldList list;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::string name = PQgetvalue(r.get(), i, 0);
        unsigned oid = static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), i, 1), nullptr, 10));
        int typmod = std::atoi(PQgetvalue(r.get(), i, 2));
        bool notNull = PQgetvalue(r.get(), i, 3)[0] == 't';
        int typlen = std::atoi(PQgetvalue(r.get(), i, 4));
        auto f = pgsDescribeType(name, oid, typmod, typlen, true);
        if (!f) {
            SR_DRIVERLOG(logfile::Pgs, "Strange data type returned: " + std::to_string(oid) + "\n");
            f = FieldInfo{};
            f->name = rt::UPPER(name);
            f->type = 'U';
        }
        f->nullable = oldBehavior ? false : !notNull;
        f->pos = i + 1;
        list.push_back(std::move(*f));
    }
    return list;
}

void PgsSession::lineProcessed(const FieldList& fields, bool translate, rt::Array& out) const {
    out.assign(fields.size(), rt::Value());
    if (!result_ || row_ < 0 || row_ >= rows()) return;
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = cellProcessed(fields[i], translate);
}

rt::Value PgsSession::cellProcessed(const FieldInfo& f, bool translate) const {
    CellConversion how;
    how.logicalTrue = 't';
    how.logFile = logfile::Pgs;
    how.translate = translate;
    const char* data = nullptr;
    std::size_t len = 0;
    if (!rawCell(f.pos, data, len) || !data) return emptyCell(f, how);
    return convertCell(f, data, len, how);
}

bool PgsSession::rawCell(int column, const char*& data, std::size_t& len) const {
    const int col = column - 1;
    if (copyOut_) {
        if (column <= 0 || static_cast<std::size_t>(col) >= copyNull_.size()) return false;
        const std::size_t i = static_cast<std::size_t>(col);
        data = copyNull_[i] ? nullptr : copyText_.data() + copyCells_[i];
        len = copyNull_[i] ? 0 : copyCells_[i + 1] - copyCells_[i];
        return true;
    }
    if (!result_ || row_ < 0 || row_ >= rows() || column <= 0 || col >= cols_) return false;
    if (PQgetisnull(result_.get(), row_, col)) {
        data = nullptr;
        len = 0;
    } else {
        data = PQgetvalue(result_.get(), row_, col);
        len = static_cast<std::size_t>(PQgetlength(result_.get(), row_, col));
    }
    return true;
}

}  // namespace rvz
