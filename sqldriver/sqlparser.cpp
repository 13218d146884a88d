/*
 * Parses one SQL SELECT, INSERT, UPDATE or DELETE statement by recursive descent into a flat array
 * of pcode integers, where some codes are followed by the value they carry (a name, a number or a
 * parameter index). Parser keeps one lookahead token from the scanner and appends to out_ as it
 * recognises each construct, rewriting a few already-emitted slots afterwards for LIMIT and
 * two-argument SUBSTR. Every error is thrown as a Failure and caught only in parseSql, which
 * returns an empty operation list with the error code and position and passes a one-line message
 * to the installed error sink. Nesting depth is bounded by State guards so that deep input fails
 * instead of overflowing the stack.
 */
#include "sqldriver/sqlparser.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "runtime/stack_room.h"
#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlparser_scan.h"

namespace rvz {

using sqlscan::Tok;
using sqlscan::Token;

namespace {

// The default sink writes each error line to stderr. Keeping it as a function-local static means
// it exists before its first use.
ParseErrorSink& sink() {
    static ParseErrorSink s = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return s;
}

// Unwinds the recursive descent to parseSql(); never leaves this unit.
struct Failure {
    // Either the scanner's own error code or a sqlparse code such as SyntaxError or BadInteger.
    int code;
    // Offset into the statement text of the token at which parsing stopped.
    std::size_t position;
    const char* message;
};

// The constructor reads the first token, so tok_ always holds the next unconsumed token.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), scan_(text) { advance(); }

    rt::Array run() {
        statement();
        // Trailing text is an error. In "SELECT a FROM t x y", x is taken as the table alias and
        // the parse then fails at y.
        if (tok_.kind != Tok::End) fail();
        return std::move(out_);
    }

private:
    // --- tokens -----------------------------------------------------------
    void advance() {
        tok_ = scan_.next();
        // Scanner errors keep their own code instead of being reported as SyntaxError.
        if (tok_.kind == Tok::Error) throw Failure{tok_.errorCode, tok_.start, "syntax error"};
    }
    // The reported position is the start of the token that could not be accepted.
    [[noreturn]] void fail(const char* message = "syntax error") {
        throw Failure{sqlparse::SyntaxError, tok_.start, message};
    }
    bool isKw(std::string_view k) const { return tok_.kind == Tok::Keyword && tok_.text == k; }
    bool isPunct(std::string_view p) const { return tok_.kind == Tok::Punct && tok_.text == p; }
    bool acceptKw(std::string_view k) {
        if (!isKw(k)) return false;
        advance();
        return true;
    }
    bool acceptPunct(std::string_view p) {
        if (!isPunct(p)) return false;
        advance();
        return true;
    }
    void expectKw(std::string_view k) {
        if (!acceptKw(k)) fail();
    }
    void expectPunct(std::string_view p) {
        if (!acceptPunct(p)) fail();
    }
    // "ON" is not reserved, so it is recognised by its text where it may stand.
    bool isWord(std::string_view w) const {
        if (tok_.kind != Tok::Ident || tok_.text.size() != w.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if ((tok_.text[i] & ~0x20) != w[i]) return false;
        return true;
    }

    // --- output -----------------------------------------------------------
    void code(int c) { out_.emplace_back(c); }
    // The value always occupies the element right after its code.
    void code(int c, rt::Value v) {
        out_.emplace_back(c);
        out_.push_back(std::move(v));
    }

    // Every recursive step holds parser states (a table-driven parser keeps
    // about two per step: the construct and the token that opened it); a
    // statement nested beyond the limit fails instead of exhausting the
    // stack.
    static constexpr std::size_t kStatesPerStep = 2;
    // 256 KiB of remaining stack is the floor below which parsing stops.
    static constexpr std::size_t kMinStackRoom = 256 * 1024;
    // Guard held for the duration of one recursive step. select, expression and operand each hold
    // one, so a bracket level such as "(x)" costs two guards (operand plus expression), which is
    // four states.
    struct State {
        explicit State(Parser& p) : p_(p) {
            p_.depth_ += kStatesPerStep;
            // The state limit, or earlier when this thread's stack runs low
            // (frames are far bigger in some builds).
            if (p_.depth_ > sqlparse::MaxStates || rt::stackRoom() < kMinStackRoom) p_.fail("memory exhausted");
        }
        ~State() { p_.depth_ -= kStatesPerStep; }
        Parser& p_;
    };

    // --- statements ---------------------------------------------------------
    void statement() {
        // Only SELECT takes a State here. INSERT, UPDATE and DELETE are reached only at top level.
        if (isKw("SELECT")) return select();
        if (isKw("INSERT")) return insert();
        if (isKw("UPDATE")) return update();
        if (isKw("DELETE")) return remove();
        fail();
    }

    void select() {
        State state(*this);
        expectKw("SELECT");
        code(pcode::SELECT);
        // When neither DISTINCT nor ALL is written, SELECT_ALL is still emitted, so the code after
        // SELECT is always one of the two.
        if (acceptKw("DISTINCT")) code(pcode::SELECT_DISTINCT);
        else {
            acceptKw("ALL");
            code(pcode::SELECT_ALL);
        }
        // The limit is written at the front (some products put it right
        // after SELECT) but read at the end of the text: keep its slot.
        const std::size_t limitSlot = out_.size();
        // Placeholder that LIMIT may overwrite. Its index stays valid because out_ only grows at
        // the end until the rewrite happens.
        code(pcode::SELECT_NO_LIMIT);
        // At least one item is required, and each comma emits COLUMN_LIST_SEPARATOR between items.
        do selectItem();
        while (separator());
        expectKw("FROM");
        code(pcode::SELECT_FROM);
        fromList();
        where();
        if (acceptKw("GROUP")) {
            expectKw("BY");
            code(pcode::SELECT_GROUPBY);
            do expression();
            while (separator());
        } else {
            code(pcode::SELECT_NO_GROUPBY);
        }
        if (acceptKw("ORDER")) {
            expectKw("BY");
            code(pcode::SELECT_ORDER);
            do {
                expression();
                // Each ORDER BY expression is followed by exactly one direction code, ASC by
                // default.
                if (acceptKw("DESC")) code(pcode::SELECT_ORDER_DESC);
                else {
                    acceptKw("ASC");
                    code(pcode::SELECT_ORDER_ASC);
                }
            } while (separator());
        } else {
            code(pcode::SELECT_NO_ORDER);
        }
        if (acceptKw("LIMIT")) {
            // The scanner can produce negative Int tokens, so "LIMIT -1" fails here.
            if (tok_.kind != Tok::Int || tok_.integer < 0) fail();
            out_[limitSlot] = rt::Value(pcode::SELECT_LIMIT);
            // For example, [SELECT, SELECT_ALL, SELECT_NO_LIMIT, …] with LIMIT 10 becomes [SELECT,
            // SELECT_ALL, SELECT_LIMIT, 10, …].
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(limitSlot) + 1, rt::Value(tok_.integer));
            advance();
        }
        // LOCK is read after LIMIT and before UNION, so each SELECT of a union carries its own
        // lock code.
        lock();
        if (acceptKw("UNION")) {
            code(acceptKw("ALL") ? pcode::SELECT_UNION_ALL : pcode::SELECT_UNION);
            // The right-hand SELECT recurses with its own State and its own limit slot.
            select();
        }
    }

    void selectItem() {
        if (acceptPunct("*")) return code(pcode::SELECT_ITEM_ASTERISK);
        if (tok_.kind == Tok::Ident) {
            // alias.* needs a look past the dot.
            sqlscan::Scanner probe = scan_;
            Token dot = probe.next();
            if (dot.kind == Tok::Punct && dot.text == ".") {
                Token star = probe.next();
                if (star.kind == Tok::Punct && star.text == "*") {
                    std::string alias = tok_.text;
                    scan_ = probe;
                    advance();
                    return code(pcode::SELECT_ITEM_ALIAS_ASTER, rt::Value(alias));
                }
            }
        }
        expression();
        // After AS an identifier is required. A bare identifier after the expression is also taken
        // as the column alias, as in "SELECT a b".
        if (acceptKw("AS")) {
            if (tok_.kind != Tok::Ident) fail();
            code(pcode::COLUMN_AS, rt::Value(tok_.text));
            advance();
        } else if (tok_.kind == Tok::Ident) {
            code(pcode::COLUMN_AS, rt::Value(tok_.text));
            advance();
        } else {
            code(pcode::COLUMN_NO_AS);
        }
    }

    bool separator() {
        if (!acceptPunct(",")) return false;
        code(pcode::COLUMN_LIST_SEPARATOR);
        return true;
    }

    // Comma-separated tables take no join condition. Each JOIN form requires a table followed by
    // ON and an expression, which is wrapped in START_EXPR and STOP_EXPR.
    void fromList() {
        table(true);
        for (;;) {
            if (separator()) {
                table(true);
                continue;
            }
            int join = -1;
            if (acceptKw("LEFT")) {
                acceptKw("OUTER");
                join = pcode::OPERATOR_LEFT_OUTER_JOIN;
            } else if (acceptKw("RIGHT")) {
                acceptKw("OUTER");
                join = pcode::OPERATOR_RIGHT_OUTER_JOIN;
            } else if (isKw("JOIN")) {
                join = pcode::OPERATOR_JOIN;
            }
            if (join < 0) return;
            expectKw("JOIN");
            code(join);
            table(true);
            if (!isWord("ON")) fail();
            advance();
            code(pcode::START_EXPR);
            expression();
            code(pcode::STOP_EXPR);
        }
    }

    // aliasAllowed is false only for the INSERT target. TABLE_NO_ALIAS is emitted in that case as
    // well.
    void table(bool aliasAllowed) {
        if (tok_.kind == Tok::Ident) {
            std::string name = tok_.text;
            advance();
            if (acceptPunct(".")) {  // owner.table
                if (tok_.kind != Tok::Ident) fail();
                name += "." + tok_.text;
                advance();
            }
            code(pcode::TABLE_NAME, rt::Value(name));
        } else if (tok_.kind == Tok::Param) {
            code(pcode::TABLE_PARAM, rt::Value(tok_.integer));
            advance();
        } else if (tok_.kind == Tok::BindVar) {
            code(pcode::TABLE_BINDVAR, rt::Value(tok_.text));
            advance();
        } else {
            fail();
        }
        if (aliasAllowed) {
            bool as = acceptKw("AS");
            // Excluding ON stops "t ON a = b" from taking ON as the alias of t. "AS" followed by
            // anything other than a usable name fails.
            if (tok_.kind == Tok::Ident && !isWord("ON")) {
                code(pcode::TABLE_ALIAS, rt::Value(tok_.text));
                advance();
                return;
            }
            if (as) fail();
        }
        code(pcode::TABLE_NO_ALIAS);
    }

    void where() {
        if (acceptKw("WHERE")) {
            code(pcode::WHERE);
            expression();
        } else {
            code(pcode::NO_WHERE);
        }
    }

    void lock() { code(acceptKw("LOCK") ? pcode::LOCK : pcode::NOLOCK); }

    // The column list is optional. Several value groups may follow VALUES, separated by commas
    // that each emit COLUMN_LIST_SEPARATOR.
    void insert() {
        expectKw("INSERT");
        expectKw("INTO");
        code(pcode::INSERT);
        table(false);
        if (acceptPunct("(")) {
            code(pcode::START_EXPR);
            do column();
            while (separator());
            expectPunct(")");
            code(pcode::STOP_EXPR);
        } else {
            code(pcode::INSERT_NO_LIST);
        }
        expectKw("VALUES");
        code(pcode::INSERT_VALUES);
        do {
            expectPunct("(");
            code(pcode::START_EXPR);
            do expression();
            while (separator());
            expectPunct(")");
            code(pcode::STOP_EXPR);
        } while (separator());
    }

    void update() {
        expectKw("UPDATE");
        code(pcode::UPDATE);
        table(true);
        expectKw("SET");
        do {
            // Each assignment is emitted as column, OPERATOR_EQ, expression.
            column();
            expectPunct("=");
            code(pcode::OPERATOR_EQ);
            expression();
        } while (separator());
        where();
        lock();
    }

    void remove() {
        expectKw("DELETE");
        expectKw("FROM");
        code(pcode::DELETE);
        table(true);
        where();
    }

    // name or alias.name
    void column() {
        if (tok_.kind != Tok::Ident) fail();
        std::string first = tok_.text;
        advance();
        if (acceptPunct(".")) {
            if (tok_.kind != Tok::Ident) fail();
            code(pcode::COLUMN_ALIAS, rt::Value(first));
            code(pcode::COLUMN_NAME, rt::Value(tok_.text));
            advance();
            return;
        }
        code(pcode::COLUMN_NAME, rt::Value(first));
    }

    // --- expressions --------------------------------------------------------
    // Operands joined by operators, kept in written order: the database
    // applies its own precedence to the text the generator writes back.
    void expression() {
        State state(*this);
        operand();
        for (;;) {
            int op = binaryOperator();
            if (op > 0) {
                advance();
                code(op);
                operand();
                continue;
            }
            if (acceptKw("IS")) {
                // NOT is optional between IS and NULL, and NULL is required after them.
                code(acceptKw("NOT") ? pcode::OPERATOR_IS_NOT_NULL : pcode::OPERATOR_IS_NULL);
                expectKw("NULL");
                continue;
            }
            if (acceptKw("IN")) {
                code(pcode::OPERATOR_IN);
                inList();
                continue;
            }
            // In operator position NOT may only introduce IN or LIKE.
            if (isKw("NOT")) {
                advance();
                if (acceptKw("IN")) {
                    code(pcode::OPERATOR_NOT_IN);
                    inList();
                } else if (acceptKw("LIKE")) {
                    code(pcode::OPERATOR_NOT_LIKE);
                    operand();
                } else {
                    fail();
                }
                continue;
            }
            // "a -1": the scanner took "-1" as a number; here it is a minus.
            if ((tok_.kind == Tok::Int || tok_.kind == Tok::Real) && text_[tok_.start] == '-') {
                code(pcode::OPERATOR_MINUS);
                number(true);
                continue;
            }
            return;
        }
    }

    // Returns 0 when the token is not a binary operator, which is why the caller tests op > 0.
    int binaryOperator() const {
        if (tok_.kind == Tok::Keyword) {
            if (tok_.text == "AND") return pcode::OPERATOR_AND;
            if (tok_.text == "OR") return pcode::OPERATOR_OR;
            if (tok_.text == "LIKE") return pcode::OPERATOR_LIKE;
            if (tok_.text == "CONCAT") return pcode::OPERATOR_CONCAT;
            return 0;
        }
        if (tok_.kind != Tok::Punct) return 0;
        static const std::pair<std::string_view, int> ops[] = {
            {"=", pcode::OPERATOR_EQ},   {"!=", pcode::OPERATOR_NE},  {"<>", pcode::OPERATOR_NE},
            {">", pcode::OPERATOR_GT},   {">=", pcode::OPERATOR_GE},  {"<", pcode::OPERATOR_LT},
            {"<=", pcode::OPERATOR_LE},  {"+", pcode::OPERATOR_PLUS}, {"-", pcode::OPERATOR_MINUS},
            {"*", pcode::OPERATOR_MULT}, {"/", pcode::OPERATOR_DIV},  {"||", pcode::OPERATOR_CONCAT}};
        for (const auto& [text, c] : ops)
            if (tok_.text == text) return c;
        return 0;
    }

    // The brackets hold either a subquery or an expression list. Either way they are wrapped in
    // START_EXPR and STOP_EXPR.
    void inList() {
        expectPunct("(");
        code(pcode::START_EXPR);
        if (isKw("SELECT")) select();
        else do
                expression();
            while (separator());
        expectPunct(")");
        code(pcode::STOP_EXPR);
    }

    void number(bool dropSign) {
        if (tok_.kind == Tok::Int) {
            std::int64_t v = tok_.integer;
            // INT64_MIN has no positive counterpart in int64, so "a -9223372036854775808" is
            // rejected as BadInteger instead of being negated.
            if (dropSign && v == INT64_MIN) throw Failure{sqlparse::BadInteger, tok_.start, "syntax error"};
            code(pcode::COLUMN_BY_VALUE, rt::Value(dropSign ? -v : v));
        } else {
            double v = dropSign ? -tok_.real : tok_.real;
            // A real keeps the number of decimals the scanner counted in its text.
            code(pcode::COLUMN_BY_VALUE, rt::Value::number(v, 0, tok_.decimals));
        }
        advance();
    }

    void operand() {
        // Prefix chains such as "NOT NOT x" or "- - a" recurse here, so they count toward the
        // depth limit too.
        State state(*this);
        switch (tok_.kind) {
            case Tok::Int:
            case Tok::Real: return number(false);
            case Tok::String: code(pcode::COLUMN_BY_VALUE, rt::Value(tok_.text)); return advance();
            case Tok::Param: code(pcode::COLUMN_PARAM, rt::Value(tok_.integer)); return advance();
            case Tok::BindVar: code(pcode::COLUMN_BINDVAR, rt::Value(tok_.text)); return advance();
            case Tok::Ident: return column();
            case Tok::Func: return function();
            case Tok::Keyword:
                // A NULL literal is emitted as COLUMN_BY_VALUE carrying an empty value.
                if (acceptKw("NULL")) return code(pcode::COLUMN_BY_VALUE, rt::Value());
                if (acceptKw("NOT")) {
                    code(pcode::NOT_EXPR);
                    return operand();
                }
                break;
            case Tok::Punct:
                // Reached for "-a" or "-(1)". A written "-1" already arrives as a signed Int
                // token.
                if (acceptPunct("-")) {
                    code(pcode::OPERATOR_MINUS);
                    return operand();
                }
                if (acceptPunct("(")) {
                    code(pcode::START_EXPR);
                    if (isKw("SELECT")) select();
                    else expression();
                    expectPunct(")");
                    return code(pcode::STOP_EXPR);
                }
                break;
            default: break;
        }
        fail();
    }

    // The scanner consumed "NAME(" already; ")" closes with STOP_EXPR.
    void function() {
        const std::string name = tok_.text;
        if (name == "RIGHT") fail();  // no translation for it
        advance();
        // DATE must be closed immediately and emits no STOP_EXPR.
        if (name == "DATE") {  // the current date, written without brackets
            expectPunct(")");
            return code(pcode::FUNC_DATE);
        }
        if (name == "COUNT" && acceptPunct("*")) {
            code(pcode::FUNC_COUNT_AST);
        } else {
            static const std::pair<std::string_view, int> funcs[] = {
                {"COUNT", pcode::FUNC_COUNT},   {"ABS", pcode::FUNC_ABS},     {"AVG", pcode::FUNC_AVG},
                {"ISNULL", pcode::FUNC_ISNULL}, {"MAX", pcode::FUNC_MAX},     {"MIN", pcode::FUNC_MIN},
                {"POWER", pcode::FUNC_POWER},   {"ROUND", pcode::FUNC_ROUND}, {"SUBSTR", pcode::FUNC_SUBSTR},
                {"SUM", pcode::FUNC_SUM},       {"TRIM", pcode::FUNC_TRIM}};
            int c = -1;
            for (const auto& [text, fc] : funcs)
                if (name == text) c = fc;
            // The function code's index is remembered so that it can be rewritten once the
            // arguments have been counted.
            const std::size_t slot = out_.size();
            code(c);
            int args = 0;
            do {
                expression();
                ++args;
            } while (separator());
            // POWER and ISNULL take exactly 2 arguments, ROUND takes 1 or 2, SUBSTR takes 2 or 3,
            // and every other function takes exactly 1.
            int minArgs = 1, maxArgs = 1;
            if (c == pcode::FUNC_POWER || c == pcode::FUNC_ISNULL) minArgs = maxArgs = 2;
            if (c == pcode::FUNC_ROUND) maxArgs = 2;
            if (c == pcode::FUNC_SUBSTR) minArgs = 2, maxArgs = 3;
            if (args < minArgs || args > maxArgs) fail();
            // For example, SUBSTR(a, 1) ends up coded as FUNC_SUBSTR2.
            if (c == pcode::FUNC_SUBSTR && args == 2) out_[slot] = rt::Value(pcode::FUNC_SUBSTR2);
        }
        expectPunct(")");
        code(pcode::STOP_EXPR);
    }

    // The raw statement text, needed by expression() to check the sign character of a numeric
    // token.
    std::string_view text_;
    sqlscan::Scanner scan_;
    Token tok_;
    rt::Array out_;
    // Count of states in use, raised and lowered in steps of kStatesPerStep by State.
    std::size_t depth_ = 0;
};

}  // namespace

ParseErrorSink setParseErrorSink(ParseErrorSink s) {
    // A null sink is replaced with a no-op, so the stored sink is never empty afterwards. The
    // previously installed sink is returned to the caller.
    ParseErrorSink previous = std::move(sink());
    sink() = s ? std::move(s) : [](const std::string&) {};
    return previous;
}

SqlParseResult parseSql(std::string_view statement) {
    SqlParseResult r;
    // On failure the result keeps this empty array as its operation list.
    r.operations = rt::Value::array();
    // Text after a NUL byte is not part of the statement.
    statement = statement.substr(0, statement.find('\0'));
    try {
        Parser parser(statement);
        rt::Array ops = parser.run();
        r.operations = rt::Value::array(std::move(ops));
        return r;
    } catch (const Failure& f) {
        r.error = f.code;
        r.position = f.position;
        r.message = f.message;
    }
    char line[128];
    // The message is cut to fit the 128-byte buffer.
    std::snprintf(line, sizeof line, "Parse Error %p  %s", static_cast<const void*>(&r), r.message.c_str());
    if (sink()) sink()(line);
    return r;
}

rt::Value SR_SQLPARSE(const rt::Value& statement, rt::Value* nError, rt::Value* nErrorPos) {
    // A non-string statement returns NIL and leaves both out-parameters untouched.
    if (!statement.isString()) return rt::Value();
    SqlParseResult r = parseSql(statement.str());
    if (nError) *nError = rt::Value(r.error);
    if (nErrorPos) *nErrorPos = rt::Value(static_cast<long long>(r.position));
    return r.operations;
}

int SR_PARSERVERSION() { return 1; }

}  // namespace rvz
