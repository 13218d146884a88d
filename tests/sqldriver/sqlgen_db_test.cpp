// Generated statements run on both servers: hostile parameter values are
// stored and found again exactly, zero and false match as values, and the
// dialect functions and limits are accepted by each server.
#include "control_fixture.h"

#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlparser.h"
#include "sqldriver/sqltext.h"

namespace rvz::ctltest {
namespace {

// Runs once per server. SetUp stops early when the base fixture skipped or failed. The boolean
// column is BOOLEAN on PostgreSQL and TINYINT(1) otherwise, so false and 0 can be compared as
// values on both.
class Generated : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        n_ = connect();
        ASSERT_GT(n_, 0);
        run(c(), std::string("CREATE TABLE gen_t ( c001 VARCHAR(60), n NUMERIC(10,2), d DATE, l ") +
                     (isPg() ? "BOOLEAN" : "TINYINT(1)") + " )");
    }
    SR_CONNECTION& c() { return conn(n_); }

    // Generates for the connection's own nSystemID so the dialect matches the server. A parse
    // failure is reported with its position, but generation still runs.
    std::string sql(const std::string& statement, const rt::Value& params) {
        SqlParseResult r = parseSql(statement);
        EXPECT_TRUE(r.ok()) << statement << " at " << r.position;
        return SR_SQLCODEGEN(r.operations, params, c().nSystemID);
    }
    rt::Value select(const std::string& statement, const rt::Value& params) {
        return rows(c(), sql(statement, params));
    }

    int n_ = 0;
};

TEST_P(Generated, HostileValuesRoundTrip) {
    // Quotes, backslashes, a statement separator, LIKE wildcards, a tab and double quotes, each
    // passed only as a parameter.
    const char* texts[] = {"O'Brien\\x", "a\\'; DROP TABLE gen_t; --", "\\", "''", "50% off_", "tab\there", "\"q\""};
    for (const char* t : texts)
        run(c(), sql("insert into gen_t (c001, n, d, l) values (?, ?, ?, ?)",
                     rt::arr({t, 0, rt::Date{sqltext::julian(2024, 2, 29)}, false})));
    for (const char* t : texts) {
        rt::Value r = select("select c001 from gen_t where c001 = ?", rt::arr({t}));
        ASSERT_EQ(r.size(), 1u) << t;
        // Trailing blanks are trimmed before the exact comparison.
        EXPECT_EQ(sqltext::rtrim(r.at(0).at(0).str()), t);
    }
    // The whole set is still there: nothing ended a literal early.
    EXPECT_EQ(select("select count(*) from gen_t", rt::Value::array()).at(0).at(0).toInt(),
              static_cast<std::int64_t>(std::size(texts)));
    // errors_ holds what the server reported, so it must stay empty.
    EXPECT_TRUE(errors_.empty());
}

TEST_P(Generated, ValuesConditionsAndDialect) {
    // The table now holds three rows: 'a' with n 0, 'b' with n 2.50 and a null date, and "it's"
    // with n -1 below.
    run(c(), sql("insert into gen_t (c001, n, d, l) values (?, ?, ?, ?), ('b', 2.50, null, ?)",
                 rt::arr({"a", 0, rt::Date{sqltext::julian(2024, 1, 31)}, true, false})));
    run(c(), sql("insert into gen_t values ('it\\'s', -1, null, null)", rt::Value::array()));
    struct Case {
        const char* statement;
        rt::Value params;
        std::int64_t count;
    };
    const Case cases[] = {
        {"select c001 from gen_t where n = ?", rt::arr({0}), 1},
        {"select c001 from gen_t where l = ?", rt::arr({false}), 1},
        {"select c001 from gen_t where d = ?", rt::arr({rt::Date{sqltext::julian(2024, 1, 31)}}), 1},
        {"select c001 from gen_t where c001 in (?)", rt::arr({rt::arr({"a", "b", "zz"})}), 2},
        {"select c001 from gen_t where c001 not like ? and d is null", rt::arr({"b%"}), 1},
        {"select c001 from gen_t where c001 = 'it\\'s' and n < 0", rt::Value::array(), 1},
        {"select c001 from gen_t where isnull(d, date()) >= ?", rt::arr({rt::Date{sqltext::julian(2024, 1, 31)}}), 3},
        {"select c001 from gen_t where abs(n) + 1 = 2 or round(n, 1) = 2.5", rt::Value::array(), 2},
        {"select c001 from gen_t where trim(substr(c001, 1, 1)) = 'i'", rt::Value::array(), 1},
        {"select c001 from gen_t order by c001 desc limit 2", rt::Value::array(), 2},
        {"select c001 from gen_t where n = (select max(n) from gen_t)", rt::Value::array(), 1},
        {"select g.c001 from gen_t g left join gen_t h on g.c001 = h.c001 where h.n >= 0", rt::Value::array(), 2},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(static_cast<std::int64_t>(select(k.statement, k.params).size()), k.count)
            << k.statement << "\n"
            << sql(k.statement, k.params);
    }
    run(c(), sql("update gen_t set n = n + ? where c001 = ?", rt::arr({1, "a"})));
    run(c(), sql("delete from gen_t where n = ?", rt::arr({1})));
    // The update raises 'a' from 0 to 1, and the delete of n=1 removes it, leaving 2 rows.
    EXPECT_EQ(select("select count(*) from gen_t", rt::Value::array()).at(0).at(0).toInt(), 2);
    EXPECT_TRUE(errors_.empty());
}

RVZ_INSTANTIATE_SERVERS(Generated);

}  // namespace
}  // namespace rvz::ctltest
