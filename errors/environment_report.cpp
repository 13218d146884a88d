/*
 * Builds a text report of the process at the moment of an error. The run-time facts come from a
 * replaceable source that defaults to `fatosDoProcesso`; the report also holds a snapshot of the
 * screen, setting labels, the work areas that have an alias, the error's fields, optionally the
 * call levels, and optionally the framed screen image. `Report` accumulates the lines, each ended
 * by CR-LF. The public entries differ only in the call levels passed and in the trace and screen
 * flags given to `montarRelatorio`.
 */
#include "errors/environment_report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "errors/error_texts.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/transform.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

// Empty until `definirFonteDeFatos` gives it a function; while it is empty, the report calls
// `fatosDoProcesso`.
FonteDeFatos& fonte() {
    static FonteDeFatos f;
    return f;
}

// The program's path as it was started: the first word of its command line.
std::string caminhoDoPrograma() {
    // The file holds the arguments separated by NUL bytes, so reading up to the first NUL gives
    // the first argument. A failed read leaves "".
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

class Report {
public:
    // `label` joins label and value with no separator, so each label text carries its own spacing.
    // `take` moves the text out, so the builder is spent after one call.
    void line(std::string_view text = {}) {
        out_ += text;
        out_ += errtexts::kCrLf;
    }
    void label(std::string_view label, std::string_view value = {}) {
        std::string l(label);
        l += value;
        line(l);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

FatosDoAmbiente fatosDoProcesso() {
    FatosDoAmbiente f;
    f.aplicacao = caminhoDoPrograma();
    char host[256] = {};
    // The buffer is zeroed and only size minus one is offered, so a truncated name still ends in
    // NUL. On failure `estacao` stays empty.
    if (gethostname(host, sizeof host - 1) == 0) f.estacao = host;
    f.disco = "/";
    std::error_code ec;
    // The error-code form leaves an empty path on failure instead of throwing.
    f.diretorio = std::filesystem::current_path(ec).string();
    struct utsname u {};
    if (uname(&u) == 0) f.sistema = std::string(u.sysname) + " " + u.release;
    f.versao = std::string(errtexts::kRuntimeVersion);
    // These are the compile date, time and compiler version of this file.
    f.build = std::string(__DATE__) + " " + __TIME__;
    f.compilador = std::string("GNU C++ ") + __VERSION__;
    f.multiThread = "NO";
    return f;
}

// Answers the previous source, so a caller can put it back.
FonteDeFatos definirFonteDeFatos(FonteDeFatos nova) {
    FonteDeFatos velha = std::move(fonte());
    fonte() = std::move(nova);
    return velha;
}

namespace {

// The report; the older copy of the module leaves out the call levels and
// always takes the screen image.
std::string montarRelatorio(const rt::Error& e, const CallLevels& levels, bool comRastro, bool semTelaSemOperador) {
    // The screen as the operator saw it when the error arrived, before
    // anything of the handler is drawn.
    const rt::Screen& screen = rt::screen();
    std::vector<std::string> screenRows;
    for (int r = 0; r < screen.rows(); ++r) screenRows.push_back(screen.rowText(r));
    const int width = screen.cols();

    // The fact source is called after the screen is captured.
    const FatosDoAmbiente f = fonte() ? fonte()() : fatosDoProcesso();
    Report r;

    // Title, date and time.
    r.line(" ");
    // The main title is centred in a fixed 79 columns, while the area, error and screen titles use
    // the screen width.
    r.line(rt::PADC(std::string(errtexts::kRuntimeName) + std::string(errtexts::kErrorLogTitle), 79, '-'));
    r.line();
    r.label(errtexts::kDate, rt::DTOC(rt::today()));
    r.label(errtexts::kTime, rt::timeText());
    r.line();
    // The process.
    r.label(errtexts::kAppName, f.aplicacao);
    r.label(errtexts::kWorkstation, f.estacao);
    r.label(errtexts::kMemory);
    r.label(errtexts::kDisk, f.disco);
    r.label(errtexts::kDirectory, f.diretorio);
    r.label(errtexts::kFreeSpace);
    r.line();
    // System and run-time.
    r.label(errtexts::kOpSystem, f.sistema);
    r.label(errtexts::kRtVersion, f.versao);
    r.label(errtexts::kRtBuild, f.build);
    r.label(errtexts::kCompiler, f.compilador);
    r.label(errtexts::kMultiThread, f.multiThread);
    r.label(errtexts::kOptimisation);
    if (rt::currentArea() != nullptr) {
        r.line();
        r.line(errtexts::kCurrentArea);
    }
    // Settings: labels only (the report's value step yields no text).
    r.line();
    r.line(rt::PADC(errtexts::kEnvTitle, 79, '-'));
    r.line();
    // Each setting name is padded with dots to 19 characters and followed by ": " with no value.
    for (std::string_view name : errtexts::kSettings) r.line(rt::PADR(name, 19, '.') + ": ");
    r.line();
    // Work areas with an alias.
    r.line(rt::PADC(errtexts::kAreasTitle, width, '-'));
    r.line();
    for (int n : rt::workAreas().usedAreas()) {
        rt::WorkArea* area = rt::workAreas().area(n);
        // Areas without an alias, and numbers with no area, are left out.
        if (area == nullptr || area->alias().empty()) continue;
        r.label(errtexts::kAreaNo);
        r.label(errtexts::kAlias, area->alias());
        r.label(errtexts::kRecno);
        r.label(errtexts::kFilter, area->filterText());
        r.label(errtexts::kRelation, area->relText(1));
        r.label(errtexts::kIndexOrder);
        r.label(errtexts::kActiveKey);
        r.line();
    }
    r.line();
    // The error object.
    r.line(rt::PADC(errtexts::kInternalTitle, width, '-'));
    r.line();
    r.label(errtexts::kSubsystem, e.subSystem);
    r.label(errtexts::kSystemCode);
    r.label(errtexts::kDefaultStatus);
    r.label(errtexts::kDescriptionLabel, e.description);
    r.label(errtexts::kOperation, e.operation);
    r.label(errtexts::kArguments, ERROR_LOG__ARGUMENTS(e));
    r.label(errtexts::kInvolvedFile, e.fileName);
    r.label(errtexts::kDosErrorCode);
    r.line();
    r.line();
    if (comRastro) {
        r.line(errtexts::kTraceTitle);
        r.line(errtexts::kTraceRule);
        for (const rt::Frame& level : levels) {
            // Listing stops at the first level whose name is null or empty. A line number such as
            // 1234 shows as "  1,234".
            if (!level.name || !*level.name) break;
            r.line(std::string(level.name) + " : " + rt::TRANSFORM(rt::Value(level.line), "999,999") +
                   std::string(errtexts::kTraceInModule) + moduleOfFile(level.file));
        }
        r.line();
        r.line();
    }
    // The screen, unless nobody watches it.
    if (!semTelaSemOperador || !rt::nameIsYes("W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG")) {
        r.line(rt::PADC(errtexts::kScreenTitle, width, '#'));
        r.line();
        // The frame is as wide as the screen's columns, the width the captured rows are drawn
        // between.
        const std::string frame = "+" + std::string(static_cast<std::size_t>(width), '-') + "+";
        r.line(frame);
        for (const std::string& row : screenRows) r.line("|" + row + "|");
        r.line(frame);
        r.line();
        r.line();
    }
    return r.take();
}

}  // namespace

std::string ERROR_LOG__LOG_DO_DOS(const rt::Error& error, const CallLevels& levels) {
    return montarRelatorio(error, levels, true, true);
}

std::string ERROR_LOG__LOG_DO_DOS(const rt::Error& error) { return ERROR_LOG__LOG_DO_DOS(error, rt::callStack()); }

std::string LOG_DOS_ERROR(const rt::Error& error) { return montarRelatorio(error, {}, false, false); }

std::string ERROR_LOG__OBTER_ERROR_LOG_NO_SISTEMA(std::string_view kind, const rt::Error& error,
                                                  const CallLevels& levels) {
    // Only kind "D" yields a report; every other kind answers "".
    if (kind == "D") return ERROR_LOG__LOG_DO_DOS(error, levels);
    return {};
}

}  // namespace rvz
