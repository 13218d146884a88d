/*
 * Turns a token list from tokenize() into an expression tree by recursive descent, with one method
 * per precedence level running from assignment down to primaries. A Fault thrown anywhere in the
 * descent unwinds to parse(), which turns it into an Error carrying either the syntax or the
 * not-permitted subcode. The Parser keeps state that its methods share: the token cursor, the
 * nesting depth counted by Depth, a stack of block parameter scopes consulted by name lookup, and
 * the field names read, which parse() stores in the Program. Text parsed with Trust::Stored may
 * assign to, or pass by reference, only block parameters.
 */
#include "runtime/expr_parser.h"

#include <algorithm>
#include <vector>

#include "runtime/expr.h"
#include "runtime/expr_lexer.h"
#include "runtime/expr_nodes.h"

namespace rt::expr {
namespace {

// Deeper nesting than this is refused: it protects the parser's (and the
// evaluator's) stack from hostile or broken text.
constexpr int kMaxDepth = 200;
// Long operator chains ("a+b+c+...") build deep trees without recursing in
// the parser; their height is bounded as well.
constexpr int kMaxHeight = 256;

// The thrown failure: pos is the zero-based column of the offending token (parse reports pos + 1),
// and notPermitted selects the not-permitted subcode instead of the syntax one.
struct Fault {
    std::string why;
    std::size_t pos;
    bool notPermitted = false;
};

bool isFieldAlias(const std::string& a) { return a == "FIELD" || a == "_FIELD"; }
bool isMemvarAlias(const std::string& a) { return a == "M" || a == "MEMVAR" || a == "_MEMVAR"; }

class Parser {
public:
    Parser(std::vector<Token> toks, Trust trust) : t_(std::move(toks)), trust_(trust) {}

    // The whole token list must form one expression; any token left before Tok::End is reported as
    // unexpected.
    NodePtr parseAll() {
        NodePtr n = parseExpr();
        if (peek().kind != Tok::End) fail("unexpected " + show(peek()));
        return n;
    }
    std::vector<std::string> takeFieldsRead() { return std::move(fieldsRead_); }

private:
    // Counts nesting for parseExpr, parseNot and parseUnary, which are the recursive entry points.
    // The destructor lowers the count even when a Fault unwinds. Each parenthesis level passes all
    // three, so the innermost atom of n nested parentheses sits at depth 3(n+1): 65 levels give
    // 198, and 66 give 201, which is refused.
    struct Depth {
        explicit Depth(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("expression nested too deeply");
        }
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };

    // Clamps at the last token, so lookahead past the end sees that token again instead of reading
    // out of range; t_ must not be empty.
    const Token& peek(std::size_t ahead = 0) const { return t_[std::min(i_ + ahead, t_.size() - 1)]; }
    // Never advances past the last token. The returned reference stays valid because t_ is not
    // changed after construction.
    const Token& next() {
        const Token& tok = t_[i_];
        if (i_ + 1 < t_.size()) ++i_;
        return tok;
    }
    bool isOp(std::string_view op, std::size_t ahead = 0) const {
        const Token& tok = peek(ahead);
        return tok.kind == Tok::Op && tok.text == op;
    }
    bool accept(std::string_view op) {
        if (!isOp(op)) return false;
        next();
        return true;
    }
    void expect(std::string_view op) {
        if (!accept(op)) fail("expected \"" + std::string(op) + "\" but found " + show(peek()));
    }
    static std::string show(const Token& tok) {
        switch (tok.kind) {
            case Tok::End: return "end of text";
            case Tok::Ident: return "\"" + tok.text + "\"";
            case Tok::Literal: return "a literal";
            case Tok::Op: return "\"" + tok.text + "\"";
        }
        return {};
    }
    [[noreturn]] void fail(std::string why) { throw Fault{std::move(why), peek().pos}; }

    // Operator loops add a level of tree height per operator without recursing, so Depth cannot
    // see them; every node a loop builds passes through here.
    NodePtr bounded(NodePtr n) {
        if (n->height() > kMaxHeight) fail("expression too complex");
        return n;
    }

    // Stored text may change only its own block parameters.
    void checkTarget(const Node& target, std::size_t pos) {
        // Non-variables fail with a plain syntax fault before the trust check; the Stored refusal
        // sets notPermitted.
        if (!target.assignable()) throw Fault{"cannot assign to this", pos};
        if (trust_ == Trust::Stored && !dynamic_cast<const ParamNode*>(&target))
            throw Fault{"stored text may not assign to " + target.describe(), pos, true};
    }

    // Every full expression enters here (top level, parentheses, arguments, indexes, block bodies,
    // right sides of assignments), so depth and height are checked at each of them.
    NodePtr parseExpr() {
        Depth d(*this);
        return bounded(parseAssign());
    }

    // Assignment binds loosest and is right-associative, because the right side is parsed by
    // parseExpr: "a := b := 1" assigns b first. The target is checked before the right side is
    // parsed, so the fault points at the operator.
    NodePtr parseAssign() {
        NodePtr lhs = parseOr();
        const Token& tok = peek();
        if (tok.kind != Tok::Op) return lhs;
        static const std::pair<std::string_view, BinOp> kCompound[] = {
            {"+=", BinOp::Add}, {"-=", BinOp::Sub}, {"*=", BinOp::Mul}, {"/=", BinOp::Div}};
        const std::size_t pos = tok.pos;
        if (tok.text == ":=") {
            next();
            checkTarget(*lhs, pos);
            NodePtr rhs = parseExpr();
            return std::make_unique<AssignNode>(pos, std::move(lhs), false, BinOp::Add, std::move(rhs));
        }
        for (const auto& [spelling, op] : kCompound) {
            if (tok.text == spelling) {
                next();
                checkTarget(*lhs, pos);
                NodePtr rhs = parseExpr();
                return std::make_unique<AssignNode>(pos, std::move(lhs), true, op, std::move(rhs));
            }
        }
        return lhs;
    }

    // The loops make .OR. and .AND. left-associative, with .AND. binding tighter; the LogicNode
    // flag is true for .AND.
    NodePtr parseOr() {
        NodePtr a = parseAnd();
        while (isOp(".OR.")) {
            const std::size_t pos = next().pos;
            a = bounded(std::make_unique<LogicNode>(pos, false, std::move(a), parseAnd()));
        }
        return a;
    }

    NodePtr parseAnd() {
        NodePtr a = parseNot();
        while (isOp(".AND.")) {
            const std::size_t pos = next().pos;
            a = bounded(std::make_unique<LogicNode>(pos, true, std::move(a), parseNot()));
        }
        return a;
    }

    // Sits above the relational level, so ".NOT. a = b" negates the comparison; prefixes stack
    // recursively, as in "!!x".
    NodePtr parseNot() {
        Depth d(*this);
        if (isOp(".NOT.") || isOp("!")) {
            const std::size_t pos = next().pos;
            return std::make_unique<NotNode>(pos, parseNot());
        }
        return parseRelational();
    }

    // Operators are matched on the token's exact text: "=" and "==" stay distinct, while "!=",
    // "<>" and "#" all mean not-equal. Comparisons chain left-associatively, so "a < b < c" is (a
    // < b) < c.
    NodePtr parseRelational() {
        static const std::pair<std::string_view, BinOp> kRel[] = {
            {"=", BinOp::Eq}, {"==", BinOp::ExactEq}, {"!=", BinOp::Ne}, {"<>", BinOp::Ne}, {"#", BinOp::Ne},
            {"<", BinOp::Lt}, {"<=", BinOp::Le},      {">", BinOp::Gt},  {">=", BinOp::Ge}, {"$", BinOp::In}};
        NodePtr a = parseAdditive();
        for (;;) {
            const Token& tok = peek();
            if (tok.kind != Tok::Op) return a;
            const auto it =
                std::find_if(std::begin(kRel), std::end(kRel), [&](const auto& r) { return r.first == tok.text; });
            if (it == std::end(kRel)) return a;
            const std::size_t pos = next().pos;
            a = bounded(std::make_unique<BinaryNode>(pos, it->second, std::move(a), parseAdditive()));
        }
    }

    NodePtr parseAdditive() {
        NodePtr a = parseMultiplicative();
        while (isOp("+") || isOp("-")) {
            const Token& tok = next();
            const BinOp op = tok.text == "+" ? BinOp::Add : BinOp::Sub;
            a = bounded(std::make_unique<BinaryNode>(tok.pos, op, std::move(a), parseMultiplicative()));
        }
        return a;
    }

    NodePtr parseMultiplicative() {
        NodePtr a = parsePower();
        while (isOp("*") || isOp("/") || isOp("%")) {
            const Token& tok = next();
            const BinOp op = tok.text == "*" ? BinOp::Mul : tok.text == "/" ? BinOp::Div : BinOp::Mod;
            a = bounded(std::make_unique<BinaryNode>(tok.pos, op, std::move(a), parsePower()));
        }
        return a;
    }

    // "**" and "^" are both Pow and left-associative: "2^3^2" is (2^3)^2. Operands come from
    // parseUnary, so "-2^2" is (-2)^2.
    NodePtr parsePower() {
        NodePtr a = parseUnary();
        while (isOp("**") || isOp("^")) {
            const std::size_t pos = next().pos;
            a = bounded(std::make_unique<BinaryNode>(pos, BinOp::Pow, std::move(a), parseUnary()));
        }
        return a;
    }

    // A unary plus builds no node. Prefix ++ and -- take a postfix target, not another unary, and
    // that target must be assignable; the IncDecNode flag true marks the prefix form.
    NodePtr parseUnary() {
        Depth d(*this);
        if (isOp("-")) {
            const std::size_t pos = next().pos;
            return std::make_unique<NegNode>(pos, parseUnary());
        }
        if (isOp("+")) {
            next();
            return parseUnary();
        }
        if (isOp("++") || isOp("--")) {
            const Token& tok = next();
            const int delta = tok.text == "++" ? 1 : -1;
            NodePtr target = parsePostfix();
            checkTarget(*target, tok.pos);
            return std::make_unique<IncDecNode>(tok.pos, std::move(target), true, delta);
        }
        return parsePostfix();
    }

    // A comma-separated index nests each index around the previous node, so "a[1,2]" builds the
    // same tree as "a[1][2]". Postfix ++ and -- are flagged false.
    NodePtr parsePostfix() {
        NodePtr a = parsePrimary();
        for (;;) {
            if (isOp("[")) {
                next();
                do {
                    const std::size_t pos = peek().pos;
                    a = bounded(std::make_unique<IndexNode>(pos, std::move(a), parseExpr()));
                } while (accept(","));
                expect("]");
            } else if (isOp("++") || isOp("--")) {
                const Token& tok = next();
                checkTarget(*a, tok.pos);
                a = bounded(std::make_unique<IncDecNode>(tok.pos, std::move(a), false, tok.text == "++" ? 1 : -1));
            } else {
                return a;
            }
        }
    }

    // Parentheses holding one item are grouping and return that item; several items make a
    // ListNode.
    NodePtr parsePrimary() {
        const Token& tok = peek();
        const std::size_t pos = tok.pos;
        if (tok.kind == Tok::Literal) {
            Value v = tok.value;
            next();
            return std::make_unique<LiteralNode>(pos, std::move(v));
        }
        if (tok.kind == Tok::Ident) return parseName();
        if (isOp("(")) {
            next();
            std::vector<NodePtr> items = parseList(")");
            if (items.empty()) fail("empty parentheses");
            if (items.size() == 1) return std::move(items.front());
            return std::make_unique<ListNode>(pos, std::move(items));
        }
        if (isOp("{")) return parseBrace();
        // Reached when a not follows a higher-precedence operator, as in "a + !b".
        if (isOp("!") || isOp(".NOT.")) return parseNot();
        fail("unexpected " + show(tok));
    }

    // expr {, expr} up to `close`; every item required.
    std::vector<NodePtr> parseList(std::string_view close) {
        std::vector<NodePtr> items;
        if (accept(close)) return items;
        do {
            items.push_back(parseExpr());
        } while (accept(","));
        expect(close);
        return items;
    }

    NodePtr parseName() {
        const Token& tok = next();
        const std::string name = tok.text;
        const std::size_t pos = tok.pos;
        if (isOp("(")) return parseCall(name, pos);
        if (isOp("->")) {
            next();
            if (isOp("(")) {
                // FIELD and the memvar aliases name no work area, so "FIELD->(...)" is refused.
                if (isFieldAlias(name) || isMemvarAlias(name)) fail("\"" + name + "->(\" is not an alias");
                next();
                std::vector<NodePtr> items = parseList(")");
                if (items.empty()) fail("empty parentheses");
                NodePtr body =
                    items.size() == 1 ? std::move(items.front()) : std::make_unique<ListNode>(pos, std::move(items));
                return std::make_unique<AliasExprNode>(pos, name, std::move(body));
            }
            if (peek().kind != Tok::Ident) fail("expected a field name after \"->\"");
            const std::string field = next().text;
            // FIELD->x reads a field of the current area (empty alias) and is recorded in
            // fieldsRead_; M->x names a value; any other alias reads that alias's field.
            if (isFieldAlias(name)) {
                readsField(field);
                return std::make_unique<NameNode>(pos, NameKind::Field, "", field);
            }
            if (isMemvarAlias(name)) return std::make_unique<NameNode>(pos, NameKind::Named, "", field);
            return std::make_unique<NameNode>(pos, NameKind::Field, name, field);
        }
        // This is tested after the call and alias forms, so "NIL(" is parsed as a call.
        if (name == "NIL") return std::make_unique<LiteralNode>(pos, Value());
        // Parameters of the blocks around shadow fields and named values.
        for (std::size_t up = 0; up < scopes_.size(); ++up) {
            // Scopes are searched innermost first. `up` counts block levels outward, and the index
            // is the parameter's position: in {|a| {|b, c| a + c}}, a is (up 1, index 0) and c is
            // (0, 1).
            const auto& scope = scopes_[scopes_.size() - 1 - up];
            const auto it = std::find(scope.begin(), scope.end(), name);
            if (it != scope.end())
                return std::make_unique<ParamNode>(pos, name, static_cast<int>(up),
                                                   static_cast<int>(it - scope.begin()));
        }
        // Whether the name is a field or a named value is left to run time; it is still recorded
        // as a possible field read.
        readsField(name);
        return std::make_unique<NameNode>(pos, NameKind::FieldOrName, "", name);
    }

    // Keeps the first-seen order without duplicates.
    void readsField(const std::string& name) {
        if (std::find(fieldsRead_.begin(), fieldsRead_.end(), name) == fieldsRead_.end()) fieldsRead_.push_back(name);
    }

    NodePtr parseCall(const std::string& name, std::size_t pos) {
        expect("(");
        std::vector<Argument> args;
        if (!accept(")")) {
            for (;;) {
                Argument arg;
                // An omitted argument keeps a null node: "f(,x)" has two arguments, the first
                // empty.
                if (isOp(",") || isOp(")")) {
                    // omitted argument: nil
                } else if (isOp("@")) {
                    // The reference must start with a name and is parsed by parsePostfix, so
                    // "@a[1]" passes an element. The same assignability and trust rules as
                    // checkTarget apply.
                    const std::size_t at = next().pos;
                    if (peek().kind != Tok::Ident) fail("expected a name after \"@\"");
                    arg.node = parsePostfix();
                    if (!arg.node->assignable()) throw Fault{"\"@\" needs a variable", at};
                    if (trust_ == Trust::Stored && !dynamic_cast<const ParamNode*>(arg.node.get()))
                        throw Fault{"stored text may not pass " + arg.node->describe() + " by reference", at, true};
                    arg.byRef = true;
                } else {
                    arg.node = parseExpr();
                }
                args.push_back(std::move(arg));
                if (accept(")")) break;
                expect(",");
            }
        }
        // IIF and IF build a CondNode instead of a call. The condition is required, an omitted
        // second argument becomes a nil literal, and a missing or omitted third stays null:
        // IIF(x,,2) yields nil when x holds.
        if (name == "IIF" || name == "IF") {
            if (args.size() < 2 || args.size() > 3) throw Fault{name + "() takes 2 or 3 arguments", pos};
            for (const auto& a : args)
                if (a.byRef) throw Fault{name + "() takes no reference arguments", pos};
            auto take = [](Argument& a) -> NodePtr { return std::move(a.node); };
            NodePtr cond = take(args[0]);
            NodePtr yes = take(args[1]);
            NodePtr no = args.size() == 3 ? take(args[2]) : nullptr;
            if (!cond) throw Fault{name + "() needs a condition", pos};
            if (!yes) yes = std::make_unique<LiteralNode>(pos, Value());
            return std::make_unique<CondNode>(pos, std::move(cond), std::move(yes), std::move(no));
        }
        return std::make_unique<CallNode>(pos, name, std::move(args));
    }

    // "{" already current: a block {|a, b| ...} or an array {a, b}.
    NodePtr parseBrace() {
        const std::size_t pos = next().pos;
        // In arrays, empty slots are nil literals: "{1,,3}" has three elements, "{1,}" has two (1
        // and nil), and "{}" has none.
        if (!isOp("|")) {
            std::vector<NodePtr> items;
            if (!accept("}")) {
                for (;;) {
                    if (isOp(",") || isOp("}")) items.push_back(std::make_unique<LiteralNode>(peek().pos, Value()));
                    else items.push_back(parseExpr());
                    if (accept("}")) break;
                    expect(",");
                }
            }
            return std::make_unique<ArrayNode>(pos, std::move(items));
        }
        // Parameter names must be distinct names; "{||...}" has none.
        next();  // "|"
        std::vector<std::string> params;
        if (!accept("|")) {
            for (;;) {
                if (peek().kind != Tok::Ident) fail("expected a parameter name");
                std::string p = next().text;
                if (std::find(params.begin(), params.end(), p) != params.end())
                    fail("parameter \"" + p + "\" given twice");
                params.push_back(std::move(p));
                if (accept("|")) break;
                expect(",");
            }
        }
        const int count = static_cast<int>(params.size());
        // Pushed before the body and popped after it, so only the body sees these parameters;
        // after a Fault the Parser is discarded without popping.
        scopes_.push_back(std::move(params));
        std::vector<NodePtr> body;
        // An empty body, as in "{|x|}", is accepted.
        if (!isOp("}")) {
            do {
                body.push_back(parseExpr());
            } while (accept(","));
        }
        if (!isOp("}")) fail("expected \"}\" but found " + show(peek()));
        // One past the closing brace, so pos through end spans the block's text from "{" to "}".
        const std::size_t end = next().pos + 1;
        scopes_.pop_back();
        return std::make_unique<BlockNode>(pos, end, count, std::move(body));
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
    Trust trust_;
    int depth_ = 0;
    // One parameter list per enclosing block, with the innermost last.
    std::vector<std::vector<std::string>> scopes_;
    std::vector<std::string> fieldsRead_;
};

// Shows at most 200 characters and marks a cut with "...".
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 200;
    std::string s = "\"" + std::string(text.substr(0, kShown));
    if (text.size() > kShown) s += "...";
    return s + "\"";
}

}  // namespace

std::shared_ptr<const Program> parse(std::string_view text, Trust trust, Error& error) {
    std::vector<Token> toks;
    Fault fault;
    bool failed = false;
    // Lexer failures fill why and pos directly and keep notPermitted false, so they report as
    // syntax errors.
    if (!tokenize(text, toks, fault.why, fault.pos)) {
        failed = true;
    } else {
        try {
            Parser parser(std::move(toks), trust);
            auto prog = std::make_shared<Program>();
            prog->source = std::string(text);
            prog->trust = trust;
            prog->root = parser.parseAll();
            prog->fieldsRead = parser.takeFieldsRead();
            return prog;
        } catch (const Fault& f) {
            fault = f;
            failed = true;
        }
    }
    if (!failed) return nullptr;
    // Reset so that nothing from an earlier use of `error` survives.
    error = Error{};
    error.subSystem = "BASE";
    error.genCode = exprcode::SyntaxGen;
    if (fault.notPermitted) {
        error.subCode = exprcode::NotPermitted;
        error.description = "Not permitted in stored text: " + fault.why + " in " + quoted(text);
    } else {
        error.subCode = exprcode::Syntax;
        error.description =
            "Syntax error: " + fault.why + " at column " + std::to_string(fault.pos + 1) + " of " + quoted(text);
    }
    // The first 200 characters of the text, unquoted and without the "..." mark.
    error.operation = std::string(text.substr(0, 200));
    return nullptr;
}

}  // namespace rt::expr
