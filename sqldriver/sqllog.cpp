#include "sqldriver/sqllog.h"

#include <set>

#include "runtime/clock.h"
#include "runtime/file_write.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

constexpr std::size_t kMinSecretLength = 4;
constexpr const char* kMask = "******";

std::set<std::string>& secrets() {
    static std::set<std::string> s;
    return s;
}

// The longest line a log takes.  The statements in it are excerpts
// already; this bounds whatever else a line may quote (a server's words).
constexpr std::size_t kLineBytes = 65536;

// The driver's logs hold the heads of statements with row values:
// readable by the owner alone.
bool appendLine(std::string_view file, const std::string& line) {
    return rt::appendPrivate(std::string(file), rt::excerpt(scrubSecrets(line), kLineBytes) + "\r\n");
}

}  // namespace

void registerSecret(std::string_view secret) {
    // Padding is no secret: a blank-padded value is registered without it.
    const std::size_t first = secret.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    secret = secret.substr(first, secret.find_last_not_of(' ') - first + 1);
    if (secret.size() >= kMinSecretLength) secrets().insert(std::string(secret));
}

std::string scrubSecrets(std::string text) {
    for (const std::string& s : secrets()) {
        std::size_t pos = 0;
        while ((pos = text.find(s, pos)) != std::string::npos) {
            text.replace(pos, s.size(), kMask);
            pos += std::char_traits<char>::length(kMask);
        }
    }
    return text;
}

std::string statementExcerpt(std::string_view sql) {
    // Masked whole before the cut: scrubbing the excerpt could miss a
    // password the cut splits.
    return rt::excerpt(scrubSecrets(std::string(sql)));
}

std::string statementExcerpt(std::string_view head, std::size_t bytes) {
    if (bytes <= rt::kExcerptBytes && head.size() >= bytes) return statementExcerpt(head.substr(0, bytes));
    // A few bytes past the cut, so a character the cut falls in is seen
    // whole; the length given is the statement's, not the head's.
    std::string shown = rt::excerpt(scrubSecrets(std::string(head.substr(0, rt::kExcerptBytes + 4))));
    if (const std::size_t tail = shown.rfind(" ... ("); tail != std::string::npos) shown.erase(tail);
    return shown + " ... (" + std::to_string(bytes) + " bytes)";
}

std::string statementTooLong(std::size_t bytes, std::size_t limit) {
    return "statement of " + std::to_string(bytes) + " bytes not sent: the server takes statements of at most " +
           std::to_string(limit) + " bytes (max_allowed_packet " + std::to_string(limit + 2) + ")";
}

bool SR_LOGFILE(std::string_view file, std::span<const rt::Value> values, bool timeStamp) {
    std::string line;
    if (timeStamp) line = sqltext::dtoc(rt::today()) + " " + rt::timeText() + ": ";
    for (const rt::Value& v : values) {
        if (v.isNil()) break;
        line += SR_VAL2CHARQ(v);
        line += '\t';
    }
    return appendLine(file, rt::trimBlanks(line));
}

bool SR_LOGFILE(std::string_view file, std::initializer_list<rt::Value> values, bool timeStamp) {
    return SR_LOGFILE(file, std::span<const rt::Value>(values.begin(), values.size()), timeStamp);
}

bool SR_MSGLOGFILE(std::initializer_list<rt::Value> values) { return SR_LOGFILE(logfile::Error, values); }

void SR_DRIVERLOG(std::string_view file, std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    appendLine(file, line);
}

rt::Error driverError(std::string_view subSystem, std::string_view operation, std::string_view text) {
    rt::Error e;
    e.genCode = rt::gencode::DriverError;
    e.canDefault = false;
    e.severity = 2;
    e.canRetry = true;
    e.description = scrubSecrets(std::string(text) + " - RollBack executed.");
    e.subSystem = std::string(subSystem);
    e.operation = std::string(operation);
    e.osCode = 0;
    return e;
}

rt::ErrorAction SR_RUNTIMEERR(std::string_view operation, std::string_view description) {
    std::string text = sqltext::trim(description);
    SR_MSGLOGFILE({rt::Value(text)});
    return rt::raise(driverError("SQLDRV", operation.empty() ? "SQLDRV" : operation,
                                 description.empty() ? "RunTimeError" : description));
}

std::string SR_GETSTACK() {
    std::string out;
    int level = 0;
    for (const rt::Frame& f : rt::callStack()) {
        if (++level > 69) break;
        if (!f.name || !*f.name) continue;
        out += "\r\n";
        out += f.name;
        out += "     Linha : " + std::to_string(f.line);
    }
    return out;
}

}  // namespace rvz
