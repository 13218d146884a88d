#pragma once
// FTP with the maker's site: connecting, downloading a file into the
// program folder, the size of a file in the current folder, and the
// progress callbacks.
//
// A Linux station never opens an interactive session: FTP_NO_SITE__CONECTAR
// answers false at once there, and downloads take the direct path (one
// transfer of "www/" + folder + file with the fall-back password).  The
// password goes to the transfer library only: no command line, script or
// log ever holds it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/ftp_session.h"

namespace rvz {

// Messages of this unit.
namespace ftp_texts {
inline constexpr std::string_view kNaoConectou = "Nao Conseguiu conectar com o site ";          // + host
inline constexpr std::string_view kNaoCwd = "Nao Executou o Comando oFtp:cwd( ";                // + root + " )"
inline constexpr std::string_view kNaoDownload = "Nao Executou o Comando oFtp:downloadFile( ";  // + name + " )"
inline constexpr std::string_view kNaoUpload = "Nao Executou o Comando oFtp:uploadFile( ";      // + zip + " )"
inline constexpr std::string_view kFechaComando = " )";
inline constexpr std::string_view kNaoBaixou = "Nao Baixou Arquivo ";  // + "<file>"
}  // namespace ftp_texts

// Connects the client to the maker's site: first with V_SENHA_SITE_KORVO,
// then with the fall-back password.  Linux: false at once.  When both fail
// the operator is told (not in the standard-routine runner).
[[nodiscard]] bool FTP_NO_SITE__CONECTAR(std::unique_ptr<rt::ftp::Session>& cliente);

// Downloads `arquivo` from the folder (default V_DIRETORIO_NO_SITE) into the
// program folder; true when the file is there afterwards.  W_SILENCIO "S"
// keeps the messages of the session path quiet.
bool FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(std::string_view arquivo, std::string_view W_SILENCIO = "N",
                                       std::string_view diretorio = {});

// Size of `arquivo` in the client's current folder, looked up in its listing
// (any case); the name as the server spells it goes to `nomeBaixado` and
// `achou` tells whether it was listed.  0 when the listing fails or the file
// is not there.
std::int64_t FTP_NO_SITE__TAMANHO_DO_ARQUIVO(rt::ftp::Session& cliente, std::string_view arquivo,
                                             std::string& nomeBaixado, bool& achou);

// Progress of a transfer: the file name at row MAXROW-1 and below it a bar
// of INT(MAXCOL * sent / total) shade cells over the width; the cursor stays
// where it was.  Always true.
bool FTPPROGRESS(std::int64_t enviados, std::int64_t total, std::string_view arquivo);
// Callbacks that show nothing.
bool FTPPROGRESS_VE();
bool FTP_NAO_PROGRESS();

// The Linux download: "www/" (any case) taken off the front of the folder,
// "/" put at its end, the local copy removed, then the transfer of
// "www/" + folder + file into program folder + file.
bool baixarArquivoDireto(std::string_view arquivo, std::string_view diretorio);

// The endpoint of the maker's FTP host with the given password.
rt::ftp::Endpoint enderecoFtpDoSite(std::string_view senha);

}  // namespace rvz
