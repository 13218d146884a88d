/*
 * Gives the create, backup and unattended backup code their shared steps: turning form values into
 * a target, testing the target with a short driver connection, finding a tool, and running a
 * PostgreSQL tool as a child process. When a run fails, the helpers reduce it to one line for the
 * operator. Callers build the target with dbTarget, check it with refusedConnection and
 * missingToolMessage, then run the tool with runPgTool, passing one of the stop functions. The
 * naming helpers build the backup file name and its path.
 */
#include "dbadmin/backup_tools.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "console/unattended.h"
#include "dbaccess/connections.h"
#include "dbadmin/backup_texts.h"
#include "runtime/clock.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/sqlconnection.h"

namespace rvz::dbtools {

namespace fs = std::filesystem;
namespace tx = backup_texts;

// Cuts the text to the width, then pads it with blanks: ("abc", 5) gives "abc  " and ("abcdef", 3)
// gives "abc".
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

namespace {

// Any kind other than "P" counts as the MySQL family, so a MariaDB connection matches "M" too.
bool sameKind(const SR_CONNECTION& c, std::string_view kind) {
    if (kind == "P") return c.nSystemID == sysid::PostgreSQL;
    return c.nSystemID == sysid::MySQL || c.nSystemID == sysid::MariaDB;
}

// The port of an open connection to this host, the main connection first.
std::string portOfOpenConnection(const std::string& host, std::string_view kind) {
    // A connection counts only when its port is positive, its host text is exactly the same and
    // its kind matches.
    auto portOf = [&](int n) -> std::string {
        const SR_CONNECTION* c = SR_GETCNN(n);
        if (c && c->nPort > 0 && c->cHost == host && sameKind(*c, kind)) return std::to_string(c->nPort);
        return {};
    };
    // The main connection, NCNN, is tried first, so its port wins over other open connections to
    // the same host.
    const int main = rt::globalExists("NCNN") ? static_cast<int>(rt::nameNumber("NCNN")) : 0;
    if (main > 0)
        if (std::string p = portOf(main); !p.empty()) return p;
    // Then every connection is tried in order, from 1 up; an empty answer leaves the port to the
    // tool's default.
    for (int n = 1; n <= SR_CONNECTIONCOUNT(); ++n)
        if (std::string p = portOf(n); !p.empty()) return p;
    return {};
}

// Searches each PATH entry for an executable of that name; an unset PATH finds nothing.
bool onPath(std::string_view tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry stands for the current folder: "/usr/bin::/bin" is searched as
        // "/usr/bin", "." and "/bin".
        if (dir.empty()) dir = ".";
        if (rt::isExecutable(dir + "/" + std::string(tool))) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// Returns the first line that is not empty after trimming, or "" when every line is blank.
std::string firstLine(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = rt::trimBlanks(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) return line;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

// Returns the first line that holds "error:", "ERROR:" or "FATAL:" anywhere, trimmed; returns ""
// when no line does.
std::string errorLine(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        for (const char* word : {"error:", "ERROR:", "FATAL:"})
            if (line.find(word) != std::string::npos) return firstLine(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

}  // namespace

// Every field is trimmed. The port comes from the host text when it carries one; otherwise it is
// looked up among the open connections by the trimmed host and kind.
DbTarget dbTarget(std::string_view kind, std::string_view host, std::string_view database, std::string_view user,
                  std::string_view password) {
    DbTarget t;
    t.kind = rt::trimBlanks(kind);
    const HostPort hp = splitHostPort(rt::trimBlanks(host));
    t.host = hp.host;
    t.port = hp.port.empty() ? portOfOpenConnection(t.host, t.kind) : hp.port;
    t.user = rt::trimBlanks(user);
    t.password = rt::trimBlanks(password);
    t.database = rt::trimBlanks(database);
    return t;
}

// Password and port are added only when they are not empty: host "db1", database "x", user "u" and
// port "5433" give "HST=db1;DTB=x;UID=u;PRT=5433".
std::string targetConnectionString(const DbTarget& t) {
    std::string s = "HST=" + t.host + ";DTB=" + t.database + ";UID=" + t.user;
    if (!t.password.empty()) s += ";PWD=" + t.password;
    if (!t.port.empty()) s += ";PRT=" + t.port;
    return s;
}

// Any kind but "P" maps to the MySQL connection type.
int connectionTypeFor(std::string_view kind) { return kind == "P" ? conntype::PostgreSQL : conntype::MySQL; }

int openCheckConnection(const DbTarget& target) {
    // A value the connection string cannot carry would be cut at the ";".
    // The password alone can go to the driver apart from the string.
    for (auto [key, value] : {std::pair{"HST", &target.host}, {"DTB", &target.database}, {"UID", &target.user}})
        if (checkConnectionValue(key, *value)) return 0;
    // The active connection is remembered here and set active again after the new one is added.
    const int active = SR_GETACTIVECONNECTION();
    AddConnectionArgs args;
    args.noSetup = true;  // never create the driver's control tables in the target
    DbTarget inString = target;
    // A password the string cannot carry goes to the driver through args and is blanked in the
    // copy used for the string.
    if (checkConnectionValue("PWD", target.password)) {
        args.password = target.password;
        inString.password.clear();
    }
    int n = SR_ADDCONNECTION(connectionTypeFor(target.kind), targetConnectionString(inString), args);
    if (active > 0) SR_SETACTIVECONNECTION(active);
    // A driver answer of zero or less is reported as 0.
    return n > 0 ? n : 0;
}

void closeCheckConnection(int handle) {
    if (handle <= 0) return;
    SR_ENDCONNECTION(handle);
    // NCNN is made active again only when it is set and its connection still exists.
    const int main = rt::globalExists("NCNN") ? static_cast<int>(rt::nameNumber("NCNN")) : 0;
    if (main > 0 && SR_GETCNN(main)) SR_SETACTIVECONNECTION(main);
}

// The meaning is inverted: a value means the target was refused, and nullopt means it connected,
// in which case the test connection is closed at once.
std::optional<std::string> refusedConnection(const DbTarget& target) {
    const int check = openCheckConnection(target);
    if (check != 0) {
        closeCheckConnection(check);
        return std::nullopt;
    }
    DbTarget shown = target;
    shown.password.clear();
    return targetConnectionString(shown);
}

// ("/usr/bin", "pg_dump") and ("/usr/bin/", "pg_dump") both give "/usr/bin/pg_dump", and a blank
// folder gives "pg_dump".
std::string toolPath(std::string_view folder, std::string_view tool) {
    std::string f = rt::trimBlanks(folder);
    if (f.empty()) return std::string(tool);
    if (f.back() != '/') f += '/';
    return f + std::string(tool);
}

std::optional<std::string> missingToolMessage(std::string_view folder, std::string_view tool) {
    const std::string f = rt::trimBlanks(folder);
    if (f.empty()) {
        // With a blank folder the tool must be found on PATH; the message then quotes an empty
        // folder.
        if (onPath(tool)) return std::nullopt;
        return std::string(tx::kFaltaArquivo1) + rt::doubleQuoted(tool) + std::string(tx::kFaltaArquivo2) +
               rt::doubleQuoted(f);
    }
    std::error_code ec;
    // The error_code form of is_directory is used, so a folder that cannot be read is reported as
    // missing rather than throwing.
    if (!fs::is_directory(f, ec)) return std::string(tx::kSemDiretorio) + rt::doubleQuoted(f);
    if (!rt::isExecutable(toolPath(f, tool)))
        return std::string(tx::kFaltaArquivo1) + rt::doubleQuoted(tool) + std::string(tx::kFaltaArquivo2) +
               rt::doubleQuoted(f);
    return std::nullopt;
}

ToolOutcome runPgTool(const DbTarget& target, std::string_view folder, std::string_view tool,
                      const std::vector<std::string>& args, int outputFd, int inputFd, std::function<bool()> stop) {
    rt::ProcessSpec spec;
    spec.stop = std::move(stop);
    spec.outputFd = outputFd;
    spec.inputFd = inputFd;
    spec.argv.push_back(toolPath(folder, tool));
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // PGCONNECT_TIMEOUT makes libpq give up connecting after 20 seconds, so an unreachable server
    // does not hold the screen.
    spec.env = {{"PGHOST", target.host},
                {"PGUSER", target.user},
                {"PGDATABASE", target.database},
                {"PGPASSWORD", target.password},
                {"PGCONNECT_TIMEOUT", "20"}};
    // Without a known port, PGPORT is left out and the tool uses its default port.
    if (!target.port.empty()) spec.env.emplace_back("PGPORT", target.port);

    ToolOutcome out;
    out.process = rt::runProcess(spec);
    const rt::ProcessResult& p = out.process;
    out.ok = p.ok();
    if (out.ok) return out;
    const std::string name(tool);
    // The reason is chosen in this order: the tool could not start, the stop function ended it, a
    // signal ended it, and otherwise its own output or exit code.
    if (!p.started) {
        out.reason = name + " nao pode ser executado (" + spec.argv[0] + ")";
    } else if (p.stopped) {
        out.reason = name + std::string(tx::kAbandonado);
    } else if (p.signal != 0) {
        out.reason = name + " interrompido pelo sinal " + std::to_string(p.signal);
    } else {
        // The tools often begin with a context line ("while PROCESSING
        // TOC:"); the line that names the error says more.
        std::string line = errorLine(p.err);
        // Standard error is searched for an error line, then for any line; standard output is
        // tried only after that, and when all three are empty the exit code is shown.
        if (line.empty()) line = firstLine(p.err);
        if (line.empty()) line = firstLine(p.out);
        out.reason = line.empty() ? name + " terminou com o codigo " + std::to_string(p.exitCode) : line;
    }
    return out;
}

std::function<bool()> escStop() {
    // An empty function means no stop, so an unattended run is never ended early.
    if (runIsUnattended()) return {};
    return [] {
        if (rt::nextKey() != rt::key::Esc) return false;
        // The Esc is read off here so the next screen does not see it; any other key is left
        // waiting.
        rt::inkey();
        return true;
    };
}

std::function<bool()> silentServerStop() {
    // Shared so that every copy of the returned function uses one wait; when nothing is watched,
    // no stop function is returned.
    auto wait = std::make_shared<AnswerWait>();
    if (!wait->watched()) return {};
    return [wait] { return !wait->tick(); };
}

std::string pgDbnameConninfo(std::string_view database) {
    std::string s = "dbname='";
    for (char c : database) {
        // Quotes and backslashes get a backslash before them: "it's" gives dbname='it\'s' and
        // "a\b" gives dbname='a\\b'.
        if (c == '\'' || c == '\\') s += '\\';
        s += c;
    }
    return s + "'";
}

std::string dateTimeStamp() {
    const std::time_t t = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    // localtime_r fills a local tm without sharing a static buffer; the 15 characters of the stamp
    // fit the 32-byte buffer.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

std::string backupFileName() { return "bkp_korvo_" + dateTimeStamp() + ".backup"; }

// Names starting with "/" are returned unchanged; any other name is joined to the current folder.
std::string inCurrentFolder(std::string_view name) {
    std::string n(name);
    if (!n.empty() && n.front() == '/') return n;
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    return cwd + "/" + n;
}

}  // namespace rvz::dbtools
