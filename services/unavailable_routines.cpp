/*
 * Registers each given name as a routine that, when called, raises a NoFunc error from subsystem
 * "RVZ", naming itself as the operation and in the description.
 */
#include "services/unavailable_routines.h"

#include <span>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/registry.h"

namespace rvz {
namespace {

constexpr std::string_view kNaoDisponivel = ": rotina nao disponivel neste programa";

}  // namespace

void registerUnavailableRoutines(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        // The name pointer is captured by value, so each name string must outlive the registry.
        rt::registerRoutine(n, [n](std::span<rt::Value>) -> rt::Value {
            rt::Error e;
            e.genCode = rt::gencode::NoFunc;
            e.subSystem = "RVZ";
            e.operation = n;
            e.description = std::string(n) + std::string(kNaoDisponivel);
            rt::raise(std::move(e));
            return {};
        });
    }
}

}  // namespace rvz
