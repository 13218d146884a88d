#include "errors/error_files.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "errors/error_texts.h"
#include "errors/secret_mask.h"
#include "runtime/clock.h"
#include "runtime/file_write.h"
#include "runtime/names.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;

std::string separador() {
    std::string s = rt::nameText("VBARRALINUX");
    return s.empty() ? std::string("/") : s;
}

std::string prefixoDoExecutavel() {
    std::string exe = rt::nameText("V_ARQUIVO_EXECUTAVEL");
    // Before the start-up named the program the file still needs a name.
    if (exe.find_first_not_of(' ') == std::string::npos) exe = "roviveza";
    return exe.substr(0, 8);
}

std::string carimbo() {
    auto t = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

// The report shows the screen and the statement that failed, row values
// included: readable by the owner alone.  Answers the name written ("" on
// failure); a name another process took meanwhile gets a suffix.
std::string gravar(const std::string& path, std::string_view text) {
    return rt::writeNewFile(path, mascararSenhas(std::string(text)), 0600).name;
}

}  // namespace

ArquivosDeErro nomesDosArquivosDeErro() {
    const std::string base = std::string(errtexts::kReportFolder) + separador() + prefixoDoExecutavel() +
                             std::string(errtexts::kFileInfix) + carimbo();
    std::error_code ec;
    for (int n = 1;; ++n) {
        std::string stem = n == 1 ? base : base + "_" + std::to_string(n);
        ArquivosDeErro a{stem + std::string(errtexts::kFirst) + std::string(errtexts::kLogExt),
                         stem + std::string(errtexts::kSecond) + std::string(errtexts::kLogExt)};
        if (!fs::exists(a.primeiro, ec) && !fs::exists(a.segundo, ec)) return a;
    }
}

ArquivosDeErro gravarArquivosDeErro(std::string_view primeiro, std::optional<std::string_view> segundo) {
    // The folder is the owner's alone, never made or passed through a link.
    (void)rt::makeFolders(std::string(errtexts::kReportFolder));
    ArquivosDeErro a = nomesDosArquivosDeErro();
    a.primeiro = gravar(a.primeiro, primeiro);
    a.segundo = segundo ? gravar(a.segundo, *segundo) : std::string();
    return a;
}

}  // namespace rvz
