#pragma once
// Run-time errors.
//
// A run-time error is an Error object handed to the process-wide error
// handler (installed once at start by the error subsystem).  The handler
// decides: it returns Retry or Default to the raising code, or ends the
// program through rt::quit().  Errors are not C++ exceptions: raise()
// returns to its caller like any function.  The one exception is a
// protected block (protect()), which installs a private handler for the
// code it runs; an error raised inside unwinds to the edge of that block
// and is handed back as a value.  No exception crosses any other function.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/value.h"

namespace rt {

// Generic codes the program tests for (the run-time's classic numbering).
namespace gencode {
constexpr int Arg = 1;      // argument error
constexpr int Bound = 2;    // array bound
constexpr int NoVar = 14;   // undefined variable
constexpr int NoFunc = 15;  // undefined function
constexpr int ZeroDiv = 5;  // division by zero
constexpr int Open = 21;    // open failed
constexpr int Create = 20;  // create failed
constexpr int Read = 23;
constexpr int Write = 24;
constexpr int Unsupported = 30;  // a file or operation of a kind not handled
constexpr int Corruption = 32;
constexpr int DataType = 33;
constexpr int DataWidth = 34;
constexpr int NoTable = 35;  // work area not in use
constexpr int NoAlias = 36;  // alias does not exist
constexpr int Shared = 37;   // operation needs exclusive use
constexpr int ReadOnly = 39;
constexpr int AppendLock = 40;
constexpr int Lock = 41;
constexpr int DriverError = 99;  // the SQL driver's generic code
}  // namespace gencode

struct Error {
    int genCode = 0;                 // GENCODE
    int subCode = 0;                 // SUBCODE
    int osCode = 0;                  // OSCODE
    int severity = 2;                // 0 whocares, 1 warning, 2 error, 3 catastrophic
    std::string subSystem = "BASE";  // SUBSYSTEM
    std::string description;         // DESCRIPTION
    std::string operation;           // OPERATION
    std::string fileName;            // FILENAME
    std::vector<Value> args;         // ARGS (empty = no argument list)
    bool canRetry = false;           // CANRETRY
    bool canDefault = false;         // CANDEFAULT
    int tries = 0;                   // TRIES: how many times the operation was retried
    Value cargo;                     // free slot for the raiser
    // Where the error arose (filled by raise() from the call stack when empty).
    std::string procName;    // PROCNAME
    int procLine = 0;        // PROCLINE
    std::string moduleName;  // MODULENAME
};

// What the handler answers.
enum class ErrorAction {
    Quit,     // only seen by protect(): the handler did not return
    Retry,    // try the failed operation again
    Default,  // let the operation take its default result
};

// The handler receives the error and returns Retry or Default, or ends the
// process (rt::quit) itself.  With no handler installed, raise() writes the
// error to stderr and quits with status 1.
using ErrorHandler = std::function<ErrorAction(Error&)>;

// Installs the process-wide handler; returns the previous one.
ErrorHandler setErrorHandler(ErrorHandler handler);
const ErrorHandler& errorHandler();

// Raises a run-time error: fills the place from the call stack and calls the
// current handler.  Returns its answer (Retry/Default) when it returns.
ErrorAction raise(Error error);

// Convenience: an argument error (gencode::Arg) with sub-code and operation.
ErrorAction raiseArgError(int subCode, std::string operation, std::vector<Value> args = {});

// Runs `body` with a private handler: an error raised inside unwinds to here
// and is returned; nullopt when the body finished normally.  The handler
// that was installed before is back in place when protect() returns.
// Nested protected blocks catch innermost first.  A block left through
// breakOut() answers an Error with genCode 0, subSystem "BREAK" and the
// break value in `cargo` (also readable through lastBreakValue()).
std::optional<Error> protect(const std::function<void()>& body);
// True while at least one protected block is running.
bool insideProtect();

// Leaves the innermost protected block from inside it (the run-time's
// BREAK) with a value; outside any protected block it does nothing.
void breakOut(Value value = {});
// The value the last breakOut() carried, for the block's caller.
Value lastBreakValue();

// --- Call stack -----------------------------------------------------------
// Routines of the program push a frame on entry (RT_ROUTINE) so that error
// reports can print "Called from :" lines.  The frame names the routine,
// the source file and the line of the last RT_LINE mark (or of entry).
struct Frame {
    const char* name;
    const char* file;
    int line;
};

class FrameGuard {
public:
    FrameGuard(const char* name, const char* file, int line);
    ~FrameGuard();
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
};

// Innermost first.
std::vector<Frame> callStack();
// Name of the routine `level` frames up (0 = the current one), "" past the top.
std::string procName(int level = 0);
int procLine(int level = 0);

// Records the current source line in the innermost frame (RT_LINE()).
void markLine(int line);

#define RT_ROUTINE(name) \
    ::rt::FrameGuard rt_frame_guard_ { name, __FILE__, __LINE__ }
#define RT_LINE() ::rt::markLine(__LINE__)

// The one-line text of an error as the run-time prints it:
// "Error BASE/1003  Variable does not exist: NAME".
std::string errorText(const Error& error);

// --- Orderly quit ---------------------------------------------------------
// Hooks run in reverse order of registration by quit() (terminal restore is
// one of them).  quit() never returns.
void addQuitHook(std::function<void()> hook);
[[noreturn]] void quit(int exitStatus);
// Exit status a later quit(0) should use instead (a failed unattended run
// sets it so that the ordinary way out still reports the failure).  A status
// once recorded is never lowered by a later step: of two, the graver stays.
// kExitPartial (the run did its work, but some of it was refused: rows,
// files) is graver than success and lighter than any failure; among
// failures the larger number stays.
inline constexpr int kExitPartial = 2;
void setExitStatus(int status);
int exitStatus();
// The graver of two exit statuses (the rule above).
int graverExitStatus(int a, int b);
// The pieces of quit(), callable without ending the process: runs every
// registered hook once, newest first (a hook that quits or throws does not
// stop the others), and the status quit(requested) would exit with (the
// graver of the requested and the recorded one).
void runQuitHooks();
int finalExitStatus(int requested);

}  // namespace rt
