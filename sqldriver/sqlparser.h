#pragma once
// The driver's SQL parser: statements written once in a neutral dialect
// (with "?" markers for values) are read into a flat "operation list" of
// numeric codes (sqlgen.h names them) and the values that belong to them,
// which SR_SQLCODEGEN writes out again for one database.
//
// Accepted statements:
//   SELECT [ALL|DISTINCT] items FROM tables [joins] [WHERE cond]
//          [GROUP BY cols] [ORDER BY items [ASC|DESC]] [LIMIT n] [LOCK]
//          [UNION [ALL] SELECT ...]
//   INSERT INTO table [(cols)] VALUES (values) [, (values) ...]
//   UPDATE table [alias] SET col = value, ... [WHERE cond] [LOCK]
//   DELETE FROM table [alias] [WHERE cond]
// The list is written in the order the generator reads it: statement code,
// then its parts; expressions stay in their written (infix) order, with
// brackets as START_EXPR/STOP_EXPR around sub-expressions, so the text
// comes out as the user meant it.
//
// The parser never raises run-time errors: a failure is an empty result
// with an error code and the offset of the token where parsing stopped.
// Nesting is bounded (bracket levels, NOT chains), so hostile input cannot
// exhaust the stack.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

namespace sqlparse {
// Error codes.
constexpr int SyntaxError = 1;  // syntax error, or a failure without a finer code
constexpr int BadNumber = 2;    // a character that cannot continue a number
constexpr int EndInNumber = 4;  // end of input inside a number
constexpr int BadInteger = 5;   // an integer that does not convert
constexpr int BadReal = 6;      // a real number that does not convert
// Parser states a statement may keep open at once before the parse fails
// with "memory exhausted"; a bracket level takes four of them, so about
// 2,500 levels of brackets (or 5,000 NOTs) parse.
constexpr std::size_t MaxStates = 10000;
}  // namespace sqlparse

struct SqlParseResult {
    rt::Value operations;      // the operation list; empty array on failure
    int error = 0;             // 0 = success
    std::size_t position = 0;  // offset of the token where parsing stopped
    std::string message;       // "syntax error", "memory exhausted", ...
    bool ok() const { return error == 0; }
};

SqlParseResult parseSql(std::string_view statement);

// SR_SQLPARSE(statement, [@nError], [@nErrorPos]): a missing or non-string
// statement answers nil; failures answer an empty array and fill the
// by-reference slots when given.
rt::Value SR_SQLPARSE(const rt::Value& statement, rt::Value* nError = nullptr, rt::Value* nErrorPos = nullptr);
int SR_PARSERVERSION();

// Where failures are reported ("Parse Error <context>  <message>").  The
// default writes to standard error; tests and the fuzzer replace it.
using ParseErrorSink = std::function<void(const std::string& line)>;
ParseErrorSink setParseErrorSink(ParseErrorSink sink);

}  // namespace rvz
