#pragma once
// Expressions held in text: index keys, filters, colour settings, call texts
// of queued routines, validation texts of forms.
//
// A text is compiled once into a tree and evaluated as often as needed (an
// index key runs once per row).  The language is the run-time's expression
// language:
//   literals   'x' "x" [x]  12  1.50 (keeps its 2 decimals)  .T. .F. .Y. .N.
//              0d20240131 (a date)  NIL  {1, 2} (array)  {|a, b| a + b} (block)
//   operators  (tightest first)  unary - + ++ --;  ** ^;  * / %;  + -;
//              = == != <> # < <= > >= $;  .NOT. !;  .AND.;  .OR.;
//              := += -= *= /= (right to left, weakest)
//   names      a bare name is a field of the current work area when that area
//              has such a field, else a named value (runtime/names.h);
//              FIELD->x is always a field, M->x / MEMVAR->x always a named
//              value, alias->x a field of that alias, alias->(expr) the
//              expression evaluated with that alias selected;
//              block parameters shadow both.
//   calls      NAME(args) calls the routine registry; IIF()/IF() evaluate
//              only the branch they take; .AND./.OR. stop early; @name
//              passes a variable by reference.
//
// Text that comes from a file or a shared table (Trust::Stored) may call only
// routines registered as safe and may assign only to its own block
// parameters: such text cannot change program state or reach the system.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/value.h"

namespace rt {

// Codes of the errors the expression layer raises (subsystem "BASE").
namespace exprcode {
constexpr int SyntaxGen = 7;        // generic code of a malformed expression
constexpr int Syntax = 1449;        // sub-code: "Syntax error"
constexpr int NotPermitted = 1450;  // sub-code: stored text reached for more than it may
constexpr int NoVar = 1003;         // sub-code: no field or named value of that name
constexpr int NoAlias = 1002;       // sub-code: alias->... on an alias not in use
constexpr int NoFunc = 1001;        // sub-code: unknown routine
constexpr int ZeroDiv = 1340;       // sub-code: "/" by zero
constexpr int ZeroMod = 1341;       // sub-code: "%" by zero
constexpr int BoundRead = 1132;     // sub-code: array index out of range
constexpr int BoundWrite = 1133;
constexpr int TooDeep = 1451;  // sub-code: blocks calling themselves without end
}  // namespace exprcode

// The result of compiling: `block` evaluates the expression (its arguments
// are ignored); when the text is malformed, `block` is null and `error`
// describes the fault (its description names the text).
struct CompiledExpression {
    BlockRef block;
    Error error;
    bool ok() const { return block != nullptr; }
};

CompiledExpression compileExpression(std::string_view text, Trust trust = Trust::Program);

// Compiles and evaluates.  A malformed text raises its syntax error (through
// the run-time's error handler) and answers nil.
Value evalExpression(std::string_view text, Trust trust = Trust::Program);

// The type letter the text would evaluate to, without letting it do harm:
// "UE" when it does not compile, "UI" when it calls a routine that is not
// safe, "U" when evaluating it raises an error or gives nil, else the
// value's letter.
std::string expressionType(std::string_view text);

// The names the text reads from the current work area: bare names (a
// field there, else a named value) and FIELD->x, upper case, each once, in
// the order they first appear; routine names, aliases, M->x and block
// parameters are not among them.  nullopt when the text does not compile.
// Lets a caller tell which fields a stored key needs before a table holds
// them.
std::optional<std::vector<std::string>> expressionFieldNames(std::string_view text);

// Registers the built-in functions with the routine registry.  The registry
// does this by itself before its first lookup; calling it again is harmless.
void registerBuiltins();

}  // namespace rt
