/*
 * Starts external programs and shell commands through the runtime's process layer, records each
 * launch as a row of a shared global table, and reads captured output back as lines.
 * KORVO_RUN__RT_OPENPROCESS resolves the executable under the current folder, splits the parameter
 * text with splitParameters, and then either runs the program to its end or starts it. A child
 * that is started and still running is kept in a static map, which KORVO_RUN__CODIGO_DE_SAIDA
 * polls and reaps. COMANDO_EXTERNO__EXECUTAR hands command text to the shell and can send its
 * output to a temporary file, which the line reader then reads and erases. Failures are reported
 * through the ALERTA routine when it is registered, with texts taken from a table of family error
 * codes.
 */
#include "services/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>

#include "runtime/clock.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/files.h"

namespace rvz {
namespace {

// All launches share one table under this global name; processTable declares it when it is absent
// or holds something other than an array.
constexpr const char* kProcessTable = "V_ARRAY_PROCESSOS_RT_OPEN_PROCESS";
constexpr const char* kLineBreak = "\r\n";
constexpr const char* kMsgMissing1 = "Nao Achou o Arquivo ";
constexpr const char* kMsgMissing2 = " para executar";
constexpr const char* kMsgStartFailed = "Erro 01 ao Executar o Arquivo ";
constexpr const char* kMsgStartFailedError = " Error: ";
constexpr const char* kMsgExitError = "Erro 02 ao Executar o Arquivo ";
constexpr const char* kMsgEndedEarly = "O Processo nao Executou ";
constexpr const char* kMsgShellFailed = "Nao Conseguiu Executar o Comando ";
constexpr const char* kMsgShellFailed2 = " , usando  oShell:Run()";
constexpr const char* kMsgNoErrorText = "Nao Achou a Descricao do Erro para ";
constexpr const char* kScriptHeader = "#!/bin/sh\n";
constexpr const char* kChildProgram = "filho";
// The reader stops taking input once the line being built holds more than this many characters;
// that partial line is kept only if it is not blank.
constexpr std::size_t kLineLimit = 500;

// The operating system's error texts by code (the family's table).
const std::map<int, const char*>& errorTexts() {
    // Built once, on first use. The keys are family error numbers, not errno values; codes absent
    // from the table, such as 14 or 37, fall through to the "not found" text in
    // MYRUN__DESCRICAO_DO_ERRO.
    static const std::map<int, const char*> t{
        {1, "Invalid function number"},
        {2, "File not found"},
        {3, "Path not found "},
        {4, "Too many open files (no handles left)"},
        {5, "Access denied"},
        {6, "Invalid handle"},
        {7, "Memory control blocks destroyed "},
        {8, "Insufficient memory"},
        {9, "Invalid memory block address"},
        {10, "Invalid environment"},
        {11, "Invalid format"},
        {12, "Invalid access mode"},
        {13, "Invalid data"},
        {15, "Invalid drive specified"},
        {16, "Attempt to remove current directory"},
        {17, "Not same device"},
        {18, "No more files"},
        {19, "Attempt to write on write-protected diskette"},
        {20, "Unknown unit"},
        {21, "Drive not ready"},
        {22, "Unknown command"},
        {23, "Data error (CRC)"},
        {24, "Bad request structure length"},
        {25, "Seek error"},
        {26, "Unknown media type"},
        {27, "Sector not found"},
        {28, "Printer out of paper"},
        {29, "Write fault"},
        {30, "Read fault"},
        {31, "General failure"},
        {32, "Sharing violation"},
        {33, "Lock violation"},
        {34, "Invalid disk change"},
        {35, "FCB unavailable"},
        {36, "Sharing buffer overflow"},
        {38, "Reached end of file"},
        {50, "Network request not supported"},
        {51, "Remote computer not listening"},
        {52, "Duplicate name on network"},
        {53, "Network path not found"},
        {54, "Network busy"},
        {55, "Network device no longer exists"},
        {56, "Network BIOS command limit exceeded"},
        {57, "Network adapter hardware error"},
        {58, "Incorrect response from network"},
        {59, "Unexpected network error"},
        {60, "Incompatible remote adapter"},
        {61, "Print queue full"},
        {62, "Not enough space for print file"},
        {63, "Print file deleted (not enough space)"},
        {64, "Network name deleted"},
        {65, "Network access denied"},
        {66, "Network device type incorrect"},
        {67, "Network name not found"},
        {68, "Network name limit exceeded"},
        {69, "Network BIOS session limit exceeded"},
        {70, "Temporarily paused"},
        {71, "Network request not accepted"},
        {72, "Print or disk redirection paused"},
        {80, "File already exists"},
        {82, "Cannot make directory entry"},
        {83, "Fail on INT 24"},
        {84, "Too many redirections"},
        {85, "Duplicate redirection"},
        {86, "Invalid password"},
        {87, "Invalid parameter"},
        {88, "Network data fault"},
        {89, "Function not supported by network"},
        {90, "Required system component not installed "},
    };
    return t;
}

// The family's error numbers for the start failures this system reports.
int familyErrorCode(int err) {
    // Any errno not listed passes through unchanged and is looked up as a family code, so it may
    // match an unrelated text or none at all.
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM: return 5;
        case ENOMEM: return 8;
        case ENOEXEC: return 11;
        case EAGAIN: return 31;
        default: return err;
    }
}

// When no ALERTA routine is registered, the message is dropped without any output.
void alert(const std::string& text) {
    if (!rt::routineExists("ALERTA")) return;
    std::array<rt::Value, 1> a{text};
    rt::callRoutine("ALERTA", a);
}

// Answers the array held under the global. Otherwise it declares the name with a new empty array
// and answers that array.
rt::ArrayRef processTable() {
    std::optional<rt::Value> v = rt::lookupName(kProcessTable);
    if (v && v->isArray()) return v->arr();
    rt::Value table = rt::Value::array();
    rt::declareGlobal(kProcessTable, table);
    return table.arr();
}

// Children started without waiting, by pid, so they can be polled and reaped.
std::map<std::int64_t, rt::Process>& launched() {
    // Entries are added only for children that were still running when last checked, and removed
    // only by KORVO_RUN__CODIGO_DE_SAIDA once poll reports an end.
    static std::map<std::int64_t, rt::Process> children;
    return children;
}

}  // namespace

// Trace: a "b c" "" gives {"a", "b c", ""}, because a quote sets have, so an empty quoted pair
// still yields an argument. Quotes inside a word only toggle grouping: x"y z" gives "xy z".
std::vector<std::string> splitParameters(std::string_view params) {
    std::vector<std::string> out;
    std::string cur;
    bool inQuotes = false, have = false;
    for (char c : params) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (have) out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) out.push_back(cur);
    return out;
}

bool KORVO_RUN__RT_OPENPROCESS(const std::string& exeIn, const std::string& params, std::string_view waitFlag,
                               rt::Value* pidOut, std::string_view noFolder, std::string_view backgroundFlag,
                               rt::Value* rowOut) {
    const bool wait = waitFlag == "S";
    const bool background = backgroundFlag == "S";
    // The "./" is stripped whatever noFolder says. In /home/u, "./run" becomes "/home/u/run"; with
    // noFolder "S" it becomes the relative "run".
    std::string exe = exeIn.rfind("./", 0) == 0 ? exeIn.substr(2) : exeIn;
    if (noFolder != "S") exe = MYRUN__PATH_CAMINHO_DO_ARQUIVO() + exe;
    if (!fileExists(exe)) {
        alert(kLineBreak + (kMsgMissing1 + rt::doubleQuoted(exe)) + kMsgMissing2);
        return false;
    }
    rt::ProcessSpec spec;
    spec.argv = {exe};
    for (std::string& p : splitParameters(params)) spec.argv.push_back(std::move(p));

    std::int64_t pid = 0;
    std::optional<rt::Process> child;
    rt::ProcessResult finished;
    int startError = 0;
    if (wait) {
        // Its output is read (and dropped) so a chatty child cannot stall.
        spec.discardOutput = true;
        spec.discardErrors = true;
        finished = rt::runProcess(spec);
        startError = finished.startError;
    } else {
        child = rt::Process::start(spec, startError);
        if (child) pid = child->pid();
    }
    // A start failure returns before any table row is written, so pidOut and rowOut stay
    // untouched.
    if ((wait && !finished.started) || (!wait && !child)) {
        alert(kLineBreak + (kMsgStartFailed + rt::doubleQuoted(exe)) + kMsgStartFailedError +
              MYRUN__DESCRICAO_DO_ERRO(familyErrorCode(startError)));
        return false;
    }
    rt::ArrayRef table = processTable();
    // The pid fills both the pid and handle columns. It stays 0 for waited runs, because pid is
    // set only on the started-without-waiting path.
    table->push_back(rt::arr({rt::Value::integer(pid), rt::Value::integer(pid), "A", exe, params, rt::today(),
                              rt::timeText(), background, wait}));
    // The row is 1-based, taken as the size after the push; setState indexes row - 1 and writes
    // the state column (index 2).
    const std::size_t row = table->size();
    if (pidOut) *pidOut = rt::Value::integer(pid);
    if (rowOut) *rowOut = rt::Value::integer(static_cast<std::int64_t>(row));
    auto setState = [&](const char* state) {
        rt::Array& r = *(*table)[row - 1].arr();
        r[2] = state;
    };
    if (wait) {
        // A child ended by a signal counts as an error: SIGKILL (9) gives 128 + 9 = 137.
        int code = finished.signal ? 128 + finished.signal : finished.exitCode;
        if (code > 0) {
            alert(kLineBreak + (kMsgExitError + rt::doubleQuoted(exe)));
            setState("C");
            return false;
        }
        setState("F");
        return true;
    }
    // A single immediate poll decides the result. If the child already ended with a non-zero code,
    // the row is marked "N" and false is returned. If it already ended with 0, the answer is true
    // but the child is not stored, so CODIGO_DE_SAIDA answers nullopt for it.
    std::optional<int> code = child->poll();
    if (code && *code > 0) {
        alert(kLineBreak + (kMsgEndedEarly + exe + (params.empty() ? "" : " " + params)));
        setState("N");
        return false;
    }
    if (!code) launched().emplace(pid, std::move(*child));
    return true;
}

// Answers nullopt both while the child runs and for pids it does not know. The entry is erased at
// the first reported end, so asking again also answers nullopt.
std::optional<int> KORVO_RUN__CODIGO_DE_SAIDA(std::int64_t pid) {
    auto it = launched().find(pid);
    if (it == launched().end()) return std::nullopt;
    std::optional<int> code = it->second.poll();
    if (code) launched().erase(it);
    return code;
}

// Standard error is always discarded. The temporary name reaches outputFile before it is checked,
// so a failed creation leaves outputFile empty and returns -1.
int COMANDO_EXTERNO__EXECUTAR(const std::string& command, std::string_view capture, std::string* outputFile) {
    rt::ProcessSpec spec;
    spec.discardErrors = true;
    if (capture == "S") {
        std::string name = ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO();
        if (outputFile) *outputFile = name;
        if (name.empty()) return -1;
        spec.outputFile = name;
    } else {
        spec.discardOutput = true;
    }
    rt::ProcessResult r = rt::runShell(command, spec);
    if (!r.started) return -1;
    return r.signal ? 128 + r.signal : r.exitCode;
}

// The exit code is ignored: whatever output the file holds is read as lines, and the file is
// erased afterwards.
std::vector<std::string> COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY(const std::string& command) {
    std::string file;
    COMANDO_EXTERNO__EXECUTAR(command, "S", &file);
    if (file.empty()) return {};
    return ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA(file, "S");
}

std::vector<std::string> ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA(const std::string& file,
                                                                               std::string_view erase) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in) return lines;
    std::string line;
    bool afterCr = false;
    char c;
    // Trace: "a\r\nb" gives {"a", "b"}, and "a\r\rb" also gives {"a", "b"}. In "a\rb" the lone \r
    // is dropped, giving {"ab"}. A \f ends a line only right after \r; otherwise it is dropped.
    while (line.size() <= kLineLimit && in.get(c)) {
        if (c == '\n' || ((c == '\r' || c == '\f') && afterCr)) {
            lines.push_back(line);
            line.clear();
            afterCr = false;
        } else if (c == '\r') {
            afterCr = true;
        } else if (c != '\f') {
            line += c;
            afterCr = false;
        }
    }
    in.close();
    // A trailing line break adds no empty last entry, and a final line made only of spaces is
    // dropped as well.
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    if (erase == "S") eraseFile(file);
    return lines;
}

std::string ARQUIVOS__BAT_OU_SCRIPT_GERAR(const std::string& content) {
    std::string name = ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(".sh");
    if (name.empty()) return name;
    // The file made above, written only while it is still this user's own
    // (never through whatever may have been left under its name since).
    // Scripts for the database tools may hold connection details: only this
    // user may read or run them.
    const rt::UniqueFd fd = rt::openOwnFile(name, rt::OwnFileAccess::ReadWrite, 0700, rt::OwnFile::Private, true);
    const std::string text = std::string(kScriptHeader) + content;
    // fchmod repeats the 0700 mode because the mode given at open is reduced by the process umask.
    if (fd.get() < 0 || ::fchmod(fd.get(), 0700) != 0 ||
        ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return {};
    return name;
}

std::string DIRETORIO(std::string_view keepCase) {
    std::string dir;
    std::vector<char> buf(4096);
    // The buffer doubles on ERANGE. Any other getcwd error answers an empty text, which
    // NOME_DO_DIRETORIO_ATUAL with addSeparator "S" turns into "/".
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    dir = buf.data();
    return keepCase == "S" ? dir : rt::UPPER(dir);
}

std::string NOME_DO_DIRETORIO_ATUAL(std::string_view addSeparator, std::string_view keepCase) {
    std::string dir = DIRETORIO(keepCase);
    if (addSeparator == "S" && (dir.empty() || dir.back() != '/')) dir += '/';
    return dir;
}

// This is the current working folder, kept in its own case and ending in "/", and it is what
// KORVO_RUN__RT_OPENPROCESS puts before relative program names.
std::string MYRUN__PATH_CAMINHO_DO_ARQUIVO() { return NOME_DO_DIRETORIO_ATUAL("S", "S"); }

std::string MYRUN__DESCRICAO_DO_ERRO(int code) {
    auto it = errorTexts().find(code);
    // Example: 2 gives "2 File not found".
    if (it == errorTexts().end()) return kMsgNoErrorText + std::to_string(code);
    return std::to_string(code) + " " + it->second;
}

// Unlike KORVO_RUN__RT_OPENPROCESS, the program is used as given: no folder is prefixed, no
// existence check is made and no table row is written. Children started without waiting go into
// launched(), so that KORVO_RUN__CODIGO_DE_SAIDA can reap them.
bool MYRUN__OSHELL_RUN(const std::string& program, const std::string& params, bool wait) {
    rt::ProcessSpec spec;
    spec.argv = {program};
    for (std::string& p : splitParameters(params)) spec.argv.push_back(std::move(p));
    spec.discardOutput = true;
    spec.discardErrors = true;
    bool ok;
    if (wait) {
        ok = rt::runProcess(spec).ok();
    } else {
        int err = 0;
        std::optional<rt::Process> child = rt::Process::start(spec, err);
        ok = child.has_value();
        if (child) launched().emplace(child->pid(), std::move(*child));
    }
    if (!ok)
        alert(kMsgShellFailed + rt::doubleQuoted(program + (params.empty() ? "" : " " + params)) + kMsgShellFailed2);
    return ok;
}

bool MYRUN__01_OSHELL_RUN(const std::string& program, const std::string& params, bool wait) {
    return MYRUN__OSHELL_RUN(program, params, wait);
}

// The child program is taken from the current folder and fed 100 'X' characters plus a newline.
// The answer is the ok() of the waited run.
bool PAI_MAIN() {
    rt::ProcessSpec spec;
    spec.argv = {MYRUN__PATH_CAMINHO_DO_ARQUIVO() + kChildProgram};
    spec.input = std::string(100, 'X') + "\n";
    spec.discardErrors = true;
    return rt::runProcess(spec).ok();
}

// Reads at most 100 bytes, retrying when interrupted and gathering short reads, and stops at end
// of input or on an error. The result is trimmed to the bytes actually read, so PAI_MAIN's
// trailing newline, as the 101st byte, is never read.
std::string FILHO_MAIN() {
    std::string got(100, '\0');
    std::size_t have = 0;
    while (have < got.size()) {
        ssize_t n = ::read(0, got.data() + have, got.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    got.resize(have);
    return got;
}

}  // namespace rvz
