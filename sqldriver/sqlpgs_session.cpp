#include "sqldriver/sqlpgs_session.h"

#include <libpq-fe.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/strfuncs.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/codepage.h"
#include "sqldriver/peer_closed.h"
#include "sqldriver/refusal_codes.h"
#include "sqldriver/round_trips.h"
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
    f.serverName = name;
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.sqlType = code;
    return f;
}

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool blankText(std::string_view sql) {
    return std::all_of(sql.begin(), sql.end(), [](char c) { return blank(c) || c == ';'; });
}

// The text before a last statement that is the driver's BEGIN ("" for
// "BEGIN" alone); nullopt when the text does not end with one.  A line
// comment on the last line before it would have hidden the BEGIN: such a
// text goes as it stands.
std::optional<std::string_view> beforeTrailingBegin(std::string_view sql) {
    while (!sql.empty() && (blank(sql.back()) || sql.back() == ';')) sql.remove_suffix(1);
    constexpr std::string_view kBegin = "BEGIN";
    if (!sql.ends_with(kBegin)) return std::nullopt;
    sql.remove_suffix(kBegin.size());
    while (!sql.empty() && blank(sql.back())) sql.remove_suffix(1);
    if (sql.empty()) return sql;
    if (sql.back() != ';') return std::nullopt;
    sql.remove_suffix(1);
    const std::size_t line = sql.rfind('\n');
    if (sql.substr(line == std::string_view::npos ? 0 : line + 1).find("--") != std::string_view::npos)
        return std::nullopt;
    while (!sql.empty() && (blank(sql.back()) || sql.back() == ';')) sql.remove_suffix(1);
    return sql;
}

}  // namespace

std::optional<FieldInfo> pgsDescribeType(std::string_view name, unsigned oid, int typmod, int /*size*/,
                                         bool fromCatalogue, int firstRowLen) {
    switch (oid) {
        case 16: return described(name, 'L', 1, 0, -7);
        case 17: {
            // bytea: the bytes the server's text ("\x00ff41") stands for.
            FieldInfo f = described(name, 'M', 10, 0, -1);
            f.hexBytes = true;
            return f;
        }
        // Types of a fixed size in bytes, which says nothing of their text:
        // each is as wide as the longest text it has ("char" shows a byte
        // past ASCII as \ooo; money with its sign, currency, separators and
        // cents; timetz with microseconds and a zone of seconds).
        case 18: return described(name, 'C', 4, 0, 1);
        case 19: return described(name, 'C', 63, 0, 1);
        case 790: return described(name, 'C', 32, 0, 1);
        case 829: return described(name, 'C', 17, 0, 1);
        case 1266: return described(name, 'C', 24, 0, 1);
        case 650:
        case 702:
        case 703:
        case 704:
        case 869:
        case 1042:
        case 1043: {
            // A varchar or bpchar without a declared length (and the others,
            // whose text has no fixed width) reads as a memo, which holds
            // any text.
            if (typmod <= 4 || (oid != 1042 && oid != 1043)) return described(name, 'M', 10, 0, -1);
            return described(name, 'C', typmod - 4, 0, 1);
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
            f.single = oid == 700;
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
            if (typmod <= 0) {
                FieldInfo f = described(name, 'N', 18, 6, 2);
                f.scaleFree = true;
                return f;
            }
            return described(name, 'N', ((typmod - 4) >> 16) & 0xffff, (typmod - 4) & 0xffff, 2);
        default: return std::nullopt;
    }
}

void PgsSession::ConnCloser::operator()(pg_conn* c) const { PQfinish(c); }
void PgsSession::ResultClearer::operator()(pg_result* r) const { PQclear(r); }

PgsSession::PgsSession(const std::vector<std::pair<std::string, std::string>>& params, int answerTimeout,
                       std::shared_ptr<SessionGroup> group)
    : answerTimeoutMs_(answerTimeout > 0 ? answerTimeout * 1000 : -1), group_(std::move(group)) {
    if (group_ && group_->givenUp()) {
        lost_ = kAnswerGivenUp;
        return;
    }
    std::vector<const char*> keys;
    std::vector<const char*> values;
    int connectTimeout = 0;
    for (const auto& [k, v] : params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
        if (k == "connect_timeout") connectTimeout = std::atoi(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    countRoundTrip();
    conn_.reset(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!conn_) return;
    PQsetNoticeProcessor(conn_.get(), discardNotice, nullptr);
    if (!signIn(connectTimeout)) return;
    // Sends never block: each waits for room in ticks (flushOut), so a
    // statement or rows sent to a server that stopped reading are waited
    // for as its answer is, the operator's Esc read meanwhile.
    PQsetnonblocking(conn_.get(), 1);
    if (group_) groupSocket_ = group_->add(PQsocket(conn_.get()));
}

bool PgsSession::signIn(int timeoutSeconds) {
    // The sign-in's steps waited for here rather than in the client
    // library, in slices: a session signing in on a helper thread ends at
    // once when its group is given up, and one signing in where the
    // operator watches (answer_wait.h) is told after a few seconds without
    // an answer (a server that took the connection and hangs) and left
    // with Esc, the whole connection given up with it, as a statement's
    // wait is.  The time-out spans the whole sign-in, at least 2 seconds
    // as the client library has it.
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        timeoutSeconds > 0 ? std::optional(Clock::now() + std::chrono::seconds(std::max(2, timeoutSeconds)))
                           : std::nullopt;
    AnswerWait wait;
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (PQstatus(conn_.get()) != CONNECTION_BAD) {
        if (step == PGRES_POLLING_OK) return true;
        if (step == PGRES_POLLING_FAILED) break;
        if (group_ && group_->givenUp()) {
            conn_.reset();
            lost_ = kAnswerGivenUp;
            return false;
        }
        if (deadline && Clock::now() >= *deadline) {
            conn_.reset();
            lost_ = "timeout expired";
            return false;
        }
        const short events = step == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        switch (wait.wait(PQsocket(conn_.get()), events, 100)) {
            case AnswerWait::Outcome::Ready: step = PQconnectPoll(conn_.get()); break;
            case AnswerWait::Outcome::TimedOut:
                if (wait.tick()) break;
                [[fallthrough]];
            case AnswerWait::Outcome::GivenUp:
                conn_.reset();
                lost_ = kAnswerGivenUp;
                if (group_) group_->giveUp();
                return false;
        }
    }
    return false;
}

void PgsSession::closeConn() {
    conn_.reset();
    if (group_) group_->remove(groupSocket_);
    groupSocket_ = -1;
}

bool PgsSession::connected() {
    if (conn_ && group_ && group_->givenUp()) {
        // Another session of the connection was given up: this one goes
        // with it, as if its own wait had been.
        copyReader_.reset();
        copyOut_ = false;
        copyBase_ = nullptr;
        copyCells_ = nullptr;
        copyCellCount_ = 0;
        endSession(AnswerWait::Outcome::GivenUp);
    }
    return conn_ != nullptr;
}

int PgsSession::status() const {
    return conn_ && PQstatus(conn_.get()) == CONNECTION_OK && !(group_ && group_->givenUp()) ? 0 : -1;
}
int PgsSession::status2() const { return conn_ ? static_cast<int>(PQstatus(conn_.get())) : -1; }
int PgsSession::serverVersion() const { return conn_ ? PQserverVersion(conn_.get()) : 0; }
int PgsSession::backendPid() const { return conn_ ? PQbackendPID(conn_.get()) : 0; }

void PgsSession::takeResult(pg_result* result) {
    result_.reset(result);
    refusal_.clear();
    row_ = -1;
    cols_ = result ? PQnfields(result) : 0;
    affected_ = 0;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state ? state : "";
    if (result && PQresultStatus(result) == PGRES_COMMAND_OK) {
        const char* tuples = PQcmdTuples(result);
        affected_ = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
    }
}

AnswerWait::Outcome PgsSession::waitForInput(AnswerWait& wait) {
    const int fd = PQsocket(conn_.get());
    if (fd < 0) return AnswerWait::Outcome::Ready;  // broken: reading tells the error at once
    int leftMs = -1;
    if (answerTimeoutMs_ >= 0)
        leftMs = std::max(0, answerTimeoutMs_ - static_cast<int>(wait.waited().count()));
    return givenUpWith(wait.wait(fd, POLLIN, leftMs));
}

AnswerWait::Outcome PgsSession::givenUpWith(AnswerWait::Outcome got) const {
    // A socket shut because another session of the group was given up
    // wakes the wait: this session is given up with it.
    return got == AnswerWait::Outcome::Ready && group_ && group_->givenUp() ? AnswerWait::Outcome::GivenUp : got;
}

void PgsSession::endSession(AnswerWait::Outcome why) {
    lost_ = why == AnswerWait::Outcome::GivenUp
                ? std::string(kAnswerGivenUp)
                : "no answer from the server in " + std::to_string(answerTimeoutMs_ / 1000) +
                      " seconds; the session was closed";
    // The operator gave the server up: every session of the connection
    // with this one (its socket shut first, so closing it waits for
    // nothing the server would have to read).
    if (why == AnswerWait::Outcome::GivenUp && group_) group_->giveUp();
    closeConn();
}

bool PgsSession::flushOut(AnswerWait& wait) {
    if (!conn_) return false;
    pg_conn* c = conn_.get();
    for (;;) {
        const int left = PQflush(c);
        if (left == 0) return true;
        if (left < 0) return false;  // broken: the answer tells
        // Room in the socket's buffer, or bytes from the server, which a
        // server blocked on its own sending must be rid of first.
        const int fd = PQsocket(c);
        int leftMs = -1;
        if (answerTimeoutMs_ >= 0) leftMs = std::max(0, answerTimeoutMs_ - static_cast<int>(wait.waited().count()));
        short seen = 0;
        const AnswerWait::Outcome got = givenUpWith(wait.wait(fd, POLLOUT | POLLIN, leftMs, &seen));
        if (got != AnswerWait::Outcome::Ready) {
            endSession(got);
            return false;
        }
        if ((seen & POLLIN) && PQconsumeInput(c) != 1) return false;
    }
}

void PgsSession::keepBegin() {
    kept_ = "BEGIN";
    keptStatements_ = 1;
}

void PgsSession::dropKept() {
    kept_.clear();
    keptStatements_ = 0;
}

bool PgsSession::keepForTransaction(std::string_view statement) {
    if (!beginPending() || !conn_ || blankText(statement) || statement.find('\0') != std::string_view::npos)
        return false;
    // Each on a line of its own, so that a comment closing a line ends there.
    kept_ += "\n;";
    kept_ += statement;
    ++keptStatements_;
    return true;
}

void PgsSession::endUnbegunTransaction() {
    if (beginPending()) keepBegin();
}

bool PgsSession::sendText(std::string_view sql, int& ahead) {
    ahead = 0;
    std::string text;
    if (beginPending() && !blankText(sql) && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) {
        text = kept_ + "\n;";
        ahead = keptStatements_;
    }
    text += sql;
    if (PQsendQuery(conn_.get(), text.c_str()) != 1) return false;
    // A blank text begins nothing: what was kept back stays so.
    if (ahead > 0 || !blankText(sql)) dropKept();
    return true;
}

void PgsSession::sendPendingBegin() {
    if (!beginPending() || !conn_) return;
    std::unique_ptr<pg_result, ResultClearer> r(answer(PQsendQuery(conn_.get(), kept_.c_str()) == 1));
    dropKept();
}

void PgsSession::takeSuccess() { takeResult(PQmakeEmptyPGresult(conn_.get(), PGRES_COMMAND_OK)); }

pg_result* PgsSession::answer(bool sent, int keep, int* failedAt, int ahead) {
    if (failedAt) *failedAt = -1;
    if (!sent) {
        if (failedAt) *failedAt = 0;
        return nullptr;
    }
    if (keep >= 0) keep += ahead;
    // A failure counts from the caller's statements (one of the statements
    // ahead failing: none of the caller's ran).
    const auto failedHere = [&](int index) {
        if (failedAt && *failedAt < 0) *failedAt = std::max(index - ahead, 0);
    };
    countRoundTrip();
    ++sent_;
    AnswerWait wait;
    // What is not sent yet goes first, in the same ticks as the answer.
    if (!flushOut(wait) && !conn_) {
        if (failedAt) *failedAt = 0;
        return nullptr;
    }
    pg_conn* c = conn_.get();
    pg_result* last = nullptr;
    for (int index = 0;; ++index) {
        while (PQisBusy(c)) {
            if (const AnswerWait::Outcome got = waitForInput(wait); got != AnswerWait::Outcome::Ready) {
                // The server took the statement and said nothing since (in
                // the time allowed, or as long as the operator would wait):
                // the session is given up, so the caller fails instead of
                // hanging (an unattended run ends with its error).
                if (last) PQclear(last);
                endSession(got);
                if (failedAt) *failedAt = std::max(index - ahead, 0);
                return nullptr;
            }
            if (!PQconsumeInput(c)) break;  // broken: the next result carries the error
        }
        pg_result* r = PQgetResult(c);
        if (!r) break;
        const ExecStatusType st = PQresultStatus(r);
        const bool failed = st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE;
        // Of a text of several statements (one result each, the server
        // stopping at the first that fails) the result kept is the one
        // asked for, or the failure.
        if (keep < 0 || index == keep || failed) {
            if (last) PQclear(last);
            last = r;
        } else {
            PQclear(r);
        }
        if (failed) failedHere(index);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH || PQstatus(c) == CONNECTION_BAD)
            break;
    }
    return last;
}

void PgsSession::execKeeping(std::string_view sql, int keep, int& failedAt) {
    connected();
    finishCopyOut();
    failedAt = 0;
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
    // The driver's BEGIN closing the text is kept back when the text leaves
    // the server with no transaction open (a transaction the server has
    // open, or one that failed, takes it as it always did).
    std::optional<std::string_view> body = beforeTrailingBegin(sql);
    const bool ending = body && beginPending() && (*body == "COMMIT" || *body == "ROLLBACK");
    if (body && (blankText(*body) || ending)) {
        // A BEGIN alone (in a transaction kept back, nothing), or the end
        // of a transaction that has not begun on the server and the next
        // one's BEGIN: nothing for the server to do.
        if (PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) {
            if (ending || !beginPending()) keepBegin();
            failedAt = -1;
            takeSuccess();
            return;
        }
        body.reset();
    }
    int ahead = 0;
    const bool sent = sendText(body ? *body : sql, ahead);
    takeResult(answer(sent, keep, &failedAt, ahead));
    if (!body || !sent || failedAt >= 0 || !conn_) return;
    if (PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) keepBegin();
    if (!result_) takeSuccess();  // the result asked for was the BEGIN's
}

void PgsSession::exec(std::string_view sql) {
    int failedAt = -1;
    execKeeping(sql, -1, failedAt);
}

void PgsSession::execParams(std::string_view sql, const std::vector<std::string>& params) {
    connected();
    finishCopyOut();
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return;
    }
    sendPendingBegin();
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
    connected();
    finishCopyOut();
    if (!conn_) return -1;
    if (beginPending()) {
        // No transaction has begun on the server: nothing to take back (the
        // settings kept for it go with it).
        dropKept();
        return 0;
    }
    std::unique_ptr<pg_result, ResultClearer> r(answer(PQsendQuery(conn_.get(), "ROLLBACK") == 1));
    return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK ? 0 : -1;
}

bool PgsSession::bad() const {
    return !conn_ || PQstatus(conn_.get()) == CONNECTION_BAD || (group_ && group_->givenUp());
}

bool PgsSession::closedByServer() const { return bad() || peerClosed(PQsocket(conn_.get())); }

bool PgsSession::copyBegin(std::string_view sql) {
    connected();
    finishCopyOut();
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return false;
    }
    // A COPY closes its text: the BEGIN kept back goes ahead of it, the
    // copy's own answer is the last.
    int ahead = 0;
    const bool sent = sendText(sql, ahead);
    takeResult(answer(sent, -1, nullptr, ahead));
    if (result_ && PQresultStatus(result_.get()) == PGRES_COPY_IN) {
        result_.reset();
        return true;
    }
    return false;
}

bool PgsSession::copyData(std::string_view data) {
    if (!connected()) return false;
    AnswerWait wait;
    while (!data.empty()) {
        // In pieces: the client library copies what it is given into its
        // send buffer, which would otherwise grow to a large row's size;
        // each piece goes out before the next is handed over.
        const std::size_t n = std::min<std::size_t>(data.size(), std::size_t{1} << 20);
        if (PQputCopyData(conn_.get(), data.data(), static_cast<int>(n)) != 1) return false;
        data.remove_prefix(n);
        if (!flushOut(wait)) return false;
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
    return connected() && PQputCopyEnd(conn_.get(), nullptr) == 1 && PQstatus(conn_.get()) != CONNECTION_BAD;
}

bool PgsSession::answerReady() {
    if (!connected()) return true;
    if (PQconsumeInput(conn_.get()) != 1) return true;  // broken: reading tells at once
    return PQisBusy(conn_.get()) == 0;
}

void PgsSession::copyFinish() {
    if (!connected()) {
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
    if (!connected()) return;
    if (PQputCopyEnd(conn_.get(), "copy abandoned") == 1) takeResult(answer(true));
}

bool PgsSession::copyOutBegin(std::string_view sql) {
    connected();
    finishCopyOut();
    if (!conn_) {
        takeResult(nullptr);
        refusal_ = lost_;
        return false;
    }
    // A session speaks Latin-1 to a database of another encoding (UTF8):
    // a character Latin-1 lacks would stop the whole copy.  The copy reads
    // UTF-8 instead, brought into the DBF's code page here.
    const char* client = PQparameterStatus(conn_.get(), "client_encoding");
    const char* server = PQparameterStatus(conn_.get(), "server_encoding");
    bool decode = client && server && std::string_view(client) == "LATIN1" && std::string_view(server) != "LATIN1" &&
                  std::string_view(server) != "SQL_ASCII";
    if (decode) {
        copyOutEncoding_ = client;
        runAside("SET client_encoding TO 'UTF8'");
        const char* now = PQparameterStatus(conn_.get(), "client_encoding");
        decode = now && std::string_view(now) == "UTF8";
    }
    int ahead = 0;
    const bool sent = sendText(sql, ahead);
    takeResult(answer(sent, -1, nullptr, ahead));
    if (!result_ || PQresultStatus(result_.get()) != PGRES_COPY_OUT) {
        restoreCopyOutEncoding();
        return false;
    }
    result_.reset();
    copyOut_ = true;
    copyReader_ = std::make_unique<CopyReader>(conn_.get(), answerTimeoutMs_, decode);
    return true;
}

void PgsSession::runAside(const std::string& sql) {
    if (!conn_) return;
    int ahead = 0;
    const bool sent = sendText(sql, ahead);
    std::unique_ptr<pg_result, ResultClearer> r(answer(sent, -1, nullptr, ahead));
}

void PgsSession::restoreCopyOutEncoding() {
    if (copyOutEncoding_.empty()) return;
    // Within the transaction: when the copy failed, the transaction's end
    // puts the encoding back all the same.
    runAside("SET client_encoding TO '" + copyOutEncoding_ + "'");
    copyOutEncoding_.clear();
}

void PgsSession::decodeCopyCells(char* line, CopyCell* cells, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        CopyCell& c = cells[i];
        if (c.null) continue;
        std::size_t replaced = 0;
        c.len = static_cast<std::uint32_t>(utf8ToDbfCodePage(line + c.from, c.len, replaced));
        c.replaced = replaced > 0;
    }
}

// One line of the COPY text form split into its cells where it stands:
// cells split at tabs, "\N" alone for SQL NULL, backslash escapes turned
// back into the bytes they stand for.  Most lines hold no escape: their
// cells are read where they stand.  A line with escapes is unescaped where
// it stands (a byte never takes more room than its text), so a row of many
// megabytes is never held twice.  False for a line the text form cannot
// hold.
bool PgsSession::splitCopyLine(char* data, std::size_t size, std::vector<CopyCell>& cells) {
    if (size > 0 && data[size - 1] == '\n') --size;
    const auto cell = [&](std::size_t from, std::size_t end, bool null) {
        cells.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(end - from), null, false});
    };
    // Escapes other than the NULL marks (a cell "\N" alone)?  A tab in the
    // line always ends a cell: one in a value comes as "\t".
    bool escapes = false;
    for (const void* b = std::memchr(data, '\\', size); b && !escapes;) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(b) - data);
        escapes = !((at == 0 || data[at - 1] == '\t') && at + 1 < size && data[at + 1] == 'N' &&
                    (at + 2 == size || data[at + 2] == '\t'));
        b = at + 1 < size ? std::memchr(data + at + 1, '\\', size - at - 1) : nullptr;
    }
    if (!escapes) {
        std::size_t from = 0;
        while (true) {
            // Cells are short: a plain loop finds their end sooner than memchr.
            std::size_t end = from;
            while (end < size && data[end] != '\t') ++end;
            cell(from, end, end - from == 2 && data[from] == '\\');
            if (end == size) return true;
            from = end + 1;
        }
    }
    // Written at `w`, never past what has been read.
    std::size_t from = 0, w = 0;
    while (true) {
        const char* tab = static_cast<const char*>(std::memchr(data + from, '\t', size - from));
        const std::size_t end = tab ? static_cast<std::size_t>(tab - data) : size;
        const std::size_t start = w;
        const bool null = end - from == 2 && data[from] == '\\' && data[from + 1] == 'N';
        for (std::size_t i = from; !null && i < end; ++i) {
            const char* slash = static_cast<const char*>(std::memchr(data + i, '\\', end - i));
            const std::size_t plain = slash ? static_cast<std::size_t>(slash - data) : end;
            std::memmove(data + w, data + i, plain - i);
            w += plain - i;
            i = plain;
            if (i >= end) break;
            if (++i >= end) return false;
            char c = data[i];
            switch (c) {
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                case 'x': {
                    int v = 0, k = 0;
                    for (; k < 2 && i + 1 < end && std::isxdigit(static_cast<unsigned char>(data[i + 1])); ++k) {
                        const char h = data[++i];
                        v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    if (k == 0) return false;
                    c = static_cast<char>(v);
                    break;
                }
                default:
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        for (int k = 1; k < 3 && i + 1 < end && data[i + 1] >= '0' && data[i + 1] <= '7'; ++k)
                            v = v * 8 + (data[++i] - '0');
                        c = static_cast<char>(v);
                    }
                    break;  // \\ and any other: the character itself
            }
            data[w++] = c;
        }
        cell(start, w, null);
        if (end >= size) break;
        from = end + 1;
    }
    return true;
}

// The rows of a COPY TO, taken from the socket by a thread of their own as
// fast as the server sends them, so the server never waits while this side
// works on a row (a table of a million rows arrives in about the time the
// server takes to send it).  The same thread splits each row into its cells
// and, once the session's thread is done with a batch of rows, frees them:
// the session's thread only reads the cells.  Rows are handed over in
// batches, in order; only the reader touches the connection until it has
// seen the copy's end (or given up on a silent server) and been joined.
class PgsSession::CopyReader {
public:
    // How the rows ended: libpq's end of the copy (-1), its error (-2), no
    // answer within the time-out, or the operator gave up waiting for them.
    enum class End { Done, Error, Silent, GivenUp };

    struct Line {
        char* data;  // the client library's, unescaped where it stands
        int len;
        std::uint32_t firstCell;
        std::uint32_t cells;
        bool ok;  // false: the text form cannot hold it
    };

    // `decode`: the rows come in UTF-8, their cells are brought into the
    // DBF's code page here, on the reader's thread.
    CopyReader(pg_conn* conn, int timeoutMs, bool decode)
        : conn_(conn), timeoutMs_(timeoutMs), decode_(decode), thread_([this] { run(); }) {}

    ~CopyReader() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        for (Batch& b : ready_) freeLines(b);
        for (Batch& b : spent_) freeLines(b);
        freeLines(current_);
    }

    // The next row, valid until the next call, or nullptr once the rows are
    // over: end() then says how.
    const Line* next() {
        if (at_ == current_.lines.size()) {
            std::unique_lock<std::mutex> lock(m_);
            // The rows handed out are done with: the reader frees them (and
            // so knows their bytes are gone).
            if (!current_.lines.empty()) {
                spent_.push_back(std::move(current_));
                spentWaiting_.store(true, std::memory_order_release);
            }
            current_ = Batch{};
            at_ = 0;
            changed_.notify_all();
            if (!waitForRows(lock)) {
                givenUp_ = true;
                return nullptr;
            }
            if (finished_) {  // the reader is gone
                for (Batch& b : spent_) freeLines(b);
                spent_.clear();
            }
            if (ready_.empty()) return nullptr;
            current_ = std::move(ready_.front());
            ready_.pop_front();
        }
        return &current_.lines[at_++];
    }

    const CopyCell* cellsOf(const Line& l) const { return current_.cells.data() + l.firstCell; }

    End end() const { return givenUp_ ? End::GivenUp : end_; }

private:
    // Waits for rows or their end; on the console's thread in ticks, the
    // watch asked at each (answer_wait.h).  False when the operator gave
    // the session up.
    bool waitForRows(std::unique_lock<std::mutex>& lock) {
        const auto come = [this] { return !ready_.empty() || finished_; };
        if (come()) return true;
        AnswerWait wait;
        if (!wait.watched()) {
            changed_.wait(lock, come);
            return true;
        }
        while (!changed_.wait_for(lock, AnswerWait::kTick, come)) {
            lock.unlock();
            const bool goOn = wait.tick();
            lock.lock();
            if (!goOn) return false;
        }
        return true;
    }

    struct Batch {
        std::vector<Line> lines;
        std::vector<CopyCell> cells;
        std::size_t bytes = 0;  // the rows and the room their lists take
    };
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    // Rows read and not yet done with: so many bytes at most, or one batch
    // however large.  A row holding a memo of many megabytes is a batch of
    // its own; while one is out no further row is taken from the
    // connection, so a run of such rows never piles up here.
    static constexpr std::size_t kBytesAhead = 4 * 1024 * 1024;

    static void freeLines(Batch& b) {
        for (const Line& l : b.lines) PQfreemem(l.data);
        b = Batch{};
    }

    // Frees the batches the session's thread is done with.
    void freeSpent() {
        std::deque<Batch> spent;
        {
            std::lock_guard<std::mutex> lock(m_);
            spent.swap(spent_);
            spentWaiting_.store(false, std::memory_order_relaxed);
        }
        for (Batch& b : spent) {
            held_ -= b.bytes;
            freeLines(b);
        }
    }

    // Waits until the session's thread gives rows back; false once the
    // session is closing.
    bool waitForSpent() {
        {
            std::unique_lock<std::mutex> lock(m_);
            changed_.wait(lock, [this] { return !spent_.empty() || stop_; });
            if (stop_) return false;
        }
        freeSpent();
        return true;
    }

    // Hands a batch over, waiting while enough are ahead; false once the
    // session is closing.
    bool publish(Batch& batch) {
        while (held_ != 0 && held_ + batch.bytes > kBytesAhead)
            if (!waitForSpent()) return false;
        held_ += batch.bytes;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stop_) return false;
            ready_.push_back(std::move(batch));
        }
        batch = Batch{};
        changed_.notify_all();
        return true;
    }

    // Waits for the socket in short slices (a closing session is noticed),
    // no longer than the time-out in all; false when it ran out or the
    // session is closing.
    //
    // While rows flow, a socket that ran dry is first given a short nap
    // rather than waited on: the server then goes on sending into the socket
    // without waking this thread for every few kilobytes (each wake-up costs
    // the server more than what it sends), and what came meanwhile is read
    // in one go.  A nap after which the socket held more than half of what
    // it can hold was too long for its room (the server may have stopped on
    // a full socket): the naps are halved.  A nap that found nothing means
    // the rows do not flow: the socket is then waited on.
    bool waitForInput(int& leftMs) {
        const int fd = PQsocket(conn_);
        if (fd < 0) return true;  // broken: reading tells the error at once
        if (napUs_ > 0 && leftMs != 0 && flowing_) {
            if (readable(fd, 0)) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(napUs_));
            if (leftMs > 0) leftMs = std::max(1, leftMs - (napUs_ + 999) / 1000);
            int queued = 0;
            if (::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
                int room = 0;  // twice the bytes the socket holds for data (the kernel's count)
                socklen_t size = sizeof room;
                if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, &size) == 0 && queued > room / 4)
                    napUs_ = std::max(kLeastNapUs, napUs_ / 2);
                return true;
            }
            flowing_ = false;
        }
        while (true) {
            {
                std::lock_guard<std::mutex> lock(m_);
                if (stop_) return false;
            }
            if (spentWaiting_.load(std::memory_order_acquire)) freeSpent();
            const int slice = leftMs < 0 ? 100 : std::min(leftMs, 100);
            const auto start = std::chrono::steady_clock::now();
            const int r = readable(fd, slice);
            if (leftMs >= 0) {
                const auto spent =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                leftMs = std::max(0, leftMs - static_cast<int>(spent.count()));
            }
            if (r != 0) return true;
            if (leftMs == 0) return false;
        }
    }

    // poll() on the socket: 1 readable (or broken), 0 not within `ms`.
    static int readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, ms);
        return r > 0 || (r < 0 && errno != EINTR) ? 1 : 0;
    }

    void run() {
        Batch batch;
        std::size_t text = 0;  // the bytes of the batch's rows
        End end = End::Error;
        int leftMs = timeoutMs_;
        while (true) {
            if (spentWaiting_.load(std::memory_order_acquire)) freeSpent();
            // A large row is out: nothing more until it comes back.
            if (held_ > kBytesAhead) {
                if (!waitForSpent()) break;
                continue;
            }
            char* line = nullptr;
            const int n = PQgetCopyData(conn_, &line, 1);
            if (n > 0) {
                flowing_ = true;
                Line l{line, n, static_cast<std::uint32_t>(batch.cells.size()), 0, false};
                l.ok = splitCopyLine(line, static_cast<std::size_t>(n), batch.cells);
                l.cells = static_cast<std::uint32_t>(batch.cells.size() - l.firstCell);
                if (decode_ && l.ok) decodeCopyCells(line, batch.cells.data() + l.firstCell, l.cells);
                batch.lines.push_back(l);
                text += static_cast<std::size_t>(n);
                // The rows' text and the room their lists take.
                batch.bytes = text + batch.cells.capacity() * sizeof(CopyCell) + batch.lines.capacity() * sizeof(Line);
                leftMs = timeoutMs_;
                if (batch.bytes >= kBatchBytes) {
                    if (!publish(batch)) break;
                    text = 0;
                }
                continue;
            }
            if (n < 0) {
                end = n == -1 ? End::Done : End::Error;
                break;
            }
            // Nothing whole in the buffer: what came goes over first.
            if (!batch.lines.empty()) {
                if (!publish(batch)) break;
                text = 0;
            }
            if (!waitForInput(leftMs)) {
                end = End::Silent;
                break;
            }
            if (PQconsumeInput(conn_) != 1) break;  // broken: the copy's result tells
        }
        std::lock_guard<std::mutex> lock(m_);
        if (!batch.lines.empty()) ready_.push_back(std::move(batch));
        end_ = end;
        finished_ = true;
        changed_.notify_all();
    }

    pg_conn* conn_;
    int timeoutMs_;
    bool decode_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;  // read ahead, oldest first
    std::deque<Batch> spent_;  // done with by the session's thread, to be freed
    std::atomic<bool> spentWaiting_{false};
    // The bytes of the rows read and not freed yet (the reader's own count).
    std::size_t held_ = 0;
    // The nap given to a socket run dry while rows flow (waitForInput).
    static constexpr int kFirstNapUs = 500;
    static constexpr int kLeastNapUs = 50;
    int napUs_ = kFirstNapUs;
    bool flowing_ = false;   // a row came since the last wait that found nothing
    bool finished_ = false;  // the reader is done: nothing more comes
    bool stop_ = false;      // the session is closing
    bool givenUp_ = false;   // the operator gave up waiting (session's thread only)
    End end_ = End::Error;
    Batch current_;  // the batch being handed out (session's thread only)
    std::size_t at_ = 0;
    std::thread thread_;  // last: started once everything above is set
};

// Here, where the reader is whole: it is stopped before the connection
// closes, and the socket leaves the group before its descriptor does.
PgsSession::~PgsSession() {
    copyReader_.reset();
    closeConn();
}

int PgsSession::copyOutNext() {
    if (!copyOut_ || !conn_ || !copyReader_) return -1;
    copyBase_ = nullptr;
    copyCells_ = nullptr;
    copyCellCount_ = 0;
    if (const CopyReader::Line* line = copyReader_->next()) {
        if (line->ok) {
            copyBase_ = line->data;
            copyCells_ = copyReader_->cellsOf(*line);
            copyCellCount_ = line->cells;
            return 1;
        }
        // A row the copy's text form cannot hold: the rest is read away.
        while (copyReader_->next()) {}
        if (copyOutEnded() == 0 || conn_) refusal_ = "a row of the copy could not be read";
        return -1;
    }
    return copyOutEnded();
}

// A copy-out left unfinished (its reader stopped by an error on the way) is
// read to its end before the session does anything else: the connection is
// the reader's until then.
void PgsSession::finishCopyOut() {
    if (!copyReader_) return;
    while (copyReader_->next()) {}
    copyOutEnded();
}

// The rows are over: the reader is joined and the copy's result becomes the
// session's.  0 when the copy worked, -1 when it failed or the server fell
// silent (the session is then closed).
int PgsSession::copyOutEnded() {
    const CopyReader::End end = copyReader_->end();
    copyReader_.reset();
    copyOut_ = false;
    copyBase_ = nullptr;
    copyCells_ = nullptr;
    copyCellCount_ = 0;
    if (end == CopyReader::End::Silent || end == CopyReader::End::GivenUp) {
        endSession(end == CopyReader::End::GivenUp ? AnswerWait::Outcome::GivenUp : AnswerWait::Outcome::TimedOut);
        takeResult(nullptr);
        refusal_ = lost_;
        return -1;
    }
    takeResult(answer(true));
    restoreCopyOutEncoding();
    return end == CopyReader::End::Done && result_ && PQresultStatus(result_.get()) == PGRES_COMMAND_OK ? 0 : -1;
}

std::string PgsSession::sqlState() const {
    if (!result_) return {};
    const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return state ? state : "";
}

Refusal PgsSession::refusal() const {
    Refusal r;
    r.code = sqlState();
    r.kind = pgsRefusalKind(r.code);
    if (const char* primary = result_ ? PQresultErrorField(result_.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr)
        r.reason = rt::oneLine(primary);
    if (const char* column = result_ ? PQresultErrorField(result_.get(), PG_DIAG_COLUMN_NAME) : nullptr)
        r.column = column;
    return r;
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

bool PgsSession::sendQuery(const std::string& sql) {
    connected();
    finishCopyOut();
    if (!conn_) return false;
    countRoundTrip();
    ++sent_;
    int ahead = 0;
    AnswerWait wait;
    return sendText(sql, ahead) && flushOut(wait);
}

int PgsSession::socket() const { return conn_ ? PQsocket(conn_.get()) : -1; }

bool PgsSession::collect(std::string& error) {
    if (!connected()) {
        if (error.empty()) error = lost_.empty() ? "not connected" : lost_;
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
            f->serverName = name ? name : "";
            f->type = 'U';
            f->len = 0;
        }
        f->nullable = false;
        f->pos = i + 1;
        list.push_back(std::move(*f));
    }
    return list;
}

namespace {

// A quoted identifier back to the name it stands for: the outer quotes go
// and a doubled quote inside is one quote of the name (m"" x_dbf is m" x_dbf).
std::string unquoted(std::string s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string name;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        name += s[i];
        if (s[i] == '"' && i + 2 < s.size() && s[i + 1] == '"') ++i;
    }
    return name;
}

// A name as the catalogue holds it: a quoted one exactly as written, an
// unquoted one folded to lower case as the server folds it.
std::string catalogueName(const std::string& part) {
    return !part.empty() && part.front() == '"' ? unquoted(part) : rt::LOWER(part);
}

// The dot between schema and table, outside quotes ("m208.dbf" is one name).
std::size_t schemaDot(std::string_view name) {
    bool inQuotes = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '"') inQuotes = !inQuotes;
        else if (name[i] == '.' && !inQuotes) return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<FieldList> PgsSession::tableAttrOf(std::string_view qualifiedName, bool log) {
    std::string name(qualifiedName);
    std::string schema = "public";
    if (auto dot = schemaDot(name); dot != std::string::npos) {
        schema = catalogueName(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    return tableAttr(catalogueName(name), schema, log);
}

std::optional<FieldList> PgsSession::tableAttr(std::string_view table, std::string_view schema, bool log) {
    // Names travel as parameters: a table name can never become SQL.
    static constexpr const char* kStatement =
        "select a.attname, a.atttypid, a.atttypmod, a.attnotnull, t.typlen from pg_attribute a "
        "left join pg_class b on a.attrelid = b.oid "
        "left join pg_namespace c on b.relnamespace = c.oid "
        "left join pg_type t on a.atttypid = t.oid "
        "where a.attisdropped IS FALSE and a.attnum > 0 and b.relname = $1 and c.nspname = $2 "
        "order by attnum";
    if (!connected()) return std::nullopt;
    sendPendingBegin();
    std::unique_ptr<pg_result, ResultClearer> r([&] {
        std::string t(table), s(schema);
        const char* values[2] = {t.c_str(), s.c_str()};
        return answer(PQsendQueryParams(conn_.get(), kStatement, 2, nullptr, values, nullptr, nullptr, 0) == 1);
    }());
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        int st = r ? static_cast<int>(PQresultStatus(r.get())) : -1;
        std::string text = r ? PQresultErrorMessage(r.get()) : conn_ ? PQerrorMessage(conn_.get()) : lost_;
        if (log) SR_DRIVERLOG(logfile::Pgs, "Query error : " + std::to_string(st) + " - " + text);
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
            if (log) SR_DRIVERLOG(logfile::Pgs, "Strange data type returned: " + std::to_string(oid) + "\n");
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
    how.logFile = logfile::Pgs;
    how.translate = translate;
    const char* data = nullptr;
    std::size_t len = 0;
    if (!rawCell(f.pos, data, len) || !data) return emptyCell(f, how);
    return convertCell(f, data, len, how);
}

void PgsSession::rawCells(const int* columns, std::size_t count, CellText* out) const {
    if (!copyOut_) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i].ok = rawCell(columns[i], out[i].data, out[i].len);
            out[i].replaced = false;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int column = columns[i];
        CellText& t = out[i];
        t.ok = column > 0 && static_cast<std::size_t>(column) <= copyCellCount_;
        if (!t.ok) continue;
        const CopyCell& c = copyCells_[column - 1];
        t.data = c.null ? nullptr : copyBase_ + c.from;
        t.len = c.null ? 0 : c.len;
        t.replaced = c.replaced;
    }
}

bool PgsSession::rawCell(int column, const char*& data, std::size_t& len) const {
    const int col = column - 1;
    if (copyOut_) {
        if (column <= 0 || static_cast<std::size_t>(col) >= copyCellCount_) return false;
        const CopyCell& c = copyCells_[col];
        data = c.null ? nullptr : copyBase_ + c.from;
        len = c.null ? 0 : c.len;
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
