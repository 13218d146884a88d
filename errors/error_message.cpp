/*
 * Builds the texts of an error from rt::Error and the caller's frames: the one-line message, the
 * argument list, the per-level report with CR LF endings, the operator's description and the
 * console lines. The console lines reuse the operator description and split it at each CR. Both
 * the level report and the console trace stop at the first frame without a name.
 */
#include "errors/error_message.h"

#include <cstring>

#include "errors/error_texts.h"
#include "errors/secret_mask.h"
#include "runtime/convert.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

std::string lineText(int line) { return std::to_string(line); }

std::string nameOr(const char* text) { return text && *text ? std::string(text) : std::string(errtexts::kNotFound); }

// The error's module as shown: the source file without its folders.
std::string moduleOf(const rt::Error& e) {
    return e.moduleName.empty() ? std::string() : moduleOfFile(e.moduleName.c_str());
}

}  // namespace

std::string moduleOfFile(const char* file) {
    if (!file || !*file) return std::string(errtexts::kNotFound);
    // Only '/' separates folders. Example: "src/app/menu.prg" gives "menu.prg", and a name with no
    // slash is returned whole.
    const char* slash = std::strrchr(file, '/');
    return slash ? std::string(slash + 1) : std::string(file);
}

std::string ERROR_LOG__ERRORMESSAGE(const rt::Error& e) {
    // Severity above 1 is an error; 0 and 1 are warnings.
    std::string text(e.severity > 1 ? errtexts::kError : errtexts::kWarning);
    text += " ";
    text += e.subSystem.empty() ? std::string(errtexts::kUnknown) : e.subSystem;
    text += "/" + std::to_string(e.subCode);
    text += "  " + e.description;
    // The file name wins over the operation. With neither, nothing follows the description.
    if (!e.fileName.empty()) text += ": " + e.fileName;
    else if (!e.operation.empty()) text += ": " + e.operation;
    return text;
}

std::string ERROR_LOG__ARGUMENTS(const rt::Error& e) {
    std::string text;
    for (std::size_t i = 0; i < e.args.size(); ++i) {
        const rt::Value& a = e.args[i];
        // Indexes start at 1 and are padded to two places, so the third argument reads " [ 3]".
        text += " [" + rt::PADL(std::to_string(i + 1), 2) + "] = Type: " + rt::typeText(a);
        if (a.isNil()) continue;
        // An operand may be a memo of megabytes: its head is enough to tell
        // it, and the files and the table row stay small.  Masked before
        // the cut, which could split a password.
        std::string value = rt::toText(a);
        // Only values longer than kExcerptBytes are masked and cut; shorter ones go in as they
        // are.
        if (value.size() > rt::kExcerptBytes) value = rt::excerpt(mascararSenhas(std::move(value)));
        text += " Val: " + value;
    }
    return text;
}

std::string mensagemDoNivel(const rt::Error& e, const CallLevels& levels) {
    const std::string end = " " + std::string(errtexts::kCrLf);
    std::string text;
    text += std::string(errtexts::kProcName) + e.procName + end;
    text += std::string(errtexts::kModuleName) + moduleOf(e) + end;
    text += std::string(errtexts::kDescription) + e.description + end;
    // The line number is left-padded to width 10.
    text += std::string(errtexts::kProcLine) + rt::PADL(lineText(e.procLine), 10) + end;
    for (const rt::Frame& f : levels) {
        if (!f.name || !*f.name) break;  // the walk stops at the first level without a name
        text += std::string(errtexts::kCalledFrom) + nameOr(f.name) + "(" + lineText(f.line) +
                std::string(errtexts::kInModule) + moduleOfFile(f.file) + end;
    }
    return text;
}

// Operating-system code 0 means there is none, so the text is empty.
std::string textoDoDos(const rt::Error& e) {
    if (e.osCode == 0) return {};
    return std::string(errtexts::kDosError) + std::to_string(e.osCode) + ")";
}

std::string descricaoParaOperador(const rt::Error& e) {
    std::string text = ERROR_LOG__ERRORMESSAGE(e) + std::string(errtexts::kCr);
    if (std::string dos = textoDoDos(e); !dos.empty()) text += dos + std::string(errtexts::kCr);
    // The place line has no closing CR; the description ends there.
    text += e.procName + "(" + lineText(e.procLine) + std::string(errtexts::kInModuleLower) + moduleOf(e);
    return text;
}

std::vector<std::string> linhasDoConsole(const rt::Error& e, const CallLevels& levels) {
    std::vector<std::string> lines;
    std::string first = descricaoParaOperador(e);
    if (std::string dos = textoDoDos(e); !dos.empty()) first += " " + dos;
    // The description's own line breaks become console lines.
    std::size_t start = 0;
    // Example: "A\rB\rC" yields "A", "B" and "C". A trailing CR yields a final empty line.
    for (std::size_t cr; (cr = first.find('\r', start)) != std::string::npos; start = cr + 1)
        lines.push_back(first.substr(start, cr - start));
    lines.push_back(first.substr(start));
    // This empty line separates the description from the trace.
    lines.emplace_back();
    lines.push_back(std::string(errtexts::kErrorAt) + e.procName + "(" + lineText(e.procLine) +
                    std::string(errtexts::kInModule) + moduleOf(e));
    for (const rt::Frame& f : levels) {
        if (!f.name || !*f.name) break;
        lines.push_back(std::string(errtexts::kCalledFrom) + nameOr(f.name) + "(" + lineText(f.line) +
                        std::string(errtexts::kInModule) + moduleOfFile(f.file));
    }
    lines.emplace_back();
    return lines;
}

}  // namespace rvz
