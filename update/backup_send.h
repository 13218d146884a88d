#pragma once
// Sending a backup of the suite's own database (the station settings'
// database) to the maker's site: dump, zip, upload by FTP.
//
// The upload needs an FTP session with the site, which only stations other
// than Linux open: on Linux ENVIAR_BKP_KORVO refuses at once.
#include <string>
#include <string_view>

namespace rvz {

namespace backup_send_texts {
inline constexpr std::string_view kConfirmaEnviar = "Confirma Enviar o BKP";
inline constexpr std::string_view kEspereFazendo = "Espere, fazendo o Backup...";
inline constexpr std::string_view kPastaRemota = "www/download/";
inline constexpr std::string_view kDesejaEnviar1 = "O\t Arquivo \"";  // + zip + kDesejaEnviar2
inline constexpr std::string_view kDesejaEnviar2 = "\", Backup Zipado Gerado, Deseja Enviar p a Korvo";
inline constexpr std::string_view kRotuloTipo = "P-PostGres/M-MySql.: ";
inline constexpr std::string_view kRotuloHost = "Host...............: ";
inline constexpr std::string_view kRotuloBase = "Base de Dados......: ";
inline constexpr std::string_view kRotuloUsuario = "Usuario............: ";
inline constexpr std::string_view kRotuloSenha = "Senha..............: ";
inline constexpr std::string_view kTipoNaoAchado3 = "Definido nesta DataBase - w__tipo__bd.: ";
inline constexpr std::string_view kErroConexao = "Erro de Conexao com o Banco de Dados, olhe o sql1.log ";
}  // namespace backup_send_texts

// Linux: G_ERRO("Nao Disponivel para Linux") and false.  Elsewhere:
// GR_ENVIAR__BKP_KORVO with the name in the screen value W_NOME_DO_BKP
// (the one-field form of those stations is not part of this build).
bool ENVIAR_BKP_KORVO();

// Confirms, dumps the station settings' database into name + ".backup" or
// the name the operator edited in its place (FAZER__BACKUP_NO_BD), zips the
// dump that was written into name + ".zip" and, when the operator agrees,
// uploads the zip to "www/download/" on the site with the progress bar.
// True only after a successful upload.
bool GR_ENVIAR__BKP_KORVO(std::string_view nome);

// A form that shows the station settings' connection (kind, host,
// database, user, the password as "*") and edits the dump's file name
// (name + ".backup") and the folder of the tools; then checks the
// connection and, confirmed, dumps that database (BKP_DATABASE_BD).  A
// failed connection is shown and the form comes back; a kind other than
// "P"/"M" is shown and ends the program (the ordered shut-down).  Esc
// answers false.
[[nodiscard]] bool FAZER__BACKUP_NO_BD(std::string_view nome);
// The same; `caminho` receives the path the dump was written to (the file
// name as the operator left it, cut to its field, in the current folder),
// "" when there was none.
[[nodiscard]] bool FAZER__BACKUP_NO_BD(std::string_view nome, std::string& caminho);

// Registers the routines above by name.
void registerBackupSendRoutines();

}  // namespace rvz
