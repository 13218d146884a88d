#include "console/file_refusals.h"

#include <string_view>

#include "console/messages.h"
#include "console/unattended.h"
#include "runtime/error.h"

namespace rvz {

namespace {

constexpr std::string_view kNaoGravou = "Nao Gravou o Arquivo ";
constexpr std::string_view kNaoGravouNaPasta = "Nao Gravou na Pasta ";
constexpr std::string_view kGravadoEm = "; gravado em ";

std::string_view motivo(rt::Refusal why) {
    switch (why) {
        case rt::Refusal::SymbolicLink: return "e um link simbolico";
        case rt::Refusal::NotRegularFile: return "nao e um arquivo comum";
        case rt::Refusal::OtherOwner: return "pertence a outro usuario";
        case rt::Refusal::OtherNames: return "tem outros nomes (link fisico)";
        case rt::Refusal::LinkedFolder: return "e um link simbolico";
    }
    return "";
}

}  // namespace

std::string refusedFileText(const rt::RefusedFile& file) {
    const std::string_view head = file.why == rt::Refusal::LinkedFolder ? kNaoGravouNaPasta : kNaoGravou;
    std::string text = std::string(head) + file.path + ": " + std::string(motivo(file.why));
    if (!file.instead.empty()) text += std::string(kGravadoEm) + file.instead;
    return text;
}

void installRefusedFileNotice() {
    rt::setRefusedFileNotice([](const rt::RefusedFile& file) {
        // The status row shows it; an unattended run logs it instead and
        // fails when something it was to write is missing.  A log whose
        // lines went on under the next free name lost none of them: the
        // run is told, not failed (or any user who can write the folder
        // could fail the night's run with an empty file).
        G_ERRO(refusedFileText(file));
        if (runIsUnattended() && file.instead.empty()) rt::setExitStatus(1);
    });
}

}  // namespace rvz
