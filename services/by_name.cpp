// Calls into other subsystems by name.  Each goes through the routine
// registry under the routine's own name, so the caller works in every
// program of the family whatever subset of services it links and whatever
// layer it sits in, and a missing service degrades to the plainest
// behaviour instead of failing.
#include "services/by_name.h"

#include <cstdio>
#include <string>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/workarea.h"

namespace rvz::by_name {
namespace {

rt::Value call(std::string_view name, std::vector<rt::Value> args) {
    if (!rt::routineExists(name)) return {};
    return rt::callRoutine(name, args);
}

}  // namespace

int alerta(std::string_view text, const std::vector<std::string>& buttons) {
    if (!rt::routineExists("ALERTA")) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return 1;
    }
    rt::Array opts;
    for (const auto& b : buttons) opts.emplace_back(b);
    return static_cast<int>(call("ALERTA", {std::string(text), rt::Value::array(std::move(opts))}).toInt());
}

void gErro(std::string_view text) {
    if (!rt::routineExists("G_ERRO")) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    call("G_ERRO", {std::string(text)});
}

void gMens(std::string_view text) { call("G_MENS", {std::string(text)}); }

bool gConf(std::string_view text, std::string_view defaultAnswer) {
    if (!rt::routineExists("G_CONF")) return defaultAnswer == "S";
    return call("G_CONF", {std::string(text), std::string(defaultAnswer)}).logical();
}

void clearScreen() { rt::screen().clear(); }
void setColor(std::string_view color) { rt::screen().setColor(color); }
void sayAt(int row, int col, std::string_view text, std::string_view color) {
    auto& scr = rt::screen();
    const std::string previous = scr.setColor(color);
    scr.say(row, col, text);
    scr.setColor(previous);
}

void finalizar(int exitStatus) {
    rt::setExitStatus(exitStatus);
    call("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO", {});
    rt::quit(exitStatus);
}

void commitAll() { rt::workAreas().commitAll(); }

void backupToFolders(std::string_view fileName, int days, int lastN) {
    call("ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP", {std::string(fileName), "S", "N", days, lastN});
}

void updateStationRow(const std::vector<std::string>& values) {
    std::vector<rt::Value> args(values.begin(), values.end());
    call("ESTACAO__ATUALIZAR_DADOS", std::move(args));
}

}  // namespace rvz::by_name
