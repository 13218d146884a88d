#include "console/unattended.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "console/messages.h"
#include "runtime/clock.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/terminal.h"

namespace rvz {

namespace {
constexpr std::string_view kRoutinesFlag = "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001";
constexpr std::string_view kLauncherFlag = "V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG";
}  // namespace

bool runsRoutinesForSupervisor() { return rt::nameIsYes(kRoutinesFlag); }
bool runsForLauncher() { return rt::nameIsYes(kLauncherFlag); }
bool runsStandardRoutines() { return rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"); }
bool runsScheduledJob() { return rt::nameIsYes("W_EXP_DBF") || rt::nameIsYes("W_GERAR_BKP"); }

bool runIsUnattended() { return runsRoutinesForSupervisor() || runsScheduledJob(); }
bool alertsAreSilent() { return runsRoutinesForSupervisor() || runsForLauncher(); }
bool runShowsNoScreen() { return runIsUnattended() || runsForLauncher() || runsStandardRoutines(); }

bool noOperatorAtTerminal() {
    if (runIsUnattended() || runsForLauncher()) return true;
    return rt::consoleStarted() && !rt::screen().isTerminal() && std::getenv("RVZ_KEYS") == nullptr;
}

SilentRoles::SilentRoles() : routines_(rt::lookupName(kRoutinesFlag)), launcher_(rt::lookupName(kLauncherFlag)) {
    rt::setName(kRoutinesFlag, "S");
    rt::setName(kLauncherFlag, "S");
}

SilentRoles::~SilentRoles() {
    rt::setName(kRoutinesFlag, routines_.value_or(rt::Value("N")));
    rt::setName(kLauncherFlag, launcher_.value_or(rt::Value("N")));
}

namespace {
std::string startStamp() {
    std::string stamp = rt::nameText("V_DATA_HORA_INICIO_DO_ZAZARAV");
    if (!stamp.empty()) return stamp;
    // Before the start-up declared it: this run's own stamp, fixed once.
    static const std::string own = [] {
        auto t = std::chrono::system_clock::to_time_t(rt::clock().now());
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
        return std::string(buf);
    }();
    return own;
}
}  // namespace

std::string unattendedLogPath() {
    std::string folder = rt::nameText("VRELAT");
    if (folder.empty()) folder = "relat/";
    if (folder.back() != '/') folder += '/';
    return folder + "roviveza_" + startStamp() + ".log";
}

void logUnattended(std::string_view given) {
    // One line per message, on stderr as in the log: a message's own line
    // breaks (a server's answer on several lines) become "; ".
    const std::string text = messageOnOneLine(given);
    std::fprintf(stderr, "roviveza: %.*s\n", static_cast<int>(text.size()), text.data());
    std::string path = unattendedLogPath();
    // Messages may quote row values: the folder and the log are the
    // owner's alone (another user's file under the log's name is left, and
    // the log goes on under the next free name).  A log that cannot be
    // written (relat/ a link someone planted is refused and told) still
    // leaves the line on stderr.
    (void)rt::makeFolders(std::filesystem::path(path).parent_path().string());
    (void)rt::appendPrivate(path, rt::timeText() + " " + std::string(text) + "\n");
}

}  // namespace rvz
