/*
 * Keeps the process-wide FieldBinder in a function-local static; setFieldBinder swaps it,
 * installing a fresh default for null, and returns the previous binder.
 */
#include "runtime/field_binding.h"

namespace rt {
namespace {

std::shared_ptr<FieldBinder>& current() {
    static std::shared_ptr<FieldBinder> binder = std::make_shared<FieldBinder>();
    return binder;
}

}  // namespace

FieldBinder& fieldBinder() { return *current(); }

std::shared_ptr<FieldBinder> setFieldBinder(std::shared_ptr<FieldBinder> binder) {
    auto previous = current();
    current() = binder ? std::move(binder) : std::make_shared<FieldBinder>();
    return previous;
}

}  // namespace rt
