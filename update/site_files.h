#pragma once
// What the maker's site publishes: the list of executables (from the site
// database, or from the enciphered control file "n797v.kor" when the
// database cannot be reached), the neutral names under which each
// executable is stored there, and downloading a new executable into the
// program folder under its local name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

namespace site_texts {
inline constexpr std::string_view kArquivoDeControle = "n797v.kor";
inline constexpr std::string_view kNaoAchouNaPasta = "Nao Achou na Pasta Local o Arquivo ";
inline constexpr std::string_view kNaoBaixouEAtualizou = ", Nao Baixou e Atualizou ";
inline constexpr std::string_view kErroAoRenomear = "Erro Ao Renomear ";
inline constexpr std::string_view kPara = " para ";
}  // namespace site_texts

// One downloadable executable: its site names per build kind, its local
// name after the download, and whether it also goes to the versions folder.
struct ArquivoDoSite {
    std::string executavel;  // "KORVO005.EXE"
    std::string nomeDbf;     // site name of the DBF build ("D")
    std::string nomeBd;      // site name of the database build ("B")
    std::string nomeLocal;   // "korvo005__novo.exe"
    bool pastaDeVersoes = false;
};

// The table of site names.
const std::vector<ArquivoDoSite>& SITE__ARQUIVOS_NOMES_E_DIRETORIOS();
// The entry of an executable (any case, trimmed); nullptr when unknown.
const ArquivoDoSite* arquivoDoSite(std::string_view executavel);

// One published executable, as the site list holds it.
struct PublicadoNoSite {
    std::string tipo;     // kind of file
    std::string bdOuDbf;  // "B" / "D"
    std::string codigo;   // upper-case file name
    rt::Date dataCompilacao;
    std::string horaCompilacao;
    std::string versao;
    std::int64_t tamanho = 0;
    std::string campo8, campo9;  // upload date and time
};

// The control file's plain text: records separated by `finalLinha`, fields
// by `separador`; field 3 upper-cased, field 4 a yyyymmdd date, field 7 a
// number.  Empty records are skipped; missing fields are blank.
std::vector<PublicadoNoSite> lerArquivoDeControle(std::string_view texto, std::string_view separador,
                                                  std::string_view finalLinha);

// Deciphers a control file's bytes with the station settings key; nullopt
// when they are not a control file enciphered under that key.
std::optional<std::string> decifrarArquivoDeControle(std::string_view dados);
// Downloads a control file silently from the site folder (default
// V_DIRETORIO_NO_SITE) into the program folder, reads and removes it, and
// deciphers it; nullopt when it did not come down or does not decipher.
std::optional<std::string> baixarArquivoDeControle(std::string_view nome, std::string_view pasta = {});

// The site list as rows {kind, build kind, upper-case name, build date,
// build time, version, size, field 8, field 9}.
rt::Value paraLinhas(const std::vector<PublicadoNoSite>& lista);

// The site list: every kor008_dbf row in tag "01" order when the site
// database can be reached (table and connection closed again, the previous
// connection active), otherwise the control file downloaded from the
// new-files folder (deciphered in memory and removed from disk).  The row
// of `exe` (the station's build kind first) gives the version, date, time
// and size outputs; they are left alone when it is not listed.
std::vector<PublicadoNoSite> listaDoSite();
rt::Value ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS(std::string_view exe, std::string* versao = nullptr,
                                                           rt::Date* data = nullptr, std::string* hora = nullptr,
                                                           std::int64_t* tamanho = nullptr);

// Downloads the executable of the build kind ("B"/"D") from the new-files
// folder, else from the second folder, and renames it to its local name,
// which goes to `baixado`.  The size argument is carried, not checked.
bool ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO(std::string_view exe, std::string_view bdOuDbf, std::int64_t tamanho,
                                             std::string& baixado);

}  // namespace rvz
