// The PostgreSQL and MySQL/MariaDB connection classes against the real test
// servers: connecting, failing to connect, describing columns, reading
// values back and reporting statement errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

// Fixture for every parameterised test in this file; RVZ_INSTANTIATE_SERVERS below instantiates
// it, and GetParam() and isPg() pick which server's expectations each test checks.
class DriverTest : public testing::ServerTest {
protected:
    // The base setup runs first because ready() reports on it; when no server is ready, the test
    // returns before the scratch folder is entered.
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        // Every test runs in a folder of its own, so the driver's log files
        // it finds are the ones it wrote.
        enterScratchFolder("rvz-drivers");
    }

    // The main connection is expected to get handle 1, the same handle the failed-connection test
    // finds empty. EXPECT rather than ASSERT lets conn() still be returned so the test can go on.
    SR_CONNECTION& connected() {
        EXPECT_EQ(openMain(), 1);
        return conn();
    }

    // A table name no other test (or parallel run) uses; dropped afterwards.
    std::string newTable(const char* stem) {
        // The counter is shared by every test in the process, and the process id keeps parallel
        // runs apart, giving names such as rvz_tx_4242_3. dropAtEnd's return value is what comes
        // back.
        static std::atomic<int> counter{0};
        return dropAtEnd(std::string("rvz_") + stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    }

    // Fills rows as a list of rows, each a list of column values, so callers read a single count
    // as rows.at(0).at(0). A failed Exec is reported with the statement text, and whatever rows
    // holds is still returned.
    rt::Value selectAll(SR_CONNECTION& c, const std::string& sql) {
        rt::Value rows;
        EXPECT_EQ(c.Exec(sql, true, true, &rows), sqlrc::Success) << sql;
        return rows;
    }
};

TEST_P(DriverTest, ConnectsMainAndTransactionSessions) {
    SR_CONNECTION& c = connected();
    EXPECT_EQ(c.nSystemID, GetParam().systemId);
    // Asserted, not expected, because the next line dereferences it.
    ASSERT_NE(c.oSqlTransact, nullptr);
    SR_CONNECTION& tx = *c.oSqlTransact;
    EXPECT_EQ(tx.nSystemID, GetParam().systemId);
    // Session ids must be set and must differ, which shows the transaction object opened a server
    // session of its own.
    EXPECT_NE(c.uSid.toInt(), 0);
    EXPECT_NE(c.uSid.toInt(), tx.uSid.toInt()) << "two server sessions";
    // The connect string kept on the connection leaves the password out.
    EXPECT_EQ(c.connectString().find(server_.password), std::string::npos);

    // Work on the main session stays invisible to the second one until it
    // is committed: a transaction is open from the start.
    std::string t = newTable("tx");
    // The table is committed before use so the second session can see it at all.
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (n INTEGER)"), sqlrc::Success);
    c.Commit();
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " (n) VALUES (7)"), sqlrc::Success);
    // Each count commits on the reading session, so the next count is not read inside that
    // session's earlier transaction.
    auto count = [&](SR_CONNECTION& conn) {
        rt::Value rows = selectAll(conn, "SELECT COUNT(*) FROM " + t);
        conn.Commit();
        return rows.at(0).at(0).toInt();
    };
    // The uncommitted insert of 7 is not visible yet; after Commit, which returns 0 here, the same
    // count gives 1.
    EXPECT_EQ(count(tx), 0);
    EXPECT_EQ(c.Commit(), 0);
    EXPECT_EQ(count(tx), 1);
    // The result is not checked; only the rollback's effect matters. After it, the main session
    // itself sees just the committed row.
    c.Exec("INSERT INTO " + t + " (n) VALUES (8)");
    c.RollBack();
    EXPECT_EQ(count(c), 1) << "rolled back row is gone";
    // errors_ collects raised runtime errors; none may appear on this path.
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, WrongPasswordFailsAndKeepsThePasswordOutOfTheLogs) {
    testing::ServerInfo wrong = server_;
    // The wrong password begins with the real one, so the logs are searched for both strings.
    wrong.password += "Xq9";
    // A failed connection returns -1 and registers nothing under handle 1.
    EXPECT_EQ(SR_ADDCONNECTION(backend().type, wrong.connectionString()), -1);
    EXPECT_EQ(SR_GETCNN(1), nullptr) << "nothing registered";
    std::string logs;
    // SetUp gave this test its own folder, so every file in it was written by this attempt.
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder()))
        logs += rvz::testing::readFile(entry.path());
    EXPECT_NE(logs.find("Connection Error"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(wrong.password), std::string::npos) << logs;
    EXPECT_EQ(logs.find(server_.password), std::string::npos) << logs;
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, EachFailedConnectionSaysWhyInSql1Log) {
    testing::ServerInfo wrongPassword = server_;
    wrongPassword.password += "Xq9";
    testing::ServerInfo unknownDatabase = server_;
    unknownDatabase.database = "rvz_no_such_db";
    testing::ServerInfo refused = server_;
    refused.host = "127.0.0.1";
    // Port 1 on the loopback address gives a refused connection instead of a timeout.
    refused.port = 1;  // nothing listens there
    struct Case {
        const char* what;
        const testing::ServerInfo& server;
        const char* pgWords;  // the client library's own words
        const char* myWords;
    };
    const Case cases[] = {
        {"wrong password", wrongPassword, "password authentication failed", "Access denied for user"},
        {"unknown database", unknownDatabase, "database \"rvz_no_such_db\" does not exist",
         "Unknown database 'rvz_no_such_db'"},
        {"refused port", refused, "Connection refused", "Can't connect"},
    };
    std::vector<std::string> heard;
    // The hook collects each one-line reason the driver reports. Unhook clears it in its
    // destructor, so an early ASSERT return cannot leave the global hook pointing at this test's
    // vector.
    connectionHooks().connectFailed = [&heard](std::string_view line) { heard.emplace_back(line); };
    struct Unhook {
        ~Unhook() { connectionHooks().connectFailed = nullptr; }
    } unhook;

    const std::filesystem::path log = scratchFolder() / "sql1.log";
    // For example "Connection Error: PostgreSQL HST=", the fixed start of the line each failure
    // writes.
    const std::string head = std::string("Connection Error: ") + (isPg() ? "PostgreSQL" : "MySQL") + " HST=";
    // The log starts empty in the fresh scratch folder, so after the n-th case it must hold
    // exactly n lines.
    std::size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        EXPECT_EQ(SR_ADDCONNECTION(backend().type, c.server.connectionString()), -1);
        const std::string text = rvz::testing::readFile(log);
        // One more line, appended.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), ++lines) << text;
        // This finds where the last line starts by searching back from the character before the
        // final newline. For "a\nb\n" (size 4), rfind('\n', 2) gives 1 and last is "b\n"; with a
        // single line no newline is found and the whole text is used. The size check keeps size -
        // 2 from wrapping around.
        const std::size_t before = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
        const std::string last = text.substr(before == std::string::npos ? 0 : before + 1);
        const std::string words = isPg() ? c.pgWords : c.myWords;
        EXPECT_NE(last.find(head), std::string::npos) << last;
        EXPECT_NE(last.find(words), std::string::npos) << last;
        EXPECT_EQ(text.find(c.server.password), std::string::npos) << text;
        EXPECT_EQ(text.find(server_.password), std::string::npos) << text;
        // Each failed attempt calls the hook exactly once, with the client library's reason.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NE(heard[0].find(words), std::string::npos) << heard[0];
        EXPECT_EQ(heard[0].find('\n'), std::string::npos) << "one line";
        // The error log says why as well, not only that it failed.
        const std::string errors = rvz::testing::readFile(scratchFolder() / "sqlerror.log");
        // The newest entry is used, so an earlier case's entry cannot satisfy this case's words.
        const std::size_t entry = errors.rfind("Connection Error");
        ASSERT_NE(entry, std::string::npos) << errors;
        EXPECT_NE(errors.find(words, entry), std::string::npos) << errors.substr(entry);
    }
    // The connection log must be readable by its owner only: no group or others bits.
    const auto rights = std::filesystem::status(log).permissions();
    EXPECT_EQ(rights & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    EXPECT_TRUE(errors_.empty());
}

// One column to create: its DDL fragment, and the type letter, width and decimals IniFields is
// expected to report.
struct ColumnCase {
    const char* ddl;
    char type;
    int len;
    int dec;
};

TEST_P(DriverTest, DescribesEveryColumnTypeAndReadsValuesBack) {
    SR_CONNECTION& c = connected();
    const std::vector<ColumnCase> pg = {
        {"c_char CHAR(10)", 'C', 10, 0},     {"c_vchar VARCHAR(40)", 'C', 40, 0},
        {"c_vunb VARCHAR", 'M', 10, 0},      {"c_text TEXT", 'M', 10, 0},
        {"c_bool BOOLEAN", 'L', 1, 0},       {"c_int2 SMALLINT", 'N', 6, 0},
        {"c_int4 INTEGER", 'N', 11, 0},      {"c_int8 BIGINT", 'N', 20, 0},
        {"c_num NUMERIC(12,2)", 'N', 12, 2}, {"c_num15 NUMERIC(15,0)", 'N', 15, 0},
        {"c_numx NUMERIC", 'N', 18, 6},      {"c_float DOUBLE PRECISION", 'N', 18, 6},
        {"c_date DATE", 'D', 8, 0},          {"c_ts TIMESTAMP", 'T', 8, 0},
        {"c_time TIME", 'T', 4, 0},
    };
    // The widths a column has, as on PostgreSQL (not the server's display
    // lengths: DECIMAL(12,2) shows as 14); every tinyint a logical (the
    // suite's tables made theirs plain TINYINT).
    const std::vector<ColumnCase> my = {
        {"c_char CHAR(10)", 'C', 10, 0},       {"c_vchar VARCHAR(300)", 'C', 300, 0},
        {"c_blob MEDIUMBLOB", 'M', 10, 0},     {"c_text TEXT", 'M', 10, 0},
        {"c_bool TINYINT(1)", 'L', 1, 0},      {"c_tiny TINYINT", 'L', 1, 0},
        {"c_tneg TINYINT", 'L', 1, 0},         {"c_int2 SMALLINT", 'N', 6, 0},
        {"c_int4 INT(11)", 'N', 11, 0},        {"c_int8 BIGINT", 'N', 20, 0},
        {"c_int8w BIGINT(15)", 'N', 15, 0},    {"c_real REAL(12,2)", 'N', 12, 2},
        {"c_dec DECIMAL(12,2)", 'N', 12, 2},   {"c_udec DECIMAL(12,2) UNSIGNED", 'N', 12, 2},
        {"c_dec15 DECIMAL(15,0)", 'N', 15, 0}, {"c_date DATE", 'D', 8, 0},
        {"c_dt DATETIME", 'T', 8, 0},          {"c_time TIME", 'T', 4, 0},
    };
    const auto& cases = isPg() ? pg : my;
    std::string t = newTable("types");
    // id comes first, so case i is field i + 1, and its 1-based position is i + 2.
    std::string ddl = "CREATE TABLE " + t + " (id INTEGER";
    for (const auto& col : cases) ddl += ", " + std::string(col.ddl);
    ASSERT_EQ(c.Exec(ddl + ")"), sqlrc::Success);
    c.Commit();

    // Describes the table's columns. Names come back in upper case, as "ID" shows.
    auto fields = c.IniFields(true, t);
    ASSERT_TRUE(fields.has_value());
    ASSERT_EQ(fields->size(), cases.size() + 1);
    EXPECT_EQ((*fields)[0].name, "ID");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FieldInfo& f = (*fields)[i + 1];
        SCOPED_TRACE(cases[i].ddl);
        EXPECT_EQ(f.type, cases[i].type);
        EXPECT_EQ(f.len, cases[i].len);
        EXPECT_EQ(f.dec, cases[i].dec);
        EXPECT_EQ(f.pos, static_cast<int>(i) + 2);
    }

    // One row of NULLs and one of values that must come back exactly.
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " (id) VALUES (1)"), sqlrc::Success);
    // 2^53 + 1, the first integer a double cannot hold, so an exact integer path is needed.
    std::string big = "9007199254740993";  // not representable as a double
    if (isPg()) {
        ASSERT_EQ(c.Exec("INSERT INTO " + t +
                         " (id, c_char, c_bool, c_int8, c_num, c_num15, c_date, c_ts, c_time) VALUES (2, 'ab', true, " +
                         big + ", 1234.56, 123456789012345, '2024-02-29', '2023-12-31 23:59:58', '10:20:30')"),
                  sqlrc::Success);
    } else {
        // MySQL also stores 2 and -1 in tinyint logicals, and -9999999999.99, the widest value
        // DECIMAL(12,2) holds.
        ASSERT_EQ(c.Exec("INSERT INTO " + t +
                         " (id, c_char, c_bool, c_tiny, c_tneg, c_int8, c_real, c_dec, c_dec15, c_date, c_dt, c_time)"
                         " VALUES (2, 'ab', 1, 2, -1, " +
                         big +
                         ", 1234.56, -9999999999.99, 123456789012345, '2024-02-29', '2023-12-31 23:59:58', "
                         "'10:20:30')"),
                  sqlrc::Success);
    }
    c.Commit();
    // ORDER BY id puts the NULL row first.
    rt::Value rows = selectAll(c, "SELECT * FROM " + t + " ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);

    const rt::Value& nulls = rows.at(0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].ddl);
        const rt::Value& v = nulls.at(i + 1);
        switch (cases[i].type) {
            // A NULL reads as the empty value of its type: a CHAR(10) is ten spaces, a memo "", a
            // logical false, a number 0, and a date or time empty.
            case 'C': EXPECT_EQ(v.str(), std::string(static_cast<std::size_t>(cases[i].len), ' ')); break;
            case 'M': EXPECT_TRUE(v.isString() && v.str().empty()); break;
            case 'L': EXPECT_TRUE(v.isLogical() && !v.logical()); break;
            case 'N': EXPECT_TRUE(v.isNumber() && v.num() == 0); break;
            case 'D': EXPECT_TRUE(v.isDate() && v.date().empty()); break;
            case 'T': EXPECT_TRUE(v.isTimestamp() && v.timestamp().empty()); break;
        }
    }

    const rt::Value& r = rows.at(1);
    // The column is looked up by name in aFields, the fields of the last query, and its index is
    // used on the row, so both must keep the same order.
    auto col = [&](const char* name) -> const rt::Value& {
        for (std::size_t i = 0; i < c.aFields.size(); ++i)
            if (c.aFields[i].name == name) return r.at(i);
        ADD_FAILURE() << "no column " << name;
        return r.at(999);
    };
    // CHAR(10) comes back padded: "ab" plus eight spaces.
    EXPECT_EQ(col("C_CHAR").str(), "ab        ");
    EXPECT_TRUE(col("C_BOOL").logical());
    if (!isPg()) {
        // A tinyint is true wherever it is not zero (as the server takes it).
        EXPECT_TRUE(col("C_TINY").logical()) << "2";
        EXPECT_TRUE(col("C_TNEG").logical()) << "-1";
        EXPECT_EQ(col("C_DEC").numInfo().dec, 2);
        EXPECT_DOUBLE_EQ(col("C_DEC").num(), -9999999999.99) << "every digit DECIMAL(12,2) holds";
    }
    // Asserted so i is only read when the value really is an exact integer.
    ASSERT_TRUE(col("C_INT8").numInfo().isInt);
    EXPECT_EQ(col("C_INT8").numInfo().i, 9007199254740993LL);
    // A 15-digit scale-0 numeric also comes back as an exact integer.
    const rt::Value& key = col(isPg() ? "C_NUM15" : "C_DEC15");
    ASSERT_TRUE(key.numInfo().isInt);
    EXPECT_EQ(key.numInfo().i, 123456789012345LL);
    EXPECT_DOUBLE_EQ(col(isPg() ? "C_NUM" : "C_REAL").num(), 1234.56);
    EXPECT_EQ(col("C_DATE").date(), rt::dateFromYMD(2024, 2, 29));
    rt::Timestamp ts = col(isPg() ? "C_TS" : "C_DT").timestamp();
    EXPECT_EQ(ts.julian, rt::dateFromYMD(2023, 12, 31).julian);
    // 23:59:58 is ((23*60+59)*60+58)*1000 = 86398000 ms.
    EXPECT_EQ(ts.millis, ((23 * 60 + 59) * 60 + 58) * 1000);
    // A TIME column keeps only the time of day: 10:20:30 is 37230000 ms.
    EXPECT_EQ(col("C_TIME").timestamp().millis, ((10 * 60 + 20) * 60 + 30) * 1000);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, HostileTextRoundTripsThroughTheLiteralBuilders) {
    SR_CONNECTION& c = connected();
    std::vector<std::string> values = {
        "it's",
        "back\\slash",
        "trail\\",
        "cr\r\nlf\n\r",
        "sub\x1a"
        "end",
        "\"double\"",
        "mix '\\' \\' ''",
        "\\'; DROP TABLE x; --",
        "latin \xe1\xe9\xed\xf3\xfa\xe7\xc3\xd1\xfc\xba\xaa",
    };
    // std::string's length form keeps the embedded NUL; a char* would stop at it.
    if (!isPg()) values.push_back(std::string("nul\0byte", 8));  // PostgreSQL cannot store NUL
    std::string t = newTable("text");
    const std::string memo = isPg() ? "TEXT" : "MEDIUMBLOB";
    // v is VARCHAR(60), so it reads back as a C field padded to 60; m is the memo column.
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (id INTEGER, v VARCHAR(60), m " + memo + ")"), sqlrc::Success);
    c.Commit();

    // The captureless lambdas below convert to the plain function pointer.
    struct Builder {
        const char* name;
        std::string (*literal)(const std::string&, int);
    };
    const Builder builders[] = {
        {"SR_SQLQUOTEDSTRING", [](const std::string& s, int id) { return SR_SQLQUOTEDSTRING(rt::Value(s), id); }},
        {"SR_SUBQUOTED", [](const std::string& s, int id) { return SR_SUBQUOTED('C', rt::Value(s), id); }},
    };
    // ids run on across both builders: 1..n for the first, n+1..2n for the second, which the
    // read-back loop below undoes with / and %.
    int id = 0;
    for (const auto& b : builders) {
        for (const std::string& v : values) {
            ++id;
            // Each literal is built for this connection's server, and the same literal feeds both
            // columns.
            std::string lit = b.literal(v, c.nSystemID);
            ASSERT_EQ(c.Exec("INSERT INTO " + t + " (id, v, m) VALUES (" + std::to_string(id) + ", " + lit + ", " +
                             lit + ")"),
                      sqlrc::Success)
                << b.name << ": " << lit;
        }
    }
    c.Commit();
    // Every insert must have added exactly one row, so the count equals the last id.
    EXPECT_EQ(selectAll(c, "SELECT COUNT(*) FROM " + t).at(0).at(0).toInt(), id) << "nothing injected";
    if (isPg()) {
        // libpq would cut a statement at a NUL byte and run its head alone
        // (here: delete every row); the driver refuses it instead.
        std::string cut = "DELETE FROM " + t + std::string(" \0 WHERE id = 0", 15);
        // A false second argument makes Exec keep the error as text instead of raising it.
        EXPECT_NE(c.Exec(cut, false), sqlrc::Success);
        c.RollBack();
        // The rollback and the unchanged count show the statement's head never ran.
        EXPECT_EQ(selectAll(c, "SELECT COUNT(*) FROM " + t).at(0).at(0).toInt(), id);
    }
    rt::Value rows = selectAll(c, "SELECT id, v, m FROM " + t + " ORDER BY id");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(id));
    for (int i = 0; i < id; ++i) {
        const std::string& want = values[static_cast<std::size_t>(i) % values.size()];
        SCOPED_TRACE(builders[i / values.size()].name + std::string(" #") + std::to_string(i % values.size()));
        // All values are under 60 bytes, so the padding length cannot go negative.
        std::string padded = want + std::string(60 - want.size(), ' ');
        EXPECT_EQ(rows.at(i).at(1).str(), padded);
        EXPECT_EQ(rows.at(i).at(2).str(), want);
        EXPECT_TRUE(rows.at(i).at(2).isMemo());
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, DuplicateKeyRaisesTheDriverError) {
    SR_CONNECTION& c = connected();
    std::string t = newTable("dup");
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (k INTEGER NOT NULL PRIMARY KEY)"), sqlrc::Success);
    c.Commit();
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " (k) VALUES (1)"), sqlrc::Success);
    c.Commit();

    int rc = c.Exec("INSERT INTO " + t + " (k) VALUES (1)");
    EXPECT_NE(rc, sqlrc::Success);
    // A plain Exec raises exactly one runtime error for the failed statement.
    ASSERT_EQ(errors_.size(), 1u);
    const rt::Error& e = errors_[0];
    EXPECT_EQ(e.genCode, rt::gencode::DriverError);
    // Severity 2 with canRetry set; the description reports the rollback and the server's own
    // reason without the password.
    EXPECT_EQ(e.severity, 2);
    EXPECT_TRUE(e.canRetry);
    EXPECT_NE(e.description.find("RollBack executed."), std::string::npos) << e.description;
    EXPECT_NE(e.description.find(isPg() ? "duplicate key" : "Duplicate entry"), std::string::npos) << e.description;
    EXPECT_EQ(e.description.find(server_.password), std::string::npos);

    // Without messages the error is kept as text; the session is usable
    // again after the rollback.
    errors_.clear();
    EXPECT_NE(c.Exec("INSERT INTO " + t + " (k) VALUES (1)", false), sqlrc::Success);
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(c.cSQLError.empty());
    // After the rollback, the session answers a query, and only the first row exists.
    c.RollBack();
    EXPECT_EQ(selectAll(c, "SELECT COUNT(*) FROM " + t).at(0).at(0).toInt(), 1);
}

// What the server refused a statement for, from its own code: a row's
// values (which a copy reports and passes over), another session's lock
// (passing), or the statement itself (which no later row gets past).  The
// refusal outlives the rollback after it and a guarded statement's expected
// failure, and never quotes the statement.
TEST_P(DriverTest, RefusalsAreToldApartByTheServersCodes) {
    SR_CONNECTION& c = connected();
    const std::string t = newTable("refusal");
    // NUMERIC(5,2) holds at most 999.99 and s holds four characters, so 12345 and 'longo' are each
    // refused for the row's values.
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (k CHAR(3) NOT NULL PRIMARY KEY, n NUMERIC(5,2), s CHAR(4))"),
              sqlrc::Success);
    c.Commit();
    // 'AAA' is committed first so the duplicate-key case has a key to collide with.
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " (k, n) VALUES ('AAA', 1)"), sqlrc::Success);
    c.Commit();
    struct Case {
        const char* what;
        std::string sql;
        RefusalKind kind;
        const char* words;  // in the reason, on both servers
    };
    // An empty words string is always found (find("") is 0), so the row cases check only the kind.
    const Case cases[] = {
        {"duplicate key", "INSERT INTO " + t + " (k, n) VALUES ('AAA', 2)", RefusalKind::Row, ""},
        {"number too wide", "INSERT INTO " + t + " (k, n) VALUES ('AAB', 12345)", RefusalKind::Row, ""},
        {"text too long", "INSERT INTO " + t + " (k, s) VALUES ('AAC', 'longo')", RefusalKind::Row, ""},
        {"null key", "INSERT INTO " + t + " (k, n) VALUES (NULL, 1)", RefusalKind::Row, ""},
        {"unknown column", "INSERT INTO " + t + " (k, gone) VALUES ('AAD', 1)", RefusalKind::Statement, "gone"},
        {"unknown table", "INSERT INTO " + t + "_gone (k) VALUES ('AAE')", RefusalKind::Statement, "_gone"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Cleared before each case so a refusal left from the previous case cannot pass this one.
        c.clearRefusal();
        EXPECT_NE(c.Exec(k.sql, false), sqlrc::Success);
        c.RollBack();
        EXPECT_FALSE(sqlrc::succeeded(execGuarded(c, "SELECT * FROM " + t + "_never")));
        const Refusal r = c.lastRefusal();
        // Cast to int because the enum is compared and printed as a number.
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(k.kind)) << r.code << ": " << r.reason;
        EXPECT_FALSE(r.code.empty());
        EXPECT_NE(r.reason.find(k.words), std::string::npos) << r.reason;
        // Every case's statement contains VALUES, so finding it would mean the reason quotes the
        // statement.
        EXPECT_EQ(r.reason.find("VALUES"), std::string::npos) << r.reason;
        EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
    }
    // A key another session holds in an open transaction: not granted in
    // time, which passes once that session is done.
    const int other = connect();
    ASSERT_GT(other, 0);
    SR_CONNECTION& holder = *SR_GETCNN(other);
    ASSERT_EQ(holder.Exec("INSERT INTO " + t + " (k) VALUES ('LCK')"), sqlrc::Success);
    // A one-second lock wait makes the blocked insert fail quickly on both servers.
    ASSERT_EQ(c.Exec(isPg() ? "SET lock_timeout = '1s'" : "SET SESSION innodb_lock_wait_timeout = 1"), sqlrc::Success);
    c.clearRefusal();
    EXPECT_NE(c.Exec("INSERT INTO " + t + " (k) VALUES ('LCK')", false), sqlrc::Success);
    EXPECT_EQ(static_cast<int>(c.lastRefusal().kind), static_cast<int>(RefusalKind::Busy)) << c.lastRefusal().code;
    // Both sessions roll back, so the lock and the held row are released.
    c.RollBack();
    holder.RollBack();
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(DriverTest, MultiStatementTextLeavesTheSessionInStep) {
    SR_CONNECTION& c = connected();
    std::string t = newTable("multi");
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (n INTEGER)"), sqlrc::Success);
    c.Commit();
    // A MySQL/MariaDB session takes one statement per text: the text is
    // refused whole (a value that ended its literal could add none).
    const int rc = c.Exec("INSERT INTO " + t + " (n) VALUES (1); INSERT INTO " + t + " (n) VALUES (2)", false);
    if (isPg()) {
        EXPECT_EQ(rc, sqlrc::Success);
    } else {
        EXPECT_NE(rc, sqlrc::Success);
        c.RollBack();
    }
    // The next statement must not find the session out of step.
    EXPECT_EQ(selectAll(c, "SELECT COUNT(*) FROM " + t).at(0).at(0).toInt(), isPg() ? 2 : 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, OnlyTheLoadSessionOffersTheServerLocalFiles) {
    if (isPg()) GTEST_SKIP() << "LOAD DATA LOCAL is MySQL's";
    SR_CONNECTION& c = connected();
    const std::string t = newTable("local");
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (v VARCHAR(200))"), sqlrc::Success);
    c.Commit();
    // Names a file that lives on the client machine running the test.
    const std::string load = "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE " + t;
    // The sessions the browser, the import and the catalogue use never
    // offered local files: the server refuses the statement itself.
    for (SR_CONNECTION* s : {&c, c.oSqlTransact.get()}) {
        EXPECT_NE(s->Exec(load, false), sqlrc::Success);
        EXPECT_NE(s->cSQLError.find("not allowed"), std::string::npos) << s->cSQLError;
        s->RollBack();
    }
    // The load session offers them, and sends only rows it is handed.
    SR_CONNECTION* loader = c.LoadConnection();
    ASSERT_NE(loader, nullptr);
    EXPECT_NE(loader->uSid.toInt(), c.uSid.toInt());
    EXPECT_EQ(loader->LoadConnection(), nullptr) << "it has no load session of its own";
    // Even the load session refuses a file the driver was not handed; the message comes from the
    // driver, not the server.
    EXPECT_NE(loader->Exec(load, false), sqlrc::Success);
    EXPECT_NE(loader->cSQLError.find("no local file it was not told to send"), std::string::npos) << loader->cSQLError;
    loader->RollBack();
    // The same pointer comes back, so the session is created once and kept.
    EXPECT_EQ(c.LoadConnection(), loader) << "one load session for the connection's life";
    EXPECT_EQ(selectAll(c, "SELECT COUNT(*) FROM " + t).at(0).at(0).toInt(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(DriverTest, ExecIntoAFileCopiesTheRowsOfAQueryIntoATemporaryTable) {
    SR_CONNECTION& c = connected();
    std::string t = newTable("tofile");
    const std::string memo = isPg() ? "TEXT" : "MEDIUMBLOB";
    const std::string stamp = isPg() ? "TIMESTAMP" : "DATETIME";
    // sr_recno is the column noRecno leaves out of the copy.
    ASSERT_EQ(c.Exec("CREATE TABLE " + t + " (sr_recno INTEGER, code CHAR(6), price NUMERIC(12,2), day DATE, at " +
                     stamp + ", obs " + memo + ")"),
              sqlrc::Success);
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " VALUES (1, 'A1', 1234.56, '2024-02-29', '2023-12-31 23:59:58', 'line')"),
              sqlrc::Success);
    // Row 2 sets only recno and code, so its other columns are NULL.
    ASSERT_EQ(c.Exec("INSERT INTO " + t + " (sr_recno, code) VALUES (2, 'B2')"), sqlrc::Success);
    c.Commit();

    // fetch copies the rows into the file named here and opens it under the alias "QUERY".
    ExecOptions o;
    o.fetch = true;
    o.file = "query.dbf";
    o.noRecno = true;
    ASSERT_EQ(c.Exec("SELECT * FROM " + t + " ORDER BY sr_recno", o), sqlrc::Success);
    ASSERT_EQ(rt::aliasName(), "QUERY");
    // Two records, positioned on the first.
    EXPECT_EQ(rt::lastRec(), 2);
    EXPECT_EQ(rt::recNo(), 1);
    // fieldPos returns 0 for a field that is not there.
    EXPECT_EQ(rt::fieldPos("SR_RECNO"), 0) << "the record number is left out";
    // CHAR(6) keeps its width in the copy: "A1" plus four spaces.
    EXPECT_EQ(rt::fieldGetByName("CODE").str(), "A1    ");
    EXPECT_DOUBLE_EQ(rt::fieldGetByName("PRICE").num(), 1234.56);
    EXPECT_EQ(rt::fieldGetByName("DAY").date(), rt::dateFromYMD(2024, 2, 29));
    EXPECT_NE(rt::fieldGetByName("AT").str().find("23:59:58"), std::string::npos) << rt::fieldGetByName("AT").str();
    EXPECT_EQ(rt::fieldGetByName("OBS").str(), "line");
    // Moves to record 2, whose NULL date reads as an empty date.
    rt::dbSkip();
    EXPECT_EQ(rt::fieldGetByName("CODE").str(), "B2    ");
    EXPECT_TRUE(rt::fieldGetByName("DAY").date().empty());
    // The alias is closed first; the file stays behind in the scratch folder.
    rt::workAreas().closeAlias("QUERY");
    EXPECT_TRUE(std::filesystem::exists(scratchFolder() / "query.dbf"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Instantiates DriverTest's parameterised tests through the suite's macro.
RVZ_INSTANTIATE_SERVERS(DriverTest);

}  // namespace
}  // namespace rvz
