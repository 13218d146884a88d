// The SQL parser: statements -> operation lists, one line per case, and
// the failures with their codes and positions.  Lists are written as codes
// with the value of a code after "=" ("25=t" is table t, "6=0" parameter 0).
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "sqldriver/sqlparser.h"

namespace rvz {
namespace {

// Renders an operation list as text so a whole list can be checked in one string. Each element is
// written as its integer code, and a code in the set checked below also consumes the following
// element, appended after "=". That element is written as a string as is, as "nil", or as a
// number. For example, the code 25 followed by "t" gives "25=t".
std::string show(const rt::Value& ops) {
    std::string s;
    bool valueNext = false;
    for (const rt::Value& v : *ops.arr()) {
        if (valueNext) {
            s += "=" + (v.isString() ? v.str() : v.isNil() ? std::string("nil") : std::to_string(v.num()));
            // std::to_string on a double gives six decimals, so "0" would read "0.000000". When
            // the number is flagged integral, everything after the last "=" is erased and the
            // integer form is appended instead, giving "6=0".
            if (v.isNumber() && v.numInfo().isInt) s.erase(s.rfind('=') + 1), s += std::to_string(v.toInt());
            valueNext = false;
            continue;
        }
        // Each element that is not a value is read as an operation code, even if it holds a
        // fractional number.
        int c = static_cast<int>(v.toInt());
        s += (s.empty() ? "" : " ") + std::to_string(c);
        // Only these codes carry a value. Every other code stands alone, so adding a
        // value-carrying code to the parser means adding it here too, or its value would be
        // printed as a separate code.
        valueNext = c == 4 || c == 5 || c == 6 || c == 7 || c == 8 || c == 10 || c == 25 || c == 27 || c == 28 ||
                    c == 29 || c == 301 || c == 305;
    }
    return s;
}

// Redirects parse error reports into reports_ for the length of one test. This lets tests count
// the reports and inspect the first one.
class Quiet : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink that was in place before is kept so TearDown can put it back, and later tests
        // then report where they did before.
        previous_ = setParseErrorSink([this](const std::string& line) { reports_.push_back(line); });
    }
    void TearDown() override { setParseErrorSink(previous_); }
    ParseErrorSink previous_;
    std::vector<std::string> reports_;
};

using Parse = Quiet;

// Every statement must parse with error 0 and give exactly the listed codes.
TEST_F(Parse, StatementsBecomeOperationLists) {
    struct Case {
        const char* sql;
        const char* ops;
    };
    const Case cases[] = {
        {"select * from t where a = ?", "0 302 304 300 312 25=t 26 23 4=a 1008 6=0 310 309 21"},
        {"SELECT a, b AS x FROM t", "0 302 304 4=a 9 80 4=b 10=x 312 25=t 26 22 310 309 21"},
        {"select * from t where a = 1.5e3", "0 302 304 300 312 25=t 26 23 4=a 1008 5=1500 310 309 21"},
        {"select * from t where a = ? and b like ?",
         "0 302 304 300 312 25=t 26 23 4=a 1008 6=0 1006 4=b 1014 6=1 310 309 21"},
        {"select distinct c.* from m610_dbf c limit 10", "0 303 305=10 301=c 312 25=m610_dbf 27=c 22 310 309 21"},
        {"select count(*), sum(v) total from t group by k order by k desc, v",
         "0 302 304 200 101 9 80 211 4=v 101 10=total 312 25=t 26 22 311 4=k 308 4=k 307 80 4=v 306 21"},
        {"select a.x from t a left outer join u b on a.id = b.id right join w on w.k = a.k",
         "0 302 304 8=a 4=x 9 312 25=t 27=a 1101 25=u 27=b 100 8=a 4=id 1008 8=b 4=id 101 1102 25=w 26 100 8=w "
         "4=k 1008 8=a 4=k 101 22 310 309 21"},
        {"select * from t where not (a in (1, 2) or b not in (?)) and c is not null and d is null",
         "0 302 304 300 312 25=t 26 23 102 100 4=a 1002 100 5=1 80 5=2 101 1007 4=b 1003 100 6=0 101 101 1006 4=c "
         "1005 1006 4=d 1004 310 309 21"},
        {"select * from t where a not like 'x%' or b <> 'it\\'s'",
         "0 302 304 300 312 25=t 26 23 4=a 1020 5=x% 1007 4=b 1009 5=it's 310 309 21"},
        {"select * from t where a = 'O''Brien' and b = ''",
         "0 302 304 300 312 25=t 26 23 4=a 1008 5=O'Brien 1006 4=b 1008 5= 310 309 21"},
        {"select * from t where a-1 > -2", "0 302 304 300 312 25=t 26 23 4=a 1016 5=1 1010 5=-2 310 309 21"},
        {"select isnull(a, 0), substr(b, 2), substr(b, 1, 3), date() from t",
         "0 302 304 204 4=a 80 5=0 101 9 80 210 4=b 80 5=2 101 9 80 209 4=b 80 5=1 80 5=3 101 9 80 213 9 312 25=t 26 "
         "22 310 309 21"},
        {"select a || b concat c from t lock", "0 302 304 4=a 1019 4=b 1019 4=c 9 312 25=t 26 22 310 309 20"},
        {"select a from t union all select a from u",
         "0 302 304 4=a 9 312 25=t 26 22 310 309 21 314 0 302 304 4=a 9 312 25=u 26 22 310 309 21"},
        {"select * from t where a in (select b from u)",
         "0 302 304 300 312 25=t 26 23 4=a 1002 100 0 302 304 4=b 9 312 25=u 26 22 310 309 21 101 310 309 21"},
        {"insert into t (a, b) values (?, 'x')", "1 25=t 26 100 4=a 80 4=b 101 401 100 6=0 80 5=x 101"},
        {"insert into t values (1), (null)", "1 25=t 26 400 401 100 5=1 101 80 100 5=nil 101"},
        {"update t set a = ?, b = b + 1 where c = ?",
         "2 25=t 26 4=a 1008 6=0 80 4=b 1008 4=b 1015 5=1 23 4=c 1008 6=1 21"},
        {"delete from t where a = :V_CODE", "3 25=t 26 23 4=a 1008 7=V_CODE"},
        {"select * from ?", "0 302 304 300 312 28=0 26 22 310 309 21"},
        {"  SeLeCt\t*\r\nFROM\nowner.t  ", "0 302 304 300 312 25=owner.t 26 22 310 309 21"},
    };
    for (const Case& k : cases) {
        SqlParseResult r = parseSql(k.sql);
        EXPECT_EQ(r.error, 0) << k.sql << " at " << r.position;
        EXPECT_EQ(show(r.operations), k.ops) << k.sql;
    }
    // A successful parse sends nothing to the error sink.
    EXPECT_TRUE(reports_.empty());
}

// Positions are offsets into the statement text. For example, "select 12x" fails at 7, which is
// where the token "12x" starts after the six letters and one blank. For "   " the position is 3,
// the end of the input after the blanks.
TEST_F(Parse, FailuresGiveCodeAndPosition) {
    struct Case {
        std::string sql;
        int code;
        std::size_t position;
    };
    const Case cases[] = {
        {"", 1, 0},
        {"   ", 1, 3},
        {"select 12x from t", 2, 7},
        {"select 1.2.3 from t", 2, 7},
        {"select 1e+", 4, 7},
        {"select 1e+q from t", 2, 7},
        {"select 99999999999999999999 from t", 5, 7},
        {"select 1e999 from t", 6, 7},
        {"select * from", 1, 13},
        {"select * from t where", 1, 21},
        {"select 'abc from t", 1, 7},
        {"select right(a, 2) from t", 1, 7},
        {"select count (a) from t", 1, 13},
        {"select * from t; drop table t", 1, 15},
        {"select * from t /* c */", 1, 16},
        {"drop table t", 1, 0},
        {"select power(a) from t", 1, 14},
        {"update t set a = 1 where", 1, 24},
        {"select a from t where a -9223372036854775808 = 1", 5, 24},
        {"select * from t where a = 1 limit x", 1, 34},
    };
    for (const Case& k : cases) {
        SqlParseResult r = parseSql(k.sql);
        EXPECT_EQ(r.error, k.code) << k.sql;
        EXPECT_EQ(r.position, k.position) << k.sql;
        // A failed parse still returns an array, but an empty one, never a partial list.
        EXPECT_TRUE(r.operations.isArray() && r.operations.size() == 0) << k.sql;
    }
    // Each failing case sends exactly one line to the sink.
    ASSERT_EQ(reports_.size(), std::size(cases));
    // rfind with start 0 can only match at offset 0, so this checks that the report begins with
    // the prefix.
    EXPECT_EQ(reports_[0].rfind("Parse Error ", 0), 0u);
    EXPECT_NE(reports_[0].find("  syntax error"), std::string::npos);
}

// Runs `body` on a thread with a big stack: how deep the parser can go on
// an ordinary stack depends on the build (sanitizer frames are far bigger),
// and the state limit is what is under test here.
void onBigStack(const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A 256 MiB stack leaves enough room for the nesting the parser's own limit admits.
    pthread_attr_setstacksize(&attr, 256u * 1024u * 1024u);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // pthread takes a void pointer, so the const is cast away. The body is only called, never
    // changed.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    // Joining before returning keeps the referenced body, and any captures it uses, alive while
    // the thread runs.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// At 2400 levels the result depends on the stack size of the build, so either outcome is accepted:
// a clean parse, or the parser's "memory exhausted".
TEST_F(Parse, DeepNestingOnAnOrdinaryStackFailsCleanly) {
    // Whatever the build, hostile nesting ends in the parser's own error,
    // never in a stack overflow.
    const std::string deep = "select * from t where " + std::string(2400, '(') + "a = 1" + std::string(2400, ')');
    // This runs on the test's ordinary thread stack, unlike NestingIsBounded, which uses
    // onBigStack.
    const SqlParseResult r = parseSql(deep);
    EXPECT_TRUE(r.ok() || r.message == "memory exhausted");
}

// The limit lies between 2400 and 2600 levels: 2400 parses when stack is plentiful, and 2600 fails
// even on an ordinary stack.
TEST_F(Parse, NestingIsBounded) {
    auto nested = [](int depth) {
        return "select * from t where " + std::string(depth, '(') + "a = 1" + std::string(depth, ')');
    };
    onBigStack([&] { EXPECT_TRUE(parseSql(nested(2400)).ok()); });
    EXPECT_EQ(parseSql(nested(2600)).message, "memory exhausted");
    SqlParseResult deep = parseSql(nested(20000));
    // Running out of nesting room is reported as error code 1, the same code as the syntax
    // failures above.
    EXPECT_EQ(deep.error, 1);
    EXPECT_EQ(deep.message, "memory exhausted");
    // A chain of 20000 unary minus signs deepens the parser's state just as parentheses do.
    EXPECT_EQ(parseSql("select * from t where " + std::string(20000, '-') + "a = 1").message, "memory exhausted");
    // Parentheses that are never closed reach the limit before the end of input is seen.
    EXPECT_EQ(parseSql("select * from t where " + std::string(20000, '(')).message, "memory exhausted");
    // Long flat conditions are not nesting.
    std::string flat = "select * from t where a = 1";
    // 20000 chained "or" terms keep the parser's state flat, so this must still parse.
    for (int i = 0; i < 20000; ++i) flat += " or a = 1";
    EXPECT_TRUE(parseSql(flat).ok());
}

TEST_F(Parse, RoutineInterface) {
    // The routine reports its error code and position through the two out-values.
    rt::Value error, position;
    rt::Value ops = SR_SQLPARSE(rt::Value("select 12x"), &error, &position);
    EXPECT_TRUE(ops.isArray() && ops.size() == 0);
    EXPECT_EQ(error.toInt(), 2);
    EXPECT_EQ(position.toInt(), 7);
    // An argument that is not a string gives nil rather than an error result.
    EXPECT_TRUE(SR_SQLPARSE(rt::Value(12)).isNil());
    EXPECT_TRUE(SR_SQLPARSE(rt::Value()).isNil());
    ops = SR_SQLPARSE(rt::Value("delete from t"), &error, &position);
    // A delete with no condition ends at code 22, where a condition would have added 23 and its
    // terms, as in the delete case above.
    EXPECT_EQ(show(ops), "3 25=t 26 22");
    EXPECT_EQ(error.toInt(), 0);
    EXPECT_EQ(SR_PARSERVERSION(), 1);
    // Text after a NUL byte is not part of the statement.
    EXPECT_EQ(show(parseSql(std::string("delete from t\0; drop table u", 29)).operations), "3 25=t 26 22");
}

}  // namespace
}  // namespace rvz
