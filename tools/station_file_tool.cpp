// station_file_tool: writes and shows the station settings file "korvo.ini"
// with the same code the program reads it with.
//
//   station_file_tool write <file> [--older-cipher] [name=value ...]
//       The password is never taken from the command line (other users can
//       read it there): it comes from the environment variable
//       RVZ_STATION_SENHA, or from the first line of standard input with
//       --senha-stdin.
//   station_file_tool dump <file> [--show-password]
//
// Names: tipo (P or M, required) usuario database host, and the fields diretorio servidor
// ip_servidor letra compartilhamento dir_servidor manter atualizacao
// atual_raruzizu nome_pc codigo_estacao acesso_site gateway ip_fixo
// plataforma ip_local rota.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/cipher.h"
#include "runtime/file_write.h"
#include "startup/entry.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace {

using rvz::station::Record;

constexpr std::string_view kKey = "plum_vexa_trowd";

struct FieldName {
    std::string_view name;
    std::size_t number;
};

constexpr FieldName kFields[] = {
    {"diretorio", rvz::station::kDiretorio},
    {"servidor", rvz::station::kServidorOuEstacao},
    {"ip_servidor", rvz::station::kIpServidor},
    {"letra", rvz::station::kLetraMapeamento},
    {"compartilhamento", rvz::station::kCompartilhamento},
    {"dir_servidor", rvz::station::kDirServidor},
    {"manter", rvz::station::kManterMapeamento},
    {"atualizacao", rvz::station::kAtualizacao},
    {"atual_raruzizu", rvz::station::kAtualRaruzizu},
    {"nome_pc", rvz::station::kNomeDoPc},
    {"codigo_estacao", rvz::station::kCodigoEstacao},
    {"acesso_site", rvz::station::kAcessoSite},
    {"gateway", rvz::station::kGateway},
    {"ip_fixo", rvz::station::kIpFixo},
    {"plataforma", rvz::station::kLinuxOuWindows},
    {"ip_local", rvz::station::kIpLocal},
    {"rota", rvz::station::kRotaLinux},
};

int usage() {
    std::fprintf(stderr,
                 "uso: station_file_tool write <arquivo> [--older-cipher] [--senha-stdin] [nome=valor ...]\n"
                 "     station_file_tool dump <arquivo> [--show-password]\n");
    return 2;
}

bool setValue(Record& r, std::string_view name, std::string value) {
    if (name == "tipo") r.tipo = std::move(value);
    else if (name == "usuario") r.usuario = std::move(value);
    else if (name == "database") r.database = std::move(value);
    else if (name == "host") r.host = std::move(value);
    else {
        for (const auto& f : kFields)
            if (f.name == name) {
                r.field(f.number) = std::move(value);
                return true;
            }
        return false;
    }
    return true;
}

int write(int argc, char** argv) {
    const std::string path = argv[2];
    Record r;
    bool older = false;
    bool senhaStdin = false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--older-cipher") {
            older = true;
            continue;
        }
        if (arg == "--senha-stdin") {
            senhaStdin = true;
            continue;
        }
        const auto eq = arg.find('=');
        if (eq == std::string_view::npos) return usage();
        const std::string_view name = arg.substr(0, eq);
        if (name == "senha") {
            std::fprintf(stderr, "a senha nao e aceita na linha de comando: use RVZ_STATION_SENHA ou --senha-stdin\n");
            return 2;
        }
        if (!setValue(r, name, std::string(arg.substr(eq + 1)))) {
            std::fprintf(stderr, "nome desconhecido: %.*s\n", static_cast<int>(name.size()), name.data());
            return 2;
        }
    }
    // The server letter decides where the station's data goes: only P or M
    // (either case, stored as its capital); a typo or a missing letter
    // would send every run to the other server.
    const std::optional<std::string> letra = rvz::letraDoServidor(r.tipo);
    if (!letra) {
        std::fprintf(stderr, "%s\n", rvz::avisoDeTipoInvalido(r.tipo).c_str());
        return 1;
    }
    r.tipo = *letra;
    if (senhaStdin) {
        std::getline(std::cin, r.senha);
    } else if (const char* env = std::getenv("RVZ_STATION_SENHA")) {
        r.senha = env;
    }
    std::string error;
    const auto plain = rvz::station::build(r, &error);
    if (!plain) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (older) {
        // Only for preparing files in the format older programs wrote.
        const rt::WrittenFile written = rt::replaceFile(path, rt::legacyCipher(*plain, kKey), 0600);
        if (!written.ok()) std::fprintf(stderr, "%s\n", written.error.c_str());
        return written.ok() ? 0 : 1;
    }
    if (!rvz::station::writeFile(path, *plain, kKey, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int dump(int argc, char** argv) {
    const std::string path = argv[2];
    const bool show = argc > 3 && std::string_view(argv[3]) == "--show-password";
    const auto res = rvz::station::readFile(path, kKey);
    if (res.status == rvz::station::ReadStatus::Missing) {
        std::fprintf(stderr, "arquivo nao encontrado: %s\n", path.c_str());
        return 1;
    }
    if (res.status == rvz::station::ReadStatus::Unusable) {
        std::fprintf(stderr, "arquivo nao pode ser usado: %s\n", res.reason.c_str());
        return 1;
    }
    if (res.status == rvz::station::ReadStatus::Inconsistent) {
        if (res.reason.empty()) std::fprintf(stderr, "arquivo inconsistente: %s\n", path.c_str());
        else std::fprintf(stderr, "arquivo inconsistente: %s %s\n", path.c_str(), res.reason.c_str());
        return 1;
    }
    const Record& r = res.record;
    std::printf("cifra=%s\n", res.olderCipher ? "antiga" : "atual");
    std::printf("tipo=%s\nusuario=%s\nsenha=%s\ndatabase=%s\nhost=%s\n", r.tipo.c_str(), r.usuario.c_str(),
                show ? r.senha.c_str() : (r.senha.empty() ? "" : "********"), r.database.c_str(), r.host.c_str());
    for (const auto& f : kFields)
        std::printf("%.*s=%s\n", static_cast<int>(f.name.size()), f.name.data(), r.field(f.number).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view cmd = argv[1];
    if (cmd == "write") return write(argc, argv);
    if (cmd == "dump") return dump(argc, argv);
    return usage();
}
