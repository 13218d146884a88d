// Evaluation of compiled expressions, and the public entry points of
// runtime/expr.h.
#include <pthread.h>

#include <cstdint>
#include <functional>

#include "runtime/expr.h"
#include "runtime/expr_nodes.h"
#include "runtime/expr_parser.h"
#include "runtime/field_binding.h"
#include "runtime/names.h"
#include "runtime/stack_room.h"

namespace rt::expr {
namespace {

// Blocks that call themselves without end must end in a run-time error,
// not in a stack overflow: calls are refused past a fixed nesting and also
// when the thread's stack runs low (a deep expression per call uses more).
constexpr int kMaxCallDepth = 400;
// Calls are also refused when rt::stackRoom() reports 1 MiB or less, since a deep expression can
// use more stack per call than the depth count suggests.
constexpr std::size_t kMinStackRoom = 1024 * 1024;
// One counter shared by every text block, expression block and routine call in this file.
int callDepth = 0;

// The constructor counts the call even when it refuses it, so the destructor's decrement always
// balances. For example, the 401st nested call gets ok false, and the count drops back as each
// level returns.
struct CallDepth {
    bool ok;
    CallDepth() : ok(++callDepth <= kMaxCallDepth && rt::stackRoom() > kMinStackRoom) {}
    ~CallDepth() { --callDepth; }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
};

// The handler's answer (Retry or Default) is ignored and nil returned, so each caller just returns
// nil as the expression's value; inside protect() the raise unwinds instead of returning.
Value raiseError(int genCode, int subCode, std::string description, std::string operation,
                 std::vector<Value> args = {}) {
    Error e;
    e.subSystem = "BASE";
    e.genCode = genCode;
    e.subCode = subCode;
    e.description = std::move(description);
    e.operation = std::move(operation);
    e.args = std::move(args);
    raise(std::move(e));
    return {};
}

Value tooDeep(const std::string& what) {
    return raiseError(exprcode::SyntaxGen, exprcode::TooDeep, "Expression calls nested too deeply", what);
}

// A code block made from text: runs its body in a fresh frame whose parent
// is the frame the block was created in.
class TextBlock final : public Block {
public:
    TextBlock(std::shared_ptr<const Program> prog, const BlockNode* node, std::shared_ptr<Frame> outer)
        : prog_(std::move(prog)), node_(node), outer_(std::move(outer)) {}

    // The depth check comes before the frame is built. Parameters are sized from the block, not
    // the call: {|a, b|} called with three values drops the third, and called with one leaves b
    // nil.
    Value eval(std::span<const Value> args) const override {
        CallDepth depth;
        if (!depth.ok) return tooDeep(text());
        auto frame = std::make_shared<Frame>();
        // Linking to the creating frame lets ParamNode reach parameters of enclosing blocks by
        // walking up parents.
        frame->parent = outer_;
        frame->vars.resize(static_cast<std::size_t>(node_->params()));
        for (std::size_t i = 0; i < frame->vars.size() && i < args.size(); ++i) frame->vars[i] = args[i];
        // The trust comes from the program the block was compiled from, so a block made of stored
        // text stays restricted whoever calls it.
        Ctx ctx{prog_, std::move(frame), prog_->trust};
        return node_->run(ctx);
    }
    // The block's own slice of the source, from its start to its end position.
    std::string text() const override { return prog_->source.substr(node_->pos(), node_->end() - node_->pos()); }

private:
    std::shared_ptr<const Program> prog_;
    const BlockNode* node_;
    std::shared_ptr<Frame> outer_;
};

// The whole compiled text as a block (its arguments are not used).
class ExpressionBlock final : public Block {
public:
    explicit ExpressionBlock(std::shared_ptr<const Program> prog) : prog_(std::move(prog)) {}
    Value eval(std::span<const Value>) const override {
        CallDepth depth;
        if (!depth.ok) return tooDeep(prog_->source);
        // The top level has no parameters, so it runs with a null frame; a ParamNode there finds
        // no slot and reads nil.
        Ctx ctx{prog_, nullptr, prog_->trust};
        return prog_->root->eval(ctx);
    }
    std::string text() const override { return prog_->source; }

private:
    std::shared_ptr<const Program> prog_;
};

// Restores the current work area when alias->(expr) is done, also when an
// error unwinds through it.
class AreaRestore {
public:
    explicit AreaRestore(int previous) : previous_(previous) {}
    // Runs on normal return and when an error raised inside protect() unwinds past it, so the
    // previous area is always reselected.
    ~AreaRestore() { fieldBinder().selectArea(previous_); }
    AreaRestore(const AreaRestore&) = delete;
    AreaRestore& operator=(const AreaRestore&) = delete;

private:
    int previous_;
};

}  // namespace

// Nodes that are not assignable ignore the value silently.
void Node::assign(Ctx&, Value) const {}

// --- Parameters ----------------------------------------------------------------

Value* ParamNode::slot(Ctx& ctx) const {
    // Walks up_ parents; a chain that is too short or an index past the frame's variables gives
    // nullptr, which eval reads as nil and assign ignores.
    Frame* f = ctx.frame.get();
    for (int i = 0; i < up_ && f; ++i) f = f->parent.get();
    if (!f || index_ >= static_cast<int>(f->vars.size())) return nullptr;
    return &f->vars[static_cast<std::size_t>(index_)];
}

Value ParamNode::eval(Ctx& ctx) const {
    const Value* v = slot(ctx);
    return v ? *v : Value();
}

void ParamNode::assign(Ctx& ctx, Value value) const {
    if (Value* v = slot(ctx)) *v = std::move(value);
}

// --- Names and fields ------------------------------------------------------------

Value NameNode::eval(Ctx&) const {
    FieldBinder& binder = fieldBinder();
    // Unless the name is explicitly a named value, a field is tried first; an empty alias_ is
    // passed as it stands to the binder.
    if (kind_ != NameKind::Named) {
        if (auto v = binder.getField(alias_, name_)) return std::move(*v);
        // FIELD->x and alias->x never fall back to named values: an unknown alias raises NoAlias,
        // anything else NoVar.
        if (kind_ == NameKind::Field) {
            if (!alias_.empty() && !binder.hasAlias(alias_))
                return raiseError(gencode::NoAlias, exprcode::NoAlias, "Alias does not exist", alias_);
            return raiseError(gencode::NoVar, exprcode::NoVar, "Variable does not exist", describe());
        }
    }
    if (auto v = lookupName(name_)) return *v;
    return raiseError(gencode::NoVar, exprcode::NoVar, "Variable does not exist", name_);
}

void NameNode::assign(Ctx&, Value value) const {
    FieldBinder& binder = fieldBinder();
    if (kind_ != NameKind::Named) {
        if (binder.putField(alias_, name_, value)) return;
        if (kind_ == NameKind::Field) {
            if (!alias_.empty() && !binder.hasAlias(alias_))
                raiseError(gencode::NoAlias, exprcode::NoAlias, "Alias does not exist", alias_);
            else raiseError(gencode::NoVar, exprcode::NoVar, "Variable does not exist", describe());
            return;
        }
    }
    // A bare name that is not a field of the area becomes a named value, so assigning to an
    // unknown bare name does not raise.
    setName(name_, std::move(value));
}

Value AliasExprNode::eval(Ctx& ctx) const {
    FieldBinder& binder = fieldBinder();
    const int area = binder.areaOf(alias_);
    // areaOf() answering zero or less means the alias is not in use; the work area is not changed
    // in that case.
    if (area <= 0) return raiseError(gencode::NoAlias, exprcode::NoAlias, "Alias does not exist", alias_);
    const int previous = binder.currentArea();
    binder.selectArea(area);
    // Built only after the switch, and it holds the area that was current before, so the body's
    // result and errors leave selection as it was.
    AreaRestore restore(previous);
    return body_->eval(ctx);
}

// --- Arrays ----------------------------------------------------------------------------

namespace {

// The element an index designates: nullptr after raising the bound error.
Value* element(const Value& base, const Value& index, int subCode, const std::string& what) {
    // Indexes are 1-based: for a 3-element array, index 3 reads items[2], while 0 or 4 raise the
    // bound error. A base that is not an array raises with the Arg generic code but the same
    // sub-code.
    if (base.isArray() && index.isNumber()) {
        const std::int64_t i = index.toInt();
        auto& items = *base.arr();
        if (i >= 1 && static_cast<std::size_t>(i) <= items.size()) return &items[static_cast<std::size_t>(i - 1)];
    }
    raiseError(base.isArray() ? gencode::Bound : gencode::Arg, subCode, "Bound error", what, {base, index});
    return nullptr;
}

}  // namespace

Value IndexNode::eval(Ctx& ctx) const {
    const Value base = base_->eval(ctx);
    const Value index = index_->eval(ctx);
    if (base.isHash()) {
        // Reading a missing hash key raises a bound error, while assigning to one (below) creates
        // it.
        if (base.hsh()->has(index)) return base.hsh()->get(index);
        return raiseError(gencode::Bound, exprcode::BoundRead, "Bound error", "array access", {base, index});
    }
    if (Value* v = element(base, index, exprcode::BoundRead, "array access")) return *v;
    return {};
}

void IndexNode::assign(Ctx& ctx, Value value) const {
    const Value base = base_->eval(ctx);
    const Value index = index_->eval(ctx);
    if (base.isHash()) {
        base.hsh()->set(index, std::move(value));
        return;
    }
    if (Value* v = element(base, index, exprcode::BoundWrite, "array assign")) *v = std::move(value);
}

Value ArrayNode::eval(Ctx& ctx) const {
    Array items;
    items.reserve(items_.size());
    for (const auto& n : items_) items.push_back(n->eval(ctx));
    return Value::array(std::move(items));
}

// --- Calls -----------------------------------------------------------------------------

Value CallNode::eval(Ctx& ctx) const {
    // The lookup result is kept after the first success; a failed lookup is repeated on the next
    // evaluation.
    if (!routine_) routine_ = findRoutine(name_);
    if (!routine_) return raiseError(gencode::NoFunc, exprcode::NoFunc, "Undefined function: " + name_, name_);
    // Trust is checked before any argument is evaluated, so a refused call runs none of its
    // argument expressions.
    if (ctx.trust == Trust::Stored && !routine_->safe)
        return raiseError(gencode::NoFunc, exprcode::NotPermitted, "Routine not permitted in stored text: " + name_,
                          name_);
    std::vector<Value> args;
    args.reserve(args_.size());
    // An omitted argument, which has no node, is passed as nil.
    for (const auto& a : args_) args.push_back(a.node ? a.node->eval(ctx) : Value());
    // The depth is counted only around the routine itself, after the arguments have been
    // evaluated.
    CallDepth depth;
    if (!depth.ok) return tooDeep(name_);
    Value result = routine_->fn(std::span<Value>(args));
    // By-reference arguments are written back after the call through each node's assign, so a
    // routine that changes args[i] changes the variable passed with @.
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (args_[i].byRef) args_[i].node->assign(ctx, std::move(args[i]));
    return result;
}

Value CondNode::eval(Ctx& ctx) const {
    const Value c = cond_->eval(ctx);
    // A condition that is not logical raises argument error 1066 and gives nil; only the branch
    // taken is evaluated, and a missing else branch gives nil.
    if (!c.isLogical()) {
        raiseError(gencode::Arg, 1066, "Argument error", "conditional", {c});
        return {};
    }
    if (c.logical()) return yes_->eval(ctx);
    return no_ ? no_->eval(ctx) : Value();
}

Value LogicNode::eval(Ctx& ctx) const {
    const std::string_view op = isAnd_ ? ".AND." : ".OR.";
    const Value a = a_->eval(ctx);
    const bool left = logicalOperand(a, op, Value());
    // A non-logical operand is handed to logicalOperand() and then ends the expression with nil.
    if (!a.isLogical()) return {};
    // Short circuit: .F. .AND. x and .T. .OR. x never evaluate x.
    if (isAnd_ ? !left : left) return Value(left);
    const Value b = b_->eval(ctx);
    const bool right = logicalOperand(b, op, a);
    if (!b.isLogical()) return {};
    return Value(right);
}

Value BinaryNode::eval(Ctx& ctx) const {
    const Value a = a_->eval(ctx);
    const Value b = b_->eval(ctx);
    return binary(op_, a, b);
}

Value AssignNode::eval(Ctx& ctx) const {
    Value v = value_->eval(ctx);
    // The right side is evaluated before the target is read: with x holding 3, "x += 2" assigns
    // and returns binary(op_, 3, 2).
    if (compound_) v = binary(op_, target_->eval(ctx), v);
    target_->assign(ctx, v);
    return v;
}

Value IncDecNode::eval(Ctx& ctx) const {
    const Value old = target_->eval(ctx);
    const Value now = binary(delta_ > 0 ? BinOp::Add : BinOp::Sub, old, Value(1));
    target_->assign(ctx, now);
    // With x holding 5, ++x answers 6 and x++ answers 5; both leave 6 in x.
    return prefix_ ? now : old;
}

Value ListNode::eval(Ctx& ctx) const {
    Value last;
    // Each item is evaluated in order for its effects; an empty list gives nil.
    for (const auto& n : items_) last = n->eval(ctx);
    return last;
}

Value BlockNode::eval(Ctx& ctx) const {
    // The block captures the current frame, so its parameters can later read the enclosing block's
    // variables.
    return Value(BlockRef(std::make_shared<TextBlock>(ctx.program, this, ctx.frame)));
}

Value BlockNode::run(Ctx& ctx) const {
    Value last;
    for (const auto& n : body_) last = n->eval(ctx);
    return last;
}

}  // namespace rt::expr

namespace rt {

CompiledExpression compileExpression(std::string_view text, Trust trust) {
    CompiledExpression out;
    // When parsing fails, out.block stays null and the error is the one parse() filled in.
    auto prog = expr::parse(text, trust, out.error);
    if (prog) out.block = std::make_shared<expr::ExpressionBlock>(std::move(prog));
    return out;
}

Value evalExpression(std::string_view text, Trust trust) {
    CompiledExpression c = compileExpression(text, trust);
    if (!c.ok()) {
        // The handler's answer is ignored; a malformed text always ends in nil.
        raise(c.error);
        return {};
    }
    return c.block->eval({});
}

std::optional<std::vector<std::string>> expressionFieldNames(std::string_view text) {
    Error error;
    // Parsed as stored text; the syntax error itself is discarded, and only success matters.
    const auto prog = expr::parse(text, Trust::Stored, error);
    if (!prog) return std::nullopt;
    return prog->fieldsRead;
}

// Compiled and run as stored text: a call of a routine that is not safe is
// refused before it runs and shows as "UI".
std::string expressionType(std::string_view text) {
    CompiledExpression c = compileExpression(text, Trust::Stored);
    // A refusal found while compiling also shows as "UI"; any other compile failure shows as "UE".
    if (!c.ok()) return c.error.subCode == exprcode::NotPermitted ? "UI" : "UE";
    Value result;
    // protect() turns a run-time error into a value, so evaluating the text cannot end the program
    // here.
    const auto err = protect([&] { result = c.block->eval({}); });
    if (err) {
        if (err->subCode == exprcode::NotPermitted) return "UI";
        return "U";
    }
    return std::string(1, result.typeLetter());
}

}  // namespace rt
