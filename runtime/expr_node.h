#pragma once
// The compiled form of an expression: a tree of nodes, each evaluating
// itself.  Internal to the expression compiler; see runtime/expr.h.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/registry.h"
#include "runtime/value.h"

namespace rt::expr {

// Parameters of one running code block; `parent` is the frame of the block
// whose evaluation created this block value, so inner blocks see (and can
// assign) the parameters of the blocks around them even after those ended.
struct Frame {
    std::vector<Value> vars;
    std::shared_ptr<Frame> parent;
};

struct Program;

// What a node needs while it evaluates.
struct Ctx {
    std::shared_ptr<const Program> program;
    std::shared_ptr<Frame> frame;  // null at the top level of the text
    Trust trust = Trust::Program;
};

class Node {
public:
    explicit Node(std::size_t pos, int height = 1) : pos_(pos), height_(height) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual Value eval(Ctx& ctx) const = 0;
    // Nodes that can stand left of ":=" (names, fields, parameters, array
    // elements) override these two.
    virtual bool assignable() const { return false; }
    virtual void assign(Ctx& ctx, Value value) const;
    // What a run-time error names when this node is the target of an
    // operation ("X", "ALIAS->X", "A[...]").
    virtual std::string describe() const { return {}; }
    // True for nodes that assign to a named value or a field: text from
    // files may not do that.
    virtual bool writesProgramState() const { return false; }

    std::size_t pos() const { return pos_; }
    // Levels of nodes below and including this one; the parser bounds it so
    // that evaluating (and freeing) a tree never exhausts the stack.
    int height() const { return height_; }

    // One more than the highest of the given children (null ones skipped).
    static int above(std::initializer_list<const Node*> children) {
        int h = 0;
        for (const Node* c : children)
            if (c && c->height_ > h) h = c->height_;
        return h + 1;
    }
    template <typename List>
    static int aboveAll(const List& children) {
        int h = 0;
        for (const auto& c : children)
            if (c && c->height_ > h) h = c->height_;
        return h + 1;
    }

private:
    std::size_t pos_;
    int height_;
};
using NodePtr = std::unique_ptr<Node>;

// One compiled text; shared by every block value created from it.
struct Program {
    std::string source;
    Trust trust = Trust::Program;
    NodePtr root;
    // The names the text reads from the current work area (bare names that
    // are no block parameter, and FIELD->x), upper case, each once, in the
    // order of their first appearance.
    std::vector<std::string> fieldsRead;
};

}  // namespace rt::expr
