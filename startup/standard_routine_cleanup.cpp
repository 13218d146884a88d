/*
 * Runs the pattern-based file deletion and the first-run-of-the-day bookkeeping for the
 * standard-routine runner. Directory listings go through matching(), which filters regular files
 * with a case-insensitive wildcard match. APAGAR_ARQUIVOS_K_VERSAO deletes by pattern and optional
 * age, and every other clean-up step uses it. Day markers are ".pri" files in "tmp" named
 * "<owner>_execucao_yyyymmdd.pri". CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC reads those
 * markers into a global, and firstRunOfDayCleanup prunes old markers and writes today's.
 */
#include "startup/standard_routine_cleanup.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "startup/standard_routine_run.h"

namespace rvz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunnerFlag = "V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005";
constexpr std::string_view kFirstRunFlag = "V_PRIMEIRA_EXECUCAO_DO_DIA";
// Markers that any of the launchers or the runner leaves on its first run.
constexpr std::string_view kDayMarkerOwners[] = {"raruzizu", "varivoda", "korvo005", "kcolinux"};
constexpr int kMaxTxtBeforeKorPurge = 40;
constexpr int kCalMaxAgeMinutes = 360;

// DOS-style wildcard match, case-insensitive (the names come from tables
// and scripts written on both platforms).
bool wildMatch(std::string_view pat, std::string_view name) {
    // Greedy match with one backtrack point: star is the last '*' seen and mark is the name
    // position it stands for. On a mismatch the '*' takes one more character. For example, "*.ng*"
    // against "a.ng1" lets the first '*' absorb "a", and the trailing '*' takes "1".
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || eq(pat[p], name[n]))) {
            ++p, ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// An empty folder means the current directory, so that "" / "tmp" gives "./tmp".
fs::path folderPath(const std::string& folder) { return folder.empty() ? fs::path(".") : fs::path(folder); }

std::vector<fs::path> matching(const std::string& folder, std::string_view pattern) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that cannot be opened or read gives an empty or partial list instead of an error.
    // Entries whose type cannot be read are skipped.
    for (fs::directory_iterator it(folderPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (wildMatch(pattern, it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The date part of a ".pri" marker name: "<8 chars>_inicio_yyyymmdd",
// "<8 chars>_final_yyyymmdd", "<8 chars>_execucao_yyyymmdd".  Empty when
// the name carries no readable date.
std::string markerDate(const std::string& name) {
    // Each offset is the length of the fixed prefix. "<8 chars>_inicio_" is 8+1+6+1 = 16
    // characters; "_final_" gives 15 and "_execucao_" gives 18. The eight characters after that
    // prefix must all be digits. A name that is too short or has no digits there yields "".
    const std::string u = rt::UPPER(name);
    std::size_t at = std::string::npos;
    if (u.find("INICIO") != std::string::npos) at = 16;
    else if (u.find("FINAL") != std::string::npos) at = 15;
    else if (u.find("EXECUCAO") != std::string::npos) at = 18;
    if (at == std::string::npos || u.size() < at + 8) return "";
    std::string d = u.substr(at, 8);
    return allDigits(d) ? d : "";
}

void writeText(const fs::path& file, const std::string& content) {
    (void)rt::replaceFile(file.string(), content, 0644);
}

}  // namespace

int APAGAR_ARQUIVOS_K_VERSAO(const std::string& pattern, const std::string& folder, int minutes) {
    const auto now = rt::clock().now();
    int deleted = 0;
    for (const auto& file : matching(folder, pattern)) {
        std::error_code ec;
        // With an age limit, a file whose write time cannot be read is kept. A file is deleted
        // only when its age is strictly greater than the limit, measured against the runtime
        // clock. A failed removal is not counted.
        if (minutes > 0) {
            const auto written = fs::last_write_time(file, ec);
            if (ec) continue;
            const auto writtenSys = std::chrono::file_clock::to_sys(written);
            if (now - writtenSys <= std::chrono::minutes(minutes)) continue;
        }
        if (fs::remove(file, ec)) ++deleted;
    }
    return deleted;
}

std::string dayStamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

bool noFirstRunMarkerToday(const std::string& tmpFolder, const std::string& day) {
    for (auto owner : kDayMarkerOwners) {
        std::error_code ec;
        if (fs::exists(folderPath(tmpFolder) / (std::string(owner) + "_execucao_" + day + ".pri"), ec)) return false;
    }
    return true;
}

void CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC() {
    // Only the runner (its flag global set to yes) can get "S". Any launcher's marker for today in
    // "./tmp" makes it "N".
    const bool first = rt::nameIsYes(kRunnerFlag) && noFirstRunMarkerToday("tmp", dayStamp(rt::clock().now()));
    // The launchers' own follow-up (their system data) belongs to them; this
    // program is never a launcher.
    rt::setName(kFirstRunFlag, first ? "S" : "N");
}

int prunePriMarkers(const std::string& tmpFolder, const std::string& day) {
    int deleted = 0;
    for (const auto& file : matching(tmpFolder, "*.pri")) {
        const std::string date = markerDate(file.filename().string());
        std::error_code ec;
        // Both dates are fixed-width yyyymmdd, so comparing the strings is comparing the days.
        // Markers dated today or later survive.
        if ((date.empty() || date < day) && fs::remove(file, ec)) ++deleted;
    }
    return deleted;
}

void cleanTemporaryFiles(const std::string& folder) {
    for (auto pat : {"*.old", "*.kor", "*.ng*", "*.cal"}) APAGAR_ARQUIVOS_K_VERSAO(pat, folder, 0);
    const std::string tmp = (folderPath(folder) / "tmp").string();
    for (auto pat : {"*.bat", "*.sh", "*.txt", "*.dbf", "*.dbt", "*.kor", "*.nga", "*.arq"})
        APAGAR_ARQUIVOS_K_VERSAO(pat, tmp, 0);
    APAGAR_ARQUIVOS_K_VERSAO("*.cal", tmp, kCalMaxAgeMinutes);
}

void firstRunOfDayCleanup(const std::string& folder, const std::string& exe, const std::string& startText) {
    const std::string day = dayStamp(rt::clock().now());
    const fs::path tmp = folderPath(folder) / "tmp";
    prunePriMarkers(tmp.string(), day);
    // The marker owner is the first eight characters of the executable name, lowercased. This
    // matches the lowercase owners that noFirstRunMarkerToday looks for.
    std::string owner = exe.substr(0, std::min<std::size_t>(8, exe.size()));
    for (char& c : owner) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path marker = tmp / (owner + "_execucao_" + day + ".pri");
    std::error_code ec;
    // An existing marker for today is never rewritten, so the first run's start text stays in it.
    if (!fs::exists(marker, ec)) {
        fs::create_directories(tmp, ec);
        writeText(marker, exe + "__" + startText);
    }
    cleanTemporaryFiles(folder);
    // The "*.txt" count is taken after the temporary clean-up. Only the folder itself is counted,
    // not "tmp".
    if (static_cast<int>(matching(folder, "*.txt").size()) > kMaxTxtBeforeKorPurge)
        APAGAR_ARQUIVOS_K_VERSAO("*.kor", folder, 0);
}

void registerStandardRoutineRoutines() {
    using rt::Value;
    // A missing or non-text argument becomes "". A missing or non-numeric minutes argument becomes
    // 0, which means no age limit.
    auto txt = [](std::span<Value> a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : ""; };
    rt::registerRoutine("APAGAR_ARQUIVOS_K_VERSAO", [txt](std::span<Value> a) {
        const int minutes = a.size() > 2 && a[2].isNumber() ? static_cast<int>(a[2].num()) : 0;
        APAGAR_ARQUIVOS_K_VERSAO(txt(a, 0), txt(a, 1), minutes);
        return Value();
    });
    rt::registerRoutine("CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC", [](std::span<Value>) {
        CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();
        return Value();
    });
    registerStandardRoutineRunRoutines();
}

}  // namespace rvz
