#pragma once
// The node kinds of a compiled expression.  Internal; built by the parser
// (expr_parser.cpp), evaluated in expr_eval.cpp.
#include <string>
#include <vector>

#include "runtime/expr_node.h"
#include "runtime/expr_ops.h"
#include "runtime/registry.h"

namespace rt::expr {

class LiteralNode final : public Node {
public:
    LiteralNode(std::size_t pos, Value v) : Node(pos), v_(std::move(v)) {}
    Value eval(Ctx&) const override { return v_; }

private:
    Value v_;
};

// A parameter of an enclosing block: `up` frames out, slot `index`.
class ParamNode final : public Node {
public:
    ParamNode(std::size_t pos, std::string name, int up, int index)
        : Node(pos), name_(std::move(name)), up_(up), index_(index) {}
    Value eval(Ctx& ctx) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& ctx, Value value) const override;
    std::string describe() const override { return name_; }

private:
    Value* slot(Ctx& ctx) const;
    std::string name_;
    int up_;
    int index_;
};

enum class NameKind {
    FieldOrName,  // bare name: a field of the current area, else a named value
    Field,        // FIELD->x or alias->x
    Named,        // M->x / MEMVAR->x
};

class NameNode final : public Node {
public:
    NameNode(std::size_t pos, NameKind kind, std::string alias, std::string name)
        : Node(pos), kind_(kind), alias_(std::move(alias)), name_(std::move(name)) {}
    Value eval(Ctx& ctx) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& ctx, Value value) const override;
    std::string describe() const override { return alias_.empty() ? name_ : alias_ + "->" + name_; }
    bool writesProgramState() const override { return true; }

private:
    NameKind kind_;
    std::string alias_;  // empty: the current work area
    std::string name_;
};

// alias->(expr): the expression with that alias's work area selected.
class AliasExprNode final : public Node {
public:
    AliasExprNode(std::size_t pos, std::string alias, NodePtr body)
        : Node(pos, above({body.get()})), alias_(std::move(alias)), body_(std::move(body)) {}
    Value eval(Ctx& ctx) const override;

private:
    std::string alias_;
    NodePtr body_;
};

class IndexNode final : public Node {
public:
    IndexNode(std::size_t pos, NodePtr base, NodePtr index)
        : Node(pos, above({base.get(), index.get()})), base_(std::move(base)), index_(std::move(index)) {}
    Value eval(Ctx& ctx) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& ctx, Value value) const override;
    std::string describe() const override { return base_->describe() + "[...]"; }

private:
    NodePtr base_;
    NodePtr index_;
};

struct Argument {
    NodePtr node;  // null: an omitted argument (nil)
    bool byRef = false;
};

class CallNode final : public Node {
    static int heightOf(const std::vector<Argument>& args) {
        int h = 0;
        for (const auto& a : args)
            if (a.node && a.node->height() > h) h = a.node->height();
        return h + 1;
    }

public:
    CallNode(std::size_t pos, std::string name, std::vector<Argument> args)
        : Node(pos, heightOf(args)), name_(std::move(name)), args_(std::move(args)) {}
    Value eval(Ctx& ctx) const override;
    std::string describe() const override { return name_ + "()"; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::vector<Argument> args_;
    mutable const RoutineInfo* routine_ = nullptr;  // found on first call
};

// IIF/IF: only the branch taken is evaluated.
class CondNode final : public Node {
public:
    CondNode(std::size_t pos, NodePtr cond, NodePtr yes, NodePtr no)
        : Node(pos, above({cond.get(), yes.get(), no.get()})),
          cond_(std::move(cond)),
          yes_(std::move(yes)),
          no_(std::move(no)) {}
    Value eval(Ctx& ctx) const override;

private:
    NodePtr cond_, yes_, no_;  // no_ may be null (nil)
};

// .AND. / .OR. with early stop.
class LogicNode final : public Node {
public:
    LogicNode(std::size_t pos, bool isAnd, NodePtr a, NodePtr b)
        : Node(pos, above({a.get(), b.get()})), isAnd_(isAnd), a_(std::move(a)), b_(std::move(b)) {}
    Value eval(Ctx& ctx) const override;

private:
    bool isAnd_;
    NodePtr a_, b_;
};

class NotNode final : public Node {
public:
    NotNode(std::size_t pos, NodePtr a) : Node(pos, above({a.get()})), a_(std::move(a)) {}
    Value eval(Ctx& ctx) const override { return logicalNot(a_->eval(ctx)); }

private:
    NodePtr a_;
};

class NegNode final : public Node {
public:
    NegNode(std::size_t pos, NodePtr a) : Node(pos, above({a.get()})), a_(std::move(a)) {}
    Value eval(Ctx& ctx) const override { return negate(a_->eval(ctx)); }

private:
    NodePtr a_;
};

class BinaryNode final : public Node {
public:
    BinaryNode(std::size_t pos, BinOp op, NodePtr a, NodePtr b)
        : Node(pos, above({a.get(), b.get()})), op_(op), a_(std::move(a)), b_(std::move(b)) {}
    Value eval(Ctx& ctx) const override;

private:
    BinOp op_;
    NodePtr a_, b_;
};

// x := v, and x += v (op set) and friends.
class AssignNode final : public Node {
public:
    AssignNode(std::size_t pos, NodePtr target, bool compound, BinOp op, NodePtr value)
        : Node(pos, above({target.get(), value.get()})),
          target_(std::move(target)),
          compound_(compound),
          op_(op),
          value_(std::move(value)) {}
    Value eval(Ctx& ctx) const override;

private:
    NodePtr target_;
    bool compound_;
    BinOp op_;
    NodePtr value_;
};

// ++x, x++, --x, x--.
class IncDecNode final : public Node {
public:
    IncDecNode(std::size_t pos, NodePtr target, bool prefix, int delta)
        : Node(pos, above({target.get()})), target_(std::move(target)), prefix_(prefix), delta_(delta) {}
    Value eval(Ctx& ctx) const override;

private:
    NodePtr target_;
    bool prefix_;
    int delta_;
};

// (a, b, c): every item in turn, the last one's value.
class ListNode final : public Node {
public:
    ListNode(std::size_t pos, std::vector<NodePtr> items) : Node(pos, aboveAll(items)), items_(std::move(items)) {}
    Value eval(Ctx& ctx) const override;

private:
    std::vector<NodePtr> items_;
};

// {a, b}: a new array on every evaluation.
class ArrayNode final : public Node {
public:
    ArrayNode(std::size_t pos, std::vector<NodePtr> items) : Node(pos, aboveAll(items)), items_(std::move(items)) {}
    Value eval(Ctx& ctx) const override;

private:
    std::vector<NodePtr> items_;
};

// {|a, b| e1, e2}: evaluates to a block value bound to the current frame.
class BlockNode final : public Node {
public:
    BlockNode(std::size_t pos, std::size_t end, int params, std::vector<NodePtr> body)
        : Node(pos, aboveAll(body)), end_(end), params_(params), body_(std::move(body)) {}
    Value eval(Ctx& ctx) const override;
    // Runs the body with the given frame.
    Value run(Ctx& ctx) const;
    int params() const { return params_; }
    std::size_t end() const { return end_; }

private:
    std::size_t end_;  // one past the closing "}" in the source
    int params_;
    std::vector<NodePtr> body_;
};

}  // namespace rt::expr
