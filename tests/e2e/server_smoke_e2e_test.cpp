// The throwaway servers that scripts/servers.sh starts are reachable with
// the details it exports, with the hostile password, and hold single-byte
// text the way the DBF side needs it. When these fail, every server test
// after them fails too: look here first.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <memory>
#include <string>

#include "common/server_env.h"

namespace {

// The password must keep the characters that connection strings and
// command lines get wrong; otherwise the server tests stop proving anything.
void expectHostilePassword(const std::string& password) {
    for (char c : std::string(" '\\=")) {
        EXPECT_NE(password.find(c), std::string::npos) << "test password lacks '" << c << "'";
    }
}

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

PgResult pgExec(PGconn* c, const char* sql) { return {PQexec(c, sql), &PQclear}; }

TEST(ServerSmoke, PostgresAcceptsTestUserAndKeepsLatin1Bytes) {
    RVZ_REQUIRE_PG(s);
    expectHostilePassword(s.password);

    const std::string port = std::to_string(s.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char* values[] = {s.host.c_str(),     port.c_str(), s.user.c_str(), s.password.c_str(),
                            s.database.c_str(), "10",         nullptr};
    PgConn conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

    PgResult one = pgExec(conn.get(), "SELECT 1");
    ASSERT_EQ(PQresultStatus(one.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_STREQ(PQgetvalue(one.get(), 0, 0), "1");

    PgResult enc = pgExec(conn.get(), "SHOW server_encoding");
    ASSERT_EQ(PQresultStatus(enc.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_STREQ(PQgetvalue(enc.get(), 0, 0), "LATIN1");

    // An accented byte sent as LATIN1 comes back as the same single byte.
    ASSERT_EQ(PQsetClientEncoding(conn.get(), "LATIN1"), 0);
    const char* param[] = {"caf\xE9"};
    PgResult echo(
        PQexecParams(conn.get(), "SELECT $1::text, octet_length($1::text)", 1, nullptr, param, nullptr, nullptr, 0),
        &PQclear);
    ASSERT_EQ(PQresultStatus(echo.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_EQ(std::string(PQgetvalue(echo.get(), 0, 0)), "caf\xE9");
    EXPECT_STREQ(PQgetvalue(echo.get(), 0, 1), "4");
}

using MyConn = std::unique_ptr<MYSQL, decltype(&mysql_close)>;

// First column of the first row of `sql`; a failed query fails the test.
std::string myScalar(MYSQL* c, const char* sql) {
    if (mysql_query(c, sql) != 0) {
        ADD_FAILURE() << sql << ": " << mysql_error(c);
        return {};
    }
    std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> res(mysql_store_result(c), &mysql_free_result);
    MYSQL_ROW row = res ? mysql_fetch_row(res.get()) : nullptr;
    if (!row || !row[0]) {
        ADD_FAILURE() << sql << ": no value";
        return {};
    }
    return std::string(row[0], mysql_fetch_lengths(res.get())[0]);
}

TEST(ServerSmoke, MariadbAcceptsTestUserAndKeepsLatin1Bytes) {
    RVZ_REQUIRE_MY(s);
    expectHostilePassword(s.password);

    MyConn conn(mysql_init(nullptr), &mysql_close);
    ASSERT_TRUE(conn);
    unsigned int timeout = 10;
    mysql_options(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(conn.get(), MYSQL_SET_CHARSET_NAME, "latin1");
    ASSERT_TRUE(mysql_real_connect(conn.get(), s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(),
                                   static_cast<unsigned>(s.port), nullptr, 0))
        << mysql_error(conn.get());

    EXPECT_EQ(myScalar(conn.get(), "SELECT 1"), "1");
    EXPECT_EQ(myScalar(conn.get(), "SELECT @@character_set_database"), "latin1");
    // 0xE9 in a latin1 literal is one character, stored as the byte itself.
    EXPECT_EQ(myScalar(conn.get(), "SELECT HEX(CONVERT('caf\xE9' USING latin1))"), "636166E9");
    EXPECT_EQ(myScalar(conn.get(), "SELECT CHAR_LENGTH('caf\xE9')"), "4");
}

}  // namespace
