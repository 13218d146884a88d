#pragma once
// Turns expression text into a compiled tree.  Internal; see runtime/expr.h.
#include <memory>
#include <string_view>

#include "runtime/error.h"
#include "runtime/expr_node.h"

namespace rt::expr {

// The compiled text, or null with `error` filled (syntax error naming the
// text, or the refusal of an assignment that stored text may not make).
std::shared_ptr<const Program> parse(std::string_view text, Trust trust, Error& error);

}  // namespace rt::expr
