// Run-time filter -> SQL condition, only where the meaning is the same (see
// sqldrv_filter_sql.h).  A small recursive-descent reader over the subset;
// any token outside it makes the whole translation fail.
#include "sqldriver/sqldrv_filter_sql.h"

#include <cctype>
#include <vector>

#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

// Token kinds. When tokenize fails it returns a list holding a single Bad token, which
// translateFilterToSql rejects by looking only at the front token.
enum class Tok { Name, Text, Number, Op, LParen, RParen, Arrow, And, Or, Not, True, False, End, Bad };

// text holds the upper-cased word for a Name, the digits for a Number, the characters between the
// quotes for a Text and the operator characters for an Op. Other kinds leave it empty.
struct Token {
    Tok kind = Tok::End;
    std::string text;
};

// Scans left to right and never backtracks. Any character it cannot place turns the whole result
// into {Bad}. A successful list always ends with End. For example, "qty >= 5" gives Name QTY, Op
// ">=", Number "5", End.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && isWord(s[j])) ++j;
            out.push_back({Tok::Name, sqltext::upper(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i;
            bool dot = false;
            // Takes at most one dot. "1.2.3" reads as "1.2" and then ".3", and two numbers in a
            // row later fail to parse.
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || (s[j] == '.' && !dot))) {
                if (s[j] == '.') dot = true;
                ++j;
            }
            // A letter straight after digits, as in "1E5" or "12abc", rejects the whole expression
            // instead of splitting it into a number and a name.
            if (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) return {{Tok::Bad, {}}};
            out.push_back({Tok::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '"' || c == '\'') {
            // A text literal runs to the next quote of the same kind, with no escapes. The other
            // quote kind may appear inside, so "it's" gives it's. An unterminated quote gives Bad.
            const std::size_t j = s.find(c, i + 1);
            if (j == std::string_view::npos) return {{Tok::Bad, {}}};
            out.push_back({Tok::Text, std::string(s.substr(i + 1, j - i - 1))});
            i = j + 1;
        } else if (c == '.') {
            // Reached only when the dot is not followed by a digit. The word between the dots is
            // matched without regard to case, so ".t." gives True. Any other dotted word, such as
            // ".X.", gives Bad.
            const std::size_t j = s.find('.', i + 1);
            if (j == std::string_view::npos) return {{Tok::Bad, {}}};
            const std::string w = sqltext::upper(s.substr(i + 1, j - i - 1));
            if (w == "AND") out.push_back({Tok::And, {}});
            else if (w == "OR") out.push_back({Tok::Or, {}});
            else if (w == "NOT") out.push_back({Tok::Not, {}});
            else if (w == "T" || w == "Y") out.push_back({Tok::True, {}});
            else if (w == "F" || w == "N") out.push_back({Tok::False, {}});
            else return {{Tok::Bad, {}}};
            i = j + 1;
        } else if (c == '(') {
            out.push_back({Tok::LParen, {}});
            ++i;
        } else if (c == ')') {
            out.push_back({Tok::RParen, {}});
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {
            // Matched before any other use of '-'. A lone minus falls through to the final else
            // and gives Bad.
            out.push_back({Tok::Arrow, {}});
            i += 2;
        } else if (c == '!' && !(i + 1 < s.size() && s[i + 1] == '=')) {
            // Only a '!' not followed by '=' is a negation. "!=" is read as an operator in the
            // next branch.
            out.push_back({Tok::Not, {}});
            ++i;
        } else if (c == '=' || c == '!' || c == '<' || c == '>' || c == '#') {
            std::string op(1, c);
            // A second character joins the first only when it is '=', or when it is '>' after '<'.
            // So "<>", "<=" and "==" become one operator, while "><" becomes two.
            if (i + 1 < s.size() && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) op += s[i + 1];
            if (op == "!") return {{Tok::Bad, {}}};
            out.push_back({Tok::Op, op});
            i += op.size();
        } else {
            return {{Tok::Bad, {}}};
        }
    }
    // The End sentinel gives peek() a token to read at the end of input. Parsing stops on End
    // before reading past it.
    out.push_back({Tok::End, {}});
    return out;
}

// An operand: a column, a literal, or a finished condition.
struct Operand {
    // Condition already holds a boolean SQL fragment. Column keeps its column description so that
    // compare and asCondition can check its type.
    enum Kind { Column, Text, Number, Condition } kind = Condition;
    std::string sql;   // column reference, number text or condition
    std::string text;  // text literal
    SR_FILTERCOLUMN column;
};

// Recursive descent with precedence OR below AND below NOT below comparison. p_ is the read
// position in t_. d_ is held by reference, so the dialect must outlive the Translator.
class Translator {
public:
    Translator(std::vector<Token> toks, const SR_FILTERDIALECT& d) : t_(std::move(toks)), d_(d) {}

    // Requires every token to be used, so input with something left over, such as "A = 1 )",
    // fails.
    std::optional<std::string> run() {
        auto c = orExpr();
        if (!c || peek().kind != Tok::End) return std::nullopt;
        return c;
    }

private:
    const Token& peek() const { return t_[p_]; }
    const Token& next() { return t_[p_++]; }
    bool accept(Tok k) {
        if (peek().kind != k) return false;
        ++p_;
        return true;
    }

    std::optional<std::string> orExpr() {
        auto left = andExpr();
        while (left && accept(Tok::Or)) {
            auto right = andExpr();
            if (!right) return std::nullopt;
            // Each OR is wrapped in its own parentheses, so grouping is left to right: "a OR b OR
            // c" becomes "((a OR b) OR c)".
            left = "(" + *left + " OR " + *right + ")";
        }
        return left;
    }

    std::optional<std::string> andExpr() {
        auto left = notExpr();
        while (left && accept(Tok::And)) {
            auto right = notExpr();
            if (!right) return std::nullopt;
            left = "(" + *left + " AND " + *right + ")";
        }
        return left;
    }

    std::optional<std::string> notExpr() {
        if (accept(Tok::Not)) {
            // Recursion allows stacked negations: ".NOT. .NOT. x" gives NOT (NOT (x)).
            auto inner = notExpr();
            if (!inner) return std::nullopt;
            return "NOT (" + *inner + ")";
        }
        return comparison();
    }

    std::optional<std::string> comparison() {
        auto left = operand();
        if (!left) return std::nullopt;
        // A lone operand stands as a condition only if it is a condition or a logical column. A
        // chain such as "a = b = c" leaves an Op token behind, so run() fails.
        if (peek().kind != Tok::Op) return asCondition(*left);
        const std::string op = next().text;
        auto right = operand();
        if (!right) return std::nullopt;
        return compare(*left, op, *right);
    }

    std::optional<Operand> operand() {
        const Token& tok = next();
        switch (tok.kind) {
            case Tok::LParen: {
                auto inner = orExpr();
                if (!inner || !accept(Tok::RParen)) return std::nullopt;
                // A parenthesised group becomes a Condition, so "(qty) > 1" fails in compare,
                // because a Condition is never numeric.
                return Operand{Operand::Condition, *inner, {}, {}};
            }
            case Tok::True: return Operand{Operand::Condition, "1 = 1", {}, {}};
            case Tok::False: return Operand{Operand::Condition, "1 = 0", {}, {}};
            case Tok::Text: return Operand{Operand::Text, {}, tok.text, {}};
            case Tok::Number: return Operand{Operand::Number, tok.text, {}, {}};
            case Tok::Name: {
                std::string name = tok.text;
                if (accept(Tok::Arrow)) {
                    // Only FIELD-> or this area's own upper-cased alias may qualify a name. Any
                    // other alias fails.
                    if (name != "FIELD" && name != d_.alias) return std::nullopt;
                    if (peek().kind != Tok::Name) return std::nullopt;
                    name = next().text;
                } else if (peek().kind == Tok::LParen) {
                    // The one function kept: DELETED().
                    if (name != "DELETED" || d_.deletedColumn.empty()) return std::nullopt;
                    // Steps over the LParen that peek() just saw.
                    ++p_;
                    if (!accept(Tok::RParen)) return std::nullopt;
                    // Only the flag values 'T' and '*' count as deleted.
                    return Operand{Operand::Condition, "(" + d_.deletedColumn + " IN ('T','*'))", {}, {}};
                }
                // The name must pass the dialect's column lookup. Unknown or excluded names end
                // the translation.
                auto col = d_.column ? d_.column(name) : std::nullopt;
                if (!col) return std::nullopt;
                return Operand{Operand::Column, col->sql, {}, *col};
            }
            default: return std::nullopt;
        }
    }

    std::optional<std::string> asCondition(const Operand& o) const {
        if (o.kind == Operand::Condition) return o.sql;
        if (o.kind == Operand::Column && o.column.type == 'L')
            return d_.postgres ? "COALESCE(" + o.sql + ", false)" : "COALESCE(" + o.sql + ", 0) <> 0";
        return std::nullopt;
    }

    static std::string sqlOp(const std::string& op) {
        if (op == "=" || op == "==") return "=";
        // Any other operator passes through unchanged. In numeric comparisons "==" becomes plain
        // "=".
        if (op == "!=" || op == "<>" || op == "#") return "<>";
        return op;
    }

    std::optional<std::string> compare(const Operand& a, const std::string& op, const Operand& b) const {
        auto numeric = [](const Operand& o) {
            return o.kind == Operand::Number || (o.kind == Operand::Column && o.column.type == 'N');
        };
        auto numSql = [](const Operand& o) { return o.kind == Operand::Number ? o.sql : "COALESCE(" + o.sql + ", 0)"; };
        // At least one side must be a column: number against number is refused. A NULL numeric
        // column compares as 0.
        if (numeric(a) && numeric(b) && (a.kind == Operand::Column || b.kind == Operand::Column))
            return "(" + numSql(a) + " " + sqlOp(op) + " " + numSql(b) + ")";
        // A character column must be on the left and a text literal on the right. 'AB' = name is
        // refused.
        if (a.kind == Operand::Column && a.column.type == 'C' && b.kind == Operand::Text)
            return textCompare(a, op, b.text);
        return std::nullopt;
    }

    // The column padded to its width, as the run-time reads it.
    std::string padded(const Operand& col) const {
        const std::string w = std::to_string(col.column.len);
        // Pads to the column width with spaces. With len 10 and a stored value 'AB', the result is
        // 'AB' followed by eight spaces.
        if (d_.postgres) return "RPAD(COALESCE(" + col.sql + "::text, ''), " + w + ", ' ')";
        return "RPAD(COALESCE(" + col.sql + ", ''), " + w + ", ' ')";
    }

    std::string equalText(const std::string& lhs, const std::string& lit) const {
        if (d_.postgres) return lhs + " = " + d_.textLiteral(lit);
        // BINARY on both sides forces a byte-wise comparison, so case counts.
        return "BINARY " + lhs + " = BINARY " + d_.textLiteral(lit);
    }

    std::optional<std::string> textCompare(const Operand& col, const std::string& op, const std::string& lit) const {
        const bool negate = op == "!=" || op == "<>" || op == "#";
        // Only equality and inequality are translated. Ordering of text is always refused.
        if (!negate && op != "=" && op != "==") return std::nullopt;
        const std::size_t len = static_cast<std::size_t>(col.column.len);
        std::string cond;
        if (op == "==") {
            // "==" needs the literal to fill the column exactly. With len 5, the literal "AB"
            // gives a condition that is always false.
            cond = lit.size() != len ? "1 = 0" : equalText(padded(col), lit);
        } else if (d_.exact) {
            // With the exact setting, trailing spaces are ignored on both sides. A trimmed literal
            // longer than the column can never match.
            const std::string trimmed = sqltext::rtrim(lit);
            if (trimmed.size() > len) cond = "1 = 0";
            else if (d_.postgres) cond = equalText("RTRIM(COALESCE(" + col.sql + "::text, ''))", trimmed);
            else cond = equalText("RTRIM(COALESCE(" + col.sql + ", ''))", trimmed);
        } else if (lit.empty()) {
            // A prefix match against an empty literal holds for every row.
            cond = "1 = 1";
        } else if (lit.size() > len) {
            cond = "1 = 0";
        } else {
            // Prefix match over the literal's length. With a column of len 5 holding 'ABCDE', the
            // literal "ABC" compares LEFT(..., 3) with 'ABC' and matches.
            cond = equalText("LEFT(" + padded(col) + ", " + std::to_string(lit.size()) + ")", lit);
        }
        // Inequality is the negation of the same equality condition.
        return negate ? "NOT (" + cond + ")" : "(" + cond + ")";
    }

    std::vector<Token> t_;
    const SR_FILTERDIALECT& d_;
    std::size_t p_ = 0;
};

}  // namespace

std::optional<std::string> translateFilterToSql(std::string_view expression, const SR_FILTERDIALECT& dialect) {
    // The expression is trimmed first, so an empty or blank filter yields End as the first token
    // and returns nullopt.
    std::vector<Token> toks = tokenize(sqltext::trim(expression));
    if (toks.empty() || toks.front().kind == Tok::Bad || toks.front().kind == Tok::End) return std::nullopt;
    return Translator(std::move(toks), dialect).run();
}

}  // namespace rvz
