/*
 * File helpers over POSIX calls: existence, size and erase, a copy that lands through a temporary
 * file and a rename, temporary names, and date stamps in names. The copy and rename routines first
 * move an existing target aside under a numbered ".old" name and put it back when the job fails.
 * The backup routine copies a file into each folder named by four runtime names, then prunes each
 * folder by count and age through the same listing and file-date helpers the other pruning and
 * listing routines use. Folders, the executable's name and the temporary folder come from runtime
 * names read at call time, and stamps from the runtime clock.
 */
#include "services/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/regular_file.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"

namespace fs = std::filesystem;

namespace rvz {
namespace {

constexpr const char* kDefaultExtension = ".dbf";
constexpr const char* kDefaultPrefix = "KOR";
constexpr const char* kMarkerStart = "inicio";
constexpr const char* kMarkerEnd = "final";
constexpr const char* kMarkerExtension = ".arq";
constexpr const char* kOldExtension = ".old";
// Runtime names whose values are the backup folders; an empty value is skipped when copying.
constexpr const char* kBackupFolders[] = {"VCFGTMP", "VCFGCFG", "VCFGBKP", "VCFGXML"};

// The local wall-clock parts of the clock's "now".
std::tm localNow() {
    // Taken from rt::clock(), so stamps and temporary numbers follow the runtime's clock.
    std::time_t t = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// "yyyymmdd_hhmmss" of the clock.
std::string stampNow() {
    std::tm tm = localNow();
    char b[32];
    std::snprintf(b, sizeof b, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return b;
}

// A non-empty text prefix wins; otherwise the trimmed VUSU value when it has at least three
// characters; otherwise "KOR".
std::string temporaryPrefix(const rt::Value& prefix) {
    if (prefix.isString() && !prefix.str().empty()) return prefix.str();
    std::optional<rt::Value> usu = rt::lookupName("VUSU");
    if (usu && usu->isString() && rt::trimBlanks(usu->str()).size() >= 3) return rt::trimBlanks(usu->str());
    return kDefaultPrefix;
}

std::string temporaryExtension(const rt::Value& extension) {
    // A blank or non-text extension gives ".dbf"; a missing leading dot is added, so "txt" becomes
    // ".txt".
    if (!extension.isString() || rt::trimBlanks(extension.str()).empty()) return kDefaultExtension;
    std::string e = rt::trimBlanks(extension.str());
    return e.front() == '.' ? e : "." + e;
}

// Calls `take` with the candidate names of the temporary scheme in order:
// it answers 1 (taken), 0 (try the next) or -1 (give up).  The name taken,
// or "" when none was.
template <class Take>
std::string temporaryName(const rt::Value& extension, const rt::Value& prefix, Take take) {
    std::string base = rt::nameText("VTMP") + temporaryPrefix(prefix);
    std::string ext = temporaryExtension(extension);
    std::tm tm = localNow();
    // Numbering starts at hour*100 + second and wraps at 10000: at 14 h and 37 s it tries 1437 up
    // to 9999, then 0000 to 1436, at most 10000 names.
    int start = tm.tm_hour * 100 + tm.tm_sec;
    for (int i = 0; i < 10000; ++i) {
        char num[8];
        std::snprintf(num, sizeof num, "%04d", (start + i) % 10000);
        std::string name = base + num + ext;
        int r = take(name);
        if (r > 0) return name;
        if (r < 0) break;
    }
    return {};
}

struct Listed {
    std::string name;
    std::int64_t when;  // modification time, nanoseconds since the epoch
};

// Only file names are returned, not paths. An empty folder means the current one; a folder that
// cannot be opened gives an empty list. The mask is a shell glob matched case-sensitively, and
// stat follows links, so a link to a regular file is listed while folders are not.
std::vector<Listed> listMatching(const std::string& folder, const std::string& mask) {
    std::vector<Listed> out;
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({name, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    return out;
}

// Local calendar date of a file time.
rt::Date dateOf(std::int64_t when) {
    // The nanoseconds are dropped before converting to local time.
    std::time_t t = static_cast<std::time_t>(when / 1000000000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string withExtension(const std::string& extension) {
    // An empty extension adds nothing to a mask.
    if (extension.empty()) return {};
    return extension.front() == '.' ? extension : "." + extension;
}

// folderOf keeps the trailing slash and gives "" for a bare name, so folderOf(p) + baseOf(p)
// rebuilds p.
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves the target aside under its safety name: a rename, else a copy that
// must match the target's size, after which the target is erased.  The
// safety name, or "" when no copy could be made.
std::string makeSafetyCopy(const std::string& target) {
    std::string safety = ARQUIVOS__NOME_DE_ARQUIVO_OLD(target);
    // A rename is tried first; it fails across file systems, which is when the streamed copy is
    // needed.
    if (::rename(target.c_str(), safety.c_str()) == 0) return safety;
    std::int64_t copied = copyFileAtomic(target, safety);
    if (copied >= 0 && copied == fileSize(target)) {
        eraseFile(target);
        return safety;
    }
    // A mismatched copy is erased so no partial safety file remains; "" then tells callers there
    // is nothing to restore.
    eraseFile(safety);
    return {};
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    // Only regular files count: a folder or a missing path gives false, and an empty path is
    // rejected before any system call.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty path returns false without a system call, which lets callers erase a safety name that
// may be "".
bool eraseFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    // -1 for a missing or non-regular path.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Returns the bytes copied, or -1. The data goes to a hidden ".name.XXXXXX" file made by mkstemp
// in the destination's folder, is flushed with fsync and only then renamed over the destination,
// so the rename stays within one folder and the destination is either the old file or the whole
// copy. On any failure the temporary file is unlinked and the destination is untouched.
std::int64_t copyFileAtomic(const std::string& from, const std::string& to) {
    // A pipe or device under the source's name would never end the copy.
    rt::RegularFile source = rt::openRegularFile(from, O_RDONLY);
    if (!source.ok()) return -1;
    // The descriptor is taken out of the wrapper, so it is closed by hand on each path below.
    int src = source.fd.release();
    struct stat st {};
    ::fstat(src, &st);
    std::string tmpl = folderOf(to) + "." + baseOf(to) + ".XXXXXX";
    int dst = ::mkstemp(tmpl.data());
    if (dst < 0) {
        ::close(src);
        return -1;
    }
    std::int64_t total = 0;
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(src, buf, sizeof buf);
        // Interrupted reads are retried; a read error ends the copy as a failure, end of file as
        // success.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // Short writes are resumed from the offset reached; a write of zero or an error fails the
        // copy.
        for (ssize_t off = 0; off < got;) {
            ssize_t w = ::write(dst, buf + off, static_cast<std::size_t>(got - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
        total += got;
    }
    ::close(src);
    // The copy keeps the source's permission bits, but never world-writable.
    ok = ok && ::fchmod(dst, st.st_mode & 0775) == 0 && ::fsync(dst) == 0;
    // close is called even after a failure so the descriptor is released, and its result still
    // counts.
    ok = ::close(dst) == 0 && ok;
    if (!ok || ::rename(tmpl.c_str(), to.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return -1;
    }
    return total;
}

std::string ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(const rt::Value& extension, const rt::Value& prefix) {
    // Takes the first candidate on which stat fails; nothing is created. "" when all 10000
    // candidates exist.
    return temporaryName(extension, prefix, [](const std::string& n) {
        struct stat st {};
        return ::stat(n.c_str(), &st) != 0 ? 1 : 0;
    });
}

std::string ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(const rt::Value& extension, const rt::Value& prefix) {
    return temporaryName(extension, prefix, [](const std::string& n) {
        // O_EXCL makes the creation itself the check, so an existing name moves on to the next
        // number; the file is made with mode 0600 and left empty.
        int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return errno == EEXIST ? 0 : -1;  // a missing folder will not appear
        ::close(fd);
        return 1;
    });
}

// Writes VTMP + executable name + "_" + stamp + "_inicio.arq" when which is "I", "_final.arq" for
// any other value, holding the text of V_PARAM_RARUZIZU ("" when it is not text). Nothing is
// written when VTMP is empty, the parameter is undefined or the executable name is blank. The
// stamp is V_DATA_HORA_INICIO_DO_ZAZARAV when that is non-empty text, else the current one; the
// write's result is ignored.
void ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO(std::string_view which) {
    std::string tmp = rt::nameText("VTMP");
    std::optional<rt::Value> param = rt::lookupName("V_PARAM_RARUZIZU");
    std::optional<rt::Value> exe = rt::lookupName("V_ARQUIVO_EXECUTAVEL");
    if (tmp.empty() || !param || !exe || !exe->isString() || rt::trimBlanks(exe->str()).empty()) return;
    std::optional<rt::Value> started = rt::lookupName("V_DATA_HORA_INICIO_DO_ZAZARAV");
    std::string stamp = started && started->isString() && !started->str().empty() ? started->str() : stampNow();
    std::string name =
        tmp + exe->str() + "_" + stamp + "_" + (which == "I" ? kMarkerStart : kMarkerEnd) + kMarkerExtension;
    (void)rt::replaceFile(name, param->isString() ? param->str() : std::string(), 0644);
}

std::string ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME(std::string_view name) {
    std::string stamp = "__" + stampNow() + "__";
    // The stamp goes before the first dot and only the part from the last dot is kept: "a.b.txt"
    // gives "a__yyyymmdd_hhmmss__.txt". A name with no dot gets the stamp at its end.
    std::size_t first = name.find('.');
    if (first == std::string_view::npos) return std::string(name) + stamp;
    return std::string(name.substr(0, first)) + stamp + std::string(name.substr(name.rfind('.')));
}

std::string ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME(std::string_view name) {
    // The part before the first "__" plus everything after the last "__", so
    // "a__yyyymmdd_hhmmss__.txt" gives "a.txt"; with no dot only the head is kept, and with no
    // "__" the name comes back as it was.
    std::size_t first = name.find("__");
    if (first == std::string_view::npos) return std::string(name);
    std::string head(name.substr(0, first));
    if (name.find('.') == std::string_view::npos) return head;
    return head + std::string(name.substr(name.rfind("__") + 2));
}

std::string PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO(std::string_view name) {
    // The text between the first "_" and the next dot, with underscores removed:
    // "log_yyyymmdd_hhmmss.txt" gives "yyyymmddhhmmss"; "" when there is no "_".
    std::size_t us = name.find('_');
    if (us == std::string_view::npos) return {};
    std::string_view rest = name.substr(us + 1);
    rest = rest.substr(0, rest.find('.'));
    std::string out;
    for (char c : rest)
        if (c != '_') out += c;
    return out;
}

// Fills the local modification date, "hh:mm:ss" and size; when stat fails it returns false and
// leaves the outs as they were.
bool ARQUIVOS__OBTER_DATA_HORA_TAMANHO(const std::string& file, rt::Value& date, rt::Value& time, rt::Value& size) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    date = rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    time = two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec);
    size = rt::Value::integer(st.st_size);
    return true;
}

// With safety "N" an existing target is erased; otherwise makeSafetyCopy moves it aside. A move
// first tries a plain rename; otherwise copyFileAtomic copies the data. A copy at least as large
// as the source size taken at the start counts as success, after which the source (for a move) and
// the safety copy are erased. On failure the safety copy is copied back over the target and erased
// only when that restore is complete.
bool ARQUIVOS__COPIAR(const std::string& from, const std::string& to, std::string_view move, std::string_view safety) {
    if (!fileExists(from)) return false;
    const std::int64_t sourceSize = fileSize(from);
    std::string safetyName;
    if (fileExists(to)) {
        if (safety == "N") eraseFile(to);
        else safetyName = makeSafetyCopy(to);
    }
    // The target still exists here only when no safety copy could be made; the rename is then
    // skipped so the copy path replaces it.
    if (move == "S" && !fileExists(to) && ::rename(from.c_str(), to.c_str()) == 0) {
        ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(to);
        return true;
    }
    std::int64_t copied = copyFileAtomic(from, to);
    if (copied >= 0 && copied >= sourceSize) {
        if (move == "S") eraseFile(from);
        eraseFile(safetyName);
        ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(to);
        return true;
    }
    if (!safetyName.empty()) {
        eraseFile(to);
        std::int64_t back = copyFileAtomic(safetyName, to);
        if (back >= 0 && back == fileSize(safetyName)) {
            eraseFile(safetyName);
            ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(to);
        }
    }
    return false;
}

bool ARQUIVOS__RENOMEAR(const std::string& from, const std::string& to, const rt::Value&) {
    if (!fileExists(from)) return false;
    // Either base name matching V_ARQUIVO_EXECUTAVEL's, case-insensitively, returns false, so the
    // running executable is never renamed. The third argument is not used.
    std::string running = rt::UPPER(baseOf(rt::trimBlanks(rt::nameText("V_ARQUIVO_EXECUTAVEL"))));
    if (!running.empty() && (running == rt::UPPER(baseOf(from)) || running == rt::UPPER(baseOf(to)))) return false;
    const std::int64_t sourceSize = fileSize(from);
    std::string safetyName = fileExists(to) ? makeSafetyCopy(to) : std::string();
    bool done;
    // A target still present means no safety copy could be made, so the data is copied over it and
    // must match the source size; otherwise a plain rename does the move.
    if (fileExists(to)) done = copyFileAtomic(from, to) == sourceSize;
    else done = ::rename(from.c_str(), to.c_str()) == 0;
    if (done) {
        // Only the copy path leaves the source behind to erase.
        if (fileExists(from)) eraseFile(from);
        eraseFile(safetyName);
        ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(to);
        return true;
    }
    if (!safetyName.empty()) {
        // The safety copy is renamed back into place over the failed target.
        eraseFile(to);
        ::rename(safetyName.c_str(), to.c_str());
    }
    if (fileExists(safetyName)) eraseFile(safetyName);
    return false;
}

// Upper-cases the base name and builds folder + first part + "_" + three-digit number + "_" + last
// extension + ".old", taking the first number not in use: "dir/Data.Tab.dbf" gives
// "dir/DATA_001_DBF.old". Without a dot the last three characters act as the extension, so
// "README" gives "REA_001_DME.old". At 999 that name is returned whether or not it exists.
std::string ARQUIVOS__NOME_DE_ARQUIVO_OLD(std::string_view name) {
    std::string path = rt::trimBlanks(name);
    std::string folder = folderOf(path);
    std::string file = rt::UPPER(baseOf(path));
    std::string part1, part2;
    std::size_t first = file.find('.');
    if (first == std::string::npos) {
        std::size_t cut = file.size() > 3 ? file.size() - 3 : 0;
        part1 = file.substr(0, cut);
        part2 = file.substr(cut);
    } else {
        part1 = file.substr(0, first);
        part2 = file.substr(file.rfind('.') + 1);
    }
    for (int n = 1;; ++n) {
        char num[16];
        std::snprintf(num, sizeof num, "%03d", n);
        std::string candidate = folder + part1 + "_" + num + "_" + part2 + kOldExtension;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || n >= 999) return candidate;
    }
}

void ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    ::chmod(file.c_str(), ((st.st_mode & 07777) | 0600) & ~static_cast<mode_t>(0002));
}

std::vector<std::string> ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR() {
    std::vector<std::string> folders;
    for (const char* name : kBackupFolders) folders.push_back(rt::nameText(name));
    return folders;
}

void ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP(const std::string& file, std::string_view dated,
                                                 std::string_view notText, int daysToKeep, int lastToKeep) {
    // With dated "S" each copy carries a date stamp in its name, and pruning then matches namePart
    // followed by anything.
    const std::string copyName = dated == "S" ? ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME(file) : file;
    std::size_t dot = file.rfind('.');
    const std::string namePart = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    for (const std::string& folder : ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR()) {
        if (folder.empty()) continue;
        std::error_code ec;
        // Errors creating the folder are ignored; the copy below then fails on its own.
        fs::create_directories(folder, ec);
        const std::string target = folder + copyName;
        // The second way streams too: these copies can be backups of
        // hundreds of MB.
        if (!ARQUIVOS__COPIAR(file, target, "N") && notText != "N") (void)rt::replaceFileFrom(target, file, 0600);
        // Pruning runs per folder after each copy, so the new copy counts among the newest.
        if (daysToKeep > 0 || lastToKeep > 0)
            ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS(folder, namePart, dated, daysToKeep, lastToKeep, extension);
    }
}

void ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS(const std::string& folder, const std::string& name, std::string_view prefix,
                                            int daysToKeep, int lastToKeep, const std::string& extension) {
    const bool byDays = daysToKeep > 0;
    const bool byCount = lastToKeep > 0;
    if (!byDays && !byCount) return;
    const rt::Date limit = rt::addDays(rt::today(), -daysToKeep);
    // An empty name matches every file; with prefix "S" the name is a prefix, otherwise it must
    // match whole before the extension.
    std::string mask = name.empty() ? "*" : (prefix == "S" ? name + "*" : name);
    mask += withExtension(extension);
    std::vector<Listed> files = listMatching(folder, mask);
    // Newest first; files with equal times keep their listing order.
    std::stable_sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.when > b.when; });
    int count = 0;
    for (const Listed& f : files) {
        ++count;
        // A file survives when it is among the lastToKeep newest or was modified on or after today
        // minus daysToKeep; either rule is enough. Example: lastToKeep 3 and no day rule erases
        // the fourth newest and older.
        bool keep = (byCount && count <= lastToKeep) || (byDays && dateOf(f.when) >= limit);
        if (!keep) eraseFile(folder + f.name);
    }
}

void ARQUIVOS__APAGAR_USANDO_DIAS_P_MANTER(const std::string& folder, const std::string& name, int days,
                                           const std::string& extension) {
    // Files whose modification date is before today minus days are erased; with days 0 that is
    // everything older than today. The mask always uses the name as a prefix.
    const rt::Date limit = rt::addDays(rt::today(), -days);
    for (const Listed& f : listMatching(folder, name + "*" + withExtension(extension)))
        if (dateOf(f.when) < limit) eraseFile(folder + f.name);
}

// Rows are [name, date, time] for each file matching mask. The bounds compare "yyyymmdd" +
// "hh:mm:ss" texts; an empty or non-date bound is no limit, and a bound without a time uses
// 00:00:00 at the start and 23:59:59 at the end, so both days are whole. Files whose stat fails
// are left out.
rt::Value ARQUIVOS__TXT__ARRAY_ARQUIVOS_DA_PASTA_COM_FILTRO(const std::string& folder, const std::string& mask,
                                                            std::string_view noPath, const rt::Value& startDate,
                                                            const rt::Value& startTime, const rt::Value& endDate,
                                                            const rt::Value& endTime) {
    // The program folder is the current folder, so both forms name the same place.
    (void)noPath;
    rt::Array rows;
    auto stamp = [](const rt::Value& d, const rt::Value& t, const char* dfltTime) {
        return rt::DTOS(d.date()) + (t.isString() && !t.str().empty() ? t.str() : std::string(dfltTime));
    };
    for (const Listed& f : listMatching(folder, mask)) {
        rt::Value date, time, size;
        if (!ARQUIVOS__OBTER_DATA_HORA_TAMANHO((folder.empty() ? "" : folder) + f.name, date, time, size)) continue;
        std::string when = rt::DTOS(date.date()) + time.str();
        if (startDate.isDate() && !startDate.date().empty() && when < stamp(startDate, startTime, "00:00:00")) continue;
        if (endDate.isDate() && !endDate.date().empty() && when > stamp(endDate, endTime, "23:59:59")) continue;
        rows.push_back(rt::arr({f.name, date, time}));
    }
    return rt::Value::array(std::move(rows));
}

std::vector<std::string> PENDENCIAS__ARQUIVOS_PARA_GRAVAR() {
    // An empty VBARRALINUX gives "/" as the separator for the xml folder.
    const std::string sep = rt::nameText("VBARRALINUX").empty() ? "/" : rt::nameText("VBARRALINUX");
    return {"kor401sys.cfg", rt::nameText("VTMP") + "kor503sys.cfg", rt::nameText("VRELAT") + "kor678sys.cfg",
            "xml" + sep + "kor098sys.cfg"};
}

}  // namespace rvz
