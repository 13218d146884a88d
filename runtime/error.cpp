#include "runtime/error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace rt {
namespace {

// Thrown by a protected block's private handler (or by breakOut) and caught
// only by the protect() call that owns the token: it never escapes to code
// that did not ask for it.
struct ProtectSignal {
    std::uint64_t token;
    bool isBreak;
};

struct ErrorState {
    ErrorHandler handler;
    std::vector<std::uint64_t> blocks;  // tokens of the running protected blocks
    std::uint64_t nextToken = 0;
    Value breakValue;
    std::vector<Frame> frames;
    std::vector<std::function<void()>> quitHooks;
    int exitStatus = 0;
};

ErrorState& state() {
    static ErrorState s;
    return s;
}

void printToStderr(const Error& e) {
    std::string text = errorText(e);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!e.procName.empty())
        std::fprintf(stderr, "Error at ...: %s(%d) in Module: %s\n", e.procName.c_str(), e.procLine,
                     e.moduleName.c_str());
    for (const Frame& f : callStack())
        std::fprintf(stderr, "Called from :%s(%d) in Module:%s\n", f.name, f.line, f.file);
    std::fflush(stderr);
}

}  // namespace

ErrorHandler setErrorHandler(ErrorHandler handler) { return std::exchange(state().handler, std::move(handler)); }

const ErrorHandler& errorHandler() { return state().handler; }

std::string errorText(const Error& e) {
    std::string text = e.severity > 1 ? "Error " : "Warning ";
    text += e.subSystem.empty() ? "???" : e.subSystem;
    text += "/" + std::to_string(e.subCode);
    if (!e.description.empty()) text += "  " + e.description;
    if (!e.fileName.empty()) text += ": " + e.fileName;
    else if (!e.operation.empty()) text += ": " + e.operation;
    return text;
}

ErrorAction raise(Error error) {
    ErrorState& s = state();
    if (error.procName.empty() && !s.frames.empty()) {
        const Frame& top = s.frames.back();
        error.procName = top.name ? top.name : "";
        error.procLine = top.line;
        if (error.moduleName.empty()) error.moduleName = top.file ? top.file : "";
    }
    if (!s.handler) {
        printToStderr(error);
        quit(1);
    }
    // Call a copy: the handler may replace itself while it runs.
    ErrorHandler handler = s.handler;
    ErrorAction action = handler(error);
    if (action == ErrorAction::Quit) {
        // A handler that answers Quit asks for the end; do not go on as if
        // the operation had succeeded.
        printToStderr(error);
        quit(1);
    }
    return action;
}

ErrorAction raiseArgError(int subCode, std::string operation, std::vector<Value> args) {
    Error e;
    e.genCode = gencode::Arg;
    e.subCode = subCode;
    e.subSystem = "BASE";
    e.description = "Argument error";
    e.operation = std::move(operation);
    e.args = std::move(args);
    return raise(std::move(e));
}

std::optional<Error> protect(const std::function<void()>& body) {
    ErrorState& s = state();
    const std::uint64_t token = ++s.nextToken;
    std::optional<Error> caught;
    ErrorHandler previous = setErrorHandler([&caught, token](Error& e) -> ErrorAction {
        caught = e;
        throw ProtectSignal{token, false};
    });
    s.blocks.push_back(token);
    auto leave = [&] {
        s.blocks.pop_back();
        setErrorHandler(std::move(previous));
    };
    try {
        body();
    } catch (const ProtectSignal& signal) {
        if (signal.token != token) {
            leave();
            throw;
        }
        if (signal.isBreak) {
            Error e;
            e.genCode = 0;
            e.subSystem = "BREAK";
            e.cargo = s.breakValue;
            caught = std::move(e);
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return caught;
}

bool insideProtect() { return !state().blocks.empty(); }

void breakOut(Value value) {
    ErrorState& s = state();
    if (s.blocks.empty()) return;
    s.breakValue = std::move(value);
    throw ProtectSignal{s.blocks.back(), true};
}

Value lastBreakValue() { return state().breakValue; }

// --- Call stack -------------------------------------------------------------

FrameGuard::FrameGuard(const char* name, const char* file, int line) {
    state().frames.push_back(Frame{name, file, line});
}

FrameGuard::~FrameGuard() {
    auto& frames = state().frames;
    if (!frames.empty()) frames.pop_back();
}

void markLine(int line) {
    auto& frames = state().frames;
    if (!frames.empty()) frames.back().line = line;
}

std::vector<Frame> callStack() {
    const auto& frames = state().frames;
    return std::vector<Frame>(frames.rbegin(), frames.rend());
}

std::string procName(int level) {
    const auto& frames = state().frames;
    if (level < 0 || static_cast<std::size_t>(level) >= frames.size()) return "";
    const Frame& f = frames[frames.size() - 1 - static_cast<std::size_t>(level)];
    return f.name ? f.name : "";
}

int procLine(int level) {
    const auto& frames = state().frames;
    if (level < 0 || static_cast<std::size_t>(level) >= frames.size()) return 0;
    return frames[frames.size() - 1 - static_cast<std::size_t>(level)].line;
}

// --- Orderly quit -------------------------------------------------------------

void addQuitHook(std::function<void()> hook) {
    if (hook) state().quitHooks.push_back(std::move(hook));
}

void runQuitHooks() {
    auto& hooks = state().quitHooks;
    // Each hook leaves the list before it runs, so a hook that calls quit()
    // again only runs the ones still waiting and never itself twice.
    while (!hooks.empty()) {
        std::function<void()> hook = std::move(hooks.back());
        hooks.pop_back();
        try {
            hook();
        } catch (...) {
            // A failing hook must not keep the terminal or the files of the
            // hooks after it from being restored.
        }
    }
}

int graverExitStatus(int a, int b) {
    // Success, then a partial result, then the failures in their order.
    auto rank = [](int status) -> long long {
        if (status == 0) return 0;
        if (status == kExitPartial) return 1;
        return 2LL + static_cast<unsigned>(status);
    };
    return rank(a) >= rank(b) ? a : b;
}

int finalExitStatus(int requested) { return graverExitStatus(requested, state().exitStatus); }

void quit(int exitStatus) {
    runQuitHooks();
    std::fflush(nullptr);
    std::exit(finalExitStatus(exitStatus));
}

void setExitStatus(int status) { state().exitStatus = graverExitStatus(state().exitStatus, status); }

int exitStatus() { return state().exitStatus; }

}  // namespace rt
