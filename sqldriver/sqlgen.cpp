/*
 * Turns a parsed statement into SQL text for one database system; the statement is an array of
 * numeric operation codes, each followed by its operands. Generator walks the array with a cursor
 * shared by all levels: level writes one bracket level and recurses through sub for each bracket
 * or function, and write turns each code into text through put, which handles blanks, and clause,
 * which breaks lines when formatting. Each level keeps its own pending LIMIT, SET and ON and its
 * count of WHERE conditions. Parameters are read by zero-based position and bound variables by
 * name, and a parameter missing from the list becomes a marker naming it. SR_SQLCODEGEN starts at
 * the first code, while SR_SQLCODEGEN2 resumes at a given position and reports where it stopped.
 */
#include "sqldriver/sqlgen.h"

#include <cstdio>
#include <optional>

#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"

namespace rvz {

namespace {

bool mySqlFamily(int id) { return id == sysid::MySQL || id == sysid::MariaDB; }
bool msSql(int id) { return id == sysid::MSSQL6 || id == sysid::MSSQL7 || id == sysid::Azure; }

// Deeper bracket levels than the parser ever produces mean a list that was
// built wrongly; generation stops there instead of exhausting the stack.
constexpr int kMaxLevels = 10000;

// The marker counts from one, so index 0 gives "##PARAM_001_NOT_SUPPLIED##", or
// "##PARAM_001_NOT_NULL_NOT_SUPPLIED##" for a not-null parameter; an index past 998 simply takes
// more digits.
std::string placeholder(std::int64_t n, bool notNull) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "##PARAM_%03lld_%sNOT_SUPPLIED##", static_cast<long long>(n + 1),
                  notNull ? "NOT_NULL_" : "");
    return buf;
}

// Holds references to the operation array and the parameters, so both values must outlive the
// generator; an operation value that is not an array reads as an empty list and yields empty text.
class Generator {
public:
    Generator(const rt::Value& ops, const rt::Value& params, int id, bool format)
        : ops_(ops.isArray() ? *ops.arr() : empty()), params_(params), id_(id), format_(format) {}

    // One bracket level: from pos until the list ends or a STOP_EXPR
    // closes it (consumed).
    std::string level(std::size_t& pos, int indent, int depth) {
        Level lv;
        lv.indent = indent;
        lv.depth = depth;
        while (pos < ops_.size()) {
            const rt::Value& c = ops_[pos++];
            if (!c.isNumber()) continue;  // a stray value: nothing to write
            const int op = static_cast<int>(c.toInt());
            // pos has already moved past STOP_EXPR, so the enclosing level resumes with the code
            // after the closing bracket.
            if (op == pcode::STOP_EXPR) break;
            write(lv, op, pos);
        }
        // A LIMIT stored in this level is written at its end, which for a bracketed sub-select
        // falls just before sub appends the ')'.
        flushLimit(lv);
        return std::move(lv.out);
    }

private:
    // Each bracket level has its own state, so a sub-select's WHERE count, LIMIT and pending
    // SET/ON never leak into the statement around it.
    struct Level {
        std::string out;
        int indent = 0;
        int depth = 0;
        int wheres = 0;                     // WHERE conditions written so far
        std::optional<std::int64_t> limit;  // written at the end of the statement
        bool setPending = false;            // UPDATE: " SET " after the table
        bool onPending = false;             // join: " ON " after the table
    };

    static const rt::Array& empty() {
        static const rt::Array a;
        return a;
    }

    // The value that belongs to the code just read (nil past the end).
    const rt::Value& operand(std::size_t& pos) {
        static const rt::Value nil;
        return pos < ops_.size() ? ops_[pos++] : nil;
    }

    // Numbers go through SR_VAL2CHARQ; any other non-string value gives empty text.
    static std::string text(const rt::Value& v) {
        if (v.isString()) return v.str();
        if (v.isNumber()) return SR_VAL2CHARQ(v);
        return {};
    }

    // Appends a piece; a leading blank is dropped where one is already there
    // (or where a bracket just opened), so pieces can carry their own blanks.
    static void put(Level& lv, std::string_view piece) {
        // For example, with out "SELECT " the piece " FROM " is appended as "FROM ", so pieces can
        // carry a leading blank without ever doubling one.
        if (!piece.empty() && piece.front() == ' ' &&
            (lv.out.empty() || lv.out.back() == ' ' || lv.out.back() == '(' || lv.out.back() == '\n'))
            piece.remove_prefix(1);
        lv.out += piece;
    }

    // A clause keyword: on a new line when formatting.
    void clause(Level& lv, std::string_view piece) {
        // With formatting on and indent 2, "...a = 1 " followed by " WHERE " becomes "...a = 1\n
        // WHERE ": trailing blanks are trimmed, and the keyword starts its own indented line.
        if (!format_ || lv.out.empty()) return put(lv, piece);
        while (!lv.out.empty() && lv.out.back() == ' ') lv.out.pop_back();
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        lv.out += '\n';
        lv.out.append(static_cast<std::size_t>(lv.indent), ' ');
        lv.out += piece;
    }

    std::string name(const rt::Value& v) const {
        // "owner.table": each part quoted on its own.
        std::string s = text(v), r;
        std::size_t start = 0;
        for (;;) {
            std::size_t dot = s.find('.', start);
            // "owner.table" becomes SR_DBQUALIFY("owner") + "." + SR_DBQUALIFY("table"); a name
            // without a dot is qualified once, as a whole.
            r += SR_DBQUALIFY(std::string_view(s).substr(start, dot == std::string::npos ? dot : dot - start), id_);
            if (dot == std::string::npos) return r;
            r += '.';
            start = dot + 1;
        }
    }

    // n is zero-based. A negative or out-of-range index, or parameters that are not an array,
    // leave supplied false, and callers then write a placeholder. A code block is evaluated, and
    // its result is used.
    rt::Value parameter(std::int64_t n, bool& supplied) const {
        supplied = false;
        if (n < 0 || !params_.isArray() || static_cast<std::size_t>(n) >= params_.size()) return {};
        supplied = true;
        rt::Value v = params_.at(static_cast<std::size_t>(n));
        if (v.isBlock()) v = v.eval();
        return v;
    }

    // A value as a literal.  Zero and false are values, not "empty": they
    // must not turn into NULL, or "qty = ?" with 0 would match nothing.
    std::string literal(const rt::Value& v, bool notNull) const {
        bool real = v.isNumber() || v.isLogical();
        return SR_SQLQUOTEDSTRING(v, id_, notNull || real);
    }

    // A name that the lookup does not find yields nil, which is then quoted or qualified like any
    // other value.
    static rt::Value boundValue(const rt::Value& nameValue) {
        std::optional<rt::Value> v = rt::lookupName(text(nameValue));
        return v ? *v : rt::Value();
    }

    // DB2 gets "fetch first n rows only" and most other systems " LIMIT n ". SQL Server, Firebird
    // and Informix get nothing here, because SELECT_LIMIT already wrote TOP or FIRST for them.
    // Resetting the limit keeps it from being written twice.
    void flushLimit(Level& lv) {
        if (!lv.limit) return;
        const std::string n = std::to_string(*lv.limit);
        if (id_ == sysid::IBMDB2) lv.out += " fetch first " + n + " rows only";
        else if (!msSql(id_) && id_ != sysid::Firebird && id_ != sysid::Informix) lv.out += " LIMIT " + n + " ";
        lv.limit.reset();
    }

    // Runs after a table name and its alias, so an UPDATE's SET, or a join's ON, lands after the
    // alias rather than between the table and its alias.
    void tableDone(Level& lv) {
        if (lv.setPending) {
            lv.setPending = false;
            clause(lv, " SET ");
        }
        if (lv.onPending) {
            lv.onPending = false;
            put(lv, " ON ");
        }
    }

    // The previous statement's LIMIT is flushed before the new keyword, and the WHERE count is
    // reset, so the new statement's first condition writes WHERE and not AND.
    void startStatement(Level& lv, int op) {
        flushLimit(lv);
        lv.wheres = 0;
        lv.setPending = op == pcode::UPDATE;
    }

    void sub(Level& lv, std::size_t& pos, std::string_view open) {
        // Moving pos to the end also ends the loop of every enclosing level, so nothing more is
        // generated past the depth limit.
        if (lv.depth >= kMaxLevels) {
            pos = ops_.size();
            return;
        }
        put(lv, open);
        lv.out += level(pos, lv.indent + 2, lv.depth + 1);
        lv.out += ')';
    }

    void write(Level& lv, int op, std::size_t& pos) {
        using namespace pcode;
        switch (op) {
            // statements
            case SELECT: startStatement(lv, op); return put(lv, " SELECT ");
            case INSERT: startStatement(lv, op); return put(lv, " INSERT INTO ");
            case UPDATE: startStatement(lv, op); return put(lv, " UPDATE ");
            case DELETE: startStatement(lv, op); return put(lv, " DELETE FROM ");
            case SELECT_ALL: return;
            case SELECT_DISTINCT: return put(lv, "DISTINCT ");
            case SELECT_NO_LIMIT: return;
            // The operand is consumed even when it is not a number. For PostgreSQL, a limit of 10
            // is held and written as " LIMIT 10 " at the end of the statement, whereas SQL Server
            // writes "TOP 10 " right after SELECT.
            case SELECT_LIMIT: {
                const rt::Value& n = operand(pos);
                if (!n.isNumber()) return;
                if (msSql(id_)) return put(lv, "TOP " + std::to_string(n.toInt()) + " ");
                if (id_ == sysid::Firebird || id_ == sysid::Informix)
                    return put(lv, "FIRST " + std::to_string(n.toInt()) + " ");
                lv.limit = n.toInt();
                return;
            }
            case SELECT_FROM: return clause(lv, " FROM ");
            // Each side of a UNION keeps its own LIMIT, written before the UNION keyword.
            case SELECT_UNION: flushLimit(lv); return clause(lv, " UNION ");
            case SELECT_UNION_ALL: flushLimit(lv); return clause(lv, " UNION ALL ");
            case SELECT_ORDER: return clause(lv, " ORDER BY ");
            case SELECT_GROUPBY: return clause(lv, " GROUP BY ");
            case SELECT_NO_ORDER:
            case SELECT_NO_GROUPBY:
            case NO_WHERE:
            case NOLOCK:
            case COLUMN_NO_AS:
            case INSERT_NO_LIST: return;
            case SELECT_ORDER_ASC: return put(lv, id_ == sysid::Oracle ? " ASC NULLS FIRST" : " ASC");
            case SELECT_ORDER_DESC: return put(lv, id_ == sysid::Oracle ? " DESC NULLS FIRST" : " DESC");
            // The post-increment writes WHERE for the first condition of a statement and AND for
            // every later one.
            case WHERE: return clause(lv, lv.wheres++ == 0 ? " WHERE " : " AND ");
            case LOCK:
                if (msSql(id_)) put(lv, " WITH (UPDLOCK)");
                return;
            case INSERT_VALUES: return clause(lv, " VALUES ");
            case COLUMN_LIST_SEPARATOR: return put(lv, ", ");

            // tables
            case TABLE_NAME: return put(lv, name(operand(pos)));
            case TABLE_PARAM: {
                const std::int64_t n = operand(pos).toInt();
                bool supplied = false;
                rt::Value v = parameter(n, supplied);
                return put(lv, supplied ? name(v) : placeholder(n, false));
            }
            case TABLE_BINDVAR: return put(lv, name(boundValue(operand(pos))));
            case TABLE_NO_ALIAS: return tableDone(lv);
            case TABLE_ALIAS: put(lv, " " + name(operand(pos))); return tableDone(lv);
            // The join keyword is written now, and onPending makes tableDone add " ON " once the
            // joined table and its alias are written; the indices refer to joinKeywords' order.
            case OPERATOR_JOIN: lv.onPending = true; return clause(lv, joinKeywords(id_)[4]);
            case OPERATOR_LEFT_OUTER_JOIN: lv.onPending = true; return clause(lv, joinKeywords(id_)[0]);
            case OPERATOR_RIGHT_OUTER_JOIN: lv.onPending = true; return clause(lv, joinKeywords(id_)[1]);

            // columns and values
            case COLUMN_NAME: return put(lv, name(operand(pos)));
            // Writes the qualifier of a column, such as "t." before the COLUMN_NAME that follows
            // it.
            case COLUMN_ALIAS: return put(lv, name(operand(pos)) + ".");
            case COLUMN_AS: return put(lv, " AS " + name(operand(pos)));
            case COLUMN_BY_VALUE: return put(lv, SR_SQLQUOTEDSTRING(operand(pos), id_, true));
            case COLUMN_PARAM:
            case COLUMN_PARAM_NOTNULL: {
                const bool notNull = op == COLUMN_PARAM_NOTNULL;
                const std::int64_t n = operand(pos).toInt();
                bool supplied = false;
                rt::Value v = parameter(n, supplied);
                return put(lv, supplied ? literal(v, notNull) : placeholder(n, notNull));
            }
            case COLUMN_NAME_PARAM: {
                const std::int64_t n = operand(pos).toInt();
                bool supplied = false;
                rt::Value v = parameter(n, supplied);
                return put(lv, supplied ? name(v) : placeholder(n, false));
            }
            case COLUMN_BINDVAR: return put(lv, literal(boundValue(operand(pos)), false));
            case COLUMN_NAME_BINDVAR: return put(lv, name(boundValue(operand(pos))));
            case SELECT_ITEM_ASTERISK: return put(lv, "*");
            case SELECT_ITEM_ALIAS_ASTER: return put(lv, name(operand(pos)) + ".*");

            // brackets and functions
            case START_EXPR: {
                // "t (a, b)", "IN (...)": a blank before the bracket after a name.
                char last = lv.out.empty() ? ' ' : lv.out.back();
                // After " IN " the bracket follows directly, giving " IN (", while after a name
                // such as "t" a blank is added first, giving "t (".
                return sub(lv, pos, last == ' ' || last == '(' ? "(" : " (");
            }
            case NOT_EXPR: return put(lv, " NOT ");
            case FUNC_COUNT_AST: return sub(lv, pos, "COUNT(*");
            case FUNC_COUNT: return sub(lv, pos, "COUNT(");
            case FUNC_ABS: return sub(lv, pos, "ABS(");
            case FUNC_AVG: return sub(lv, pos, "AVG(");
            case FUNC_MAX: return sub(lv, pos, "MAX(");
            case FUNC_MIN: return sub(lv, pos, "MIN(");
            case FUNC_POWER: return sub(lv, pos, "POWER(");
            case FUNC_ROUND: return sub(lv, pos, "ROUND(");
            case FUNC_SUM: return sub(lv, pos, "SUM(");
            // PostgreSQL and the MySQL family use COALESCE, Oracle uses NVL, DB2 uses VALUE, and
            // every other system uses ISNULL.
            case FUNC_ISNULL: {
                const char* f = "ISNULL(";
                if (id_ == sysid::PostgreSQL || mySqlFamily(id_)) f = "COALESCE(";
                else if (id_ == sysid::Oracle) f = "NVL(";
                else if (id_ == sysid::IBMDB2) f = "VALUE(";
                return sub(lv, pos, f);
            }
            case FUNC_SUBSTR:
            case FUNC_SUBSTR2: return sub(lv, pos, msSql(id_) || id_ == sysid::Sybase ? "SUBSTRING(" : "SUBSTR(");
            case FUNC_TRIM: return sub(lv, pos, msSql(id_) ? "dbo.trim(" : "TRIM(");
            case FUNC_DATE:
                if (id_ == sysid::PostgreSQL) return put(lv, "CURRENT_DATE ");
                if (mySqlFamily(id_)) return put(lv, "CURDATE() ");
                if (msSql(id_)) return put(lv, "getdate() ");
                if (id_ == sysid::Oracle) return put(lv, "SYSDATE ");
                return put(lv, "CURRENT_DATE ");

            // operators
            case OPERATOR_IN: return put(lv, " IN ");
            case OPERATOR_NOT_IN: return put(lv, " NOT IN ");
            case OPERATOR_AND: return put(lv, " AND ");
            case OPERATOR_OR: return put(lv, " OR ");
            case OPERATOR_PLUS: return put(lv, " + ");
            case OPERATOR_MINUS: return put(lv, " - ");
            case OPERATOR_MULT: return put(lv, " * ");
            case OPERATOR_DIV: return put(lv, " / ");
            case OPERATOR_CONCAT: return put(lv, msSql(id_) ? " + " : " || ");
            default:
                if (SR_ISCOMPAROP(op)) return put(lv, SR_COMPAROPTEXT(op));
                return;  // unknown codes write nothing
        }
    }

    const rt::Array& ops_;
    const rt::Value& params_;
    int id_;
    bool format_;
};

// Gives 0 when no connection is active.
int activeSystemId() {
    SR_CONNECTION* c = SR_GETCNN();
    return c ? c->nSystemID : 0;
}

}  // namespace

// The system id is ignored. Index 0 is LEFT OUTER, 1 is RIGHT OUTER, 2 is LEFT, 3 is RIGHT and 4
// is a plain JOIN.
const std::array<std::string, 5>& joinKeywords(int) {
    // Every product reached so far spells them alike.
    static const std::array<std::string, 5> row = {" LEFT OUTER JOIN ", " RIGHT OUTER JOIN ", " LEFT JOIN ",
                                                   " RIGHT JOIN ", " JOIN "};
    return row;
}

std::string SR_SQLCODEGEN2(const rt::Value& operations, const rt::Value& parameters, int nSystemID, bool format,
                           std::size_t& nPos, int& indent) {
    // A negative id means the system of the active connection, or 0 when there is none.
    if (nSystemID < 0) nSystemID = activeSystemId();
    Generator g(operations, parameters, nSystemID, format);
    // nPos is advanced in place to just past the STOP_EXPR that closed this level, or to the end
    // of the list. indent is only read here, as the starting indent.
    std::string out = g.level(nPos, indent, 0);
    // Pieces carry their own leading blanks; the statement itself starts clean.
    std::size_t first = out.find_first_not_of(' ');
    // When the output is nothing but blanks, an empty string is returned.
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::string SR_SQLCODEGEN(const rt::Value& operations, const rt::Value& parameters, int nSystemID, bool format) {
    std::size_t pos = 0;
    int indent = 0;
    return SR_SQLCODEGEN2(operations, parameters, nSystemID, format, pos, indent);
}

rt::ErrorAction SR_SQLPARSEERROR(const rt::Value& p1, const rt::Value& p2, std::string description, int code,
                                 std::string operation, const std::function<rt::ErrorAction(rt::Error&)>& handler) {
    rt::Error e;
    // Arguments are attached only when both of them are given.
    if (!p1.isNil() && !p2.isNil()) e.args = {p1, p2};
    // Parse codes are offset into the 20000 range, so code 5 becomes 20005.
    e.genCode = 20000 + code;
    e.canDefault = false;
    e.severity = 2;
    e.canRetry = true;
    e.description = std::move(description);
    e.fileName = "";
    e.subSystem = "SQLCodGen";
    e.operation = std::move(operation);
    e.osCode = 0;
    // A supplied handler decides the action, and without one the error is raised through
    // rt::raise.
    if (handler) return handler(e);
    return rt::raise(std::move(e));
}

}  // namespace rvz
