#pragma once
// The operators of the expression language on run-time values.  Wrong
// operand kinds raise the argument error that names the operator and
// answer nil.
#include <string_view>

#include "runtime/value.h"

namespace rt::expr {

enum class BinOp { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, In };

// The operator's spelling, as error reports name it.
std::string_view opName(BinOp op);

Value binary(BinOp op, const Value& a, const Value& b);
Value negate(const Value& a);
// .NOT. on a logical; anything else raises the argument error of ".NOT.".
Value logicalNot(const Value& a);
// Reads an operand of .AND. / .OR.; raises their argument error on a
// non-logical and answers false then.
bool logicalOperand(const Value& v, std::string_view op, const Value& other);

}  // namespace rt::expr
