/*
 * Gets the list of executables published on the maker's site and downloads a new build of one.
 * listaDoSite reads kor008_dbf from the site database. Only when that table cannot be opened does
 * it fall back to a control file fetched by FTP, deciphered with the station key and split into
 * records. ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS picks one executable's entry from that
 * list. ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO maps an executable to its file names on the site,
 * downloads one of them and renames it to its local name.
 */
#include "update/site_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/files.h"
#include "sqldriver/sqlconnection.h"
#include "update/ftp_site.h"
#include "update/site_database.h"
#include "update/site_settings.h"

namespace rvz {

namespace tx = site_texts;
namespace fs = std::filesystem;

namespace {

// Splits at every occurrence, so adjacent separators give empty pieces and a trailing separator
// gives an empty last piece; an empty separator returns the text whole.
std::vector<std::string> partes(std::string_view texto, std::string_view separador) {
    std::vector<std::string> out;
    if (separador.empty()) {
        out.emplace_back(texto);
        return out;
    }
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fim = texto.find(separador, inicio);
        if (fim == std::string_view::npos) {
            out.emplace_back(texto.substr(inicio));
            return out;
        }
        out.emplace_back(texto.substr(inicio, fim - inicio));
        inicio = fim + separador.size();
    }
}

std::string campoTexto(std::string_view nome) {
    const rt::Value v = rt::fieldGetByName(nome);
    return v.isString() ? v.str() : std::string();
}

std::string entreAspas(std::string_view t) { return "\"" + std::string(t) + "\""; }

std::string naPastaDoPrograma(std::string_view nome) {
    std::error_code ec;
    return (fs::current_path(ec) / std::string(nome)).string();
}

// Reads kor008_dbf on the site connection; nullopt when it cannot be opened.
std::optional<std::vector<PublicadoNoSite>> lerDoBancoDoSite() {
    const int anterior = SR_GETACTIVECONNECTION();
    // This call may create kor008_dbf; 0 means no usable site table, which sends the caller to the
    // control file.
    const int conexao = SITE__ABRIR_ARQ_DO_SITE(true, "A");
    if (conexao <= 0) return std::nullopt;
    std::vector<PublicadoNoSite> lista;
    {
        // Rows are read in tag "01" order, TIPO+BDOUDBF+CODIGO; when the alias cannot be selected,
        // an empty list still comes back as the database answer.
        rt::AreaSelect sel{kAliasExecutaveis};
        if (sel.ok()) {
            rt::ordSetFocus(rt::Value("01"));
            rt::dbGoTop();
            while (!rt::isEof()) {
                PublicadoNoSite p;
                p.tipo = campoTexto("TIPO");
                p.bdOuDbf = campoTexto("BDOUDBF");
                // Codes are trimmed and upper-cased so that they compare equal to the upper-cased
                // request.
                p.codigo = rt::UPPER(rt::ALLTRIM(campoTexto("CODIGO")));
                const rt::Value data = rt::fieldGetByName("DATACOMPIL");
                if (data.isDate()) p.dataCompilacao = data.date();
                p.horaCompilacao = rt::PADR(campoTexto("HORACOMPIL"), 8);
                // The version keeps at most its first 10 characters, trimmed.
                p.versao = std::string(rt::ALLTRIM(rt::LEFT(campoTexto("VERSAOCOMP"), 10)));
                const rt::Value tamanho = rt::fieldGetByName("TAMANHO");
                p.tamanho = tamanho.isNumber() ? tamanho.toInt() : 0;
                const rt::Value envio = rt::fieldGetByName("DATAENVIO");
                // The send date is kept as DTOS text, empty when the field holds no date.
                p.campo8 = envio.isDate() ? rt::DTOS(envio.date()) : std::string();
                p.campo9 = campoTexto("HORAENVIO");
                lista.push_back(std::move(p));
                rt::dbSkip(1);
            }
        }
    }
    // The site connection is ended after each read, and the connection active before is made
    // active again.
    A1_BD_CLOS_(kAliasExecutaveis);
    fecharConexaoDoSite();
    if (anterior > 0 && SR_GETCNN(anterior)) SR_SETACTIVECONNECTION(anterior);
    return lista;
}

std::vector<PublicadoNoSite> lerDoArquivoDeControle() {
    const SiteSettings s = siteSettings();
    // The control file is fetched from the new-builds folder of the site settings; a failed
    // download or decipher gives an empty list.
    const auto texto = baixarArquivoDeControle(tx::kArquivoDeControle, s.diretorioNovo);
    if (!texto) return {};
    return lerArquivoDeControle(*texto, s.separadorCampo, s.finalLinha);
}

}  // namespace

const std::vector<ArquivoDoSite>& SITE__ARQUIVOS_NOMES_E_DIRETORIOS() {
    // Each entry maps an executable name, upper-case as arquivoDoSite expects, to its two file
    // names on the site and the local name of its new build.
    static const std::vector<ArquivoDoSite> tabela = {
        {"RARUZIZU.EXE", "b435567.sys", "b879878.sys", "raruzizu__novo.exe", false},
        {"VARIVODA.EXE", "d335796.sys", "d624594.sys", "varivoda__novo.exe", false},
        {"KORVO005.EXE", "a543785.sys", "a867346.sys", "korvo005__novo.exe", true},
        {"KCOLINUX", "c876562.sys", "c345561.sys", "kcolinux__novo", false},
        {"KORVO005", "f132452.sys", "f235359.sys", "korvo005__novo", true},
    };
    return tabela;
}

const ArquivoDoSite* arquivoDoSite(std::string_view executavel) {
    const std::string procurado = rt::UPPER(rt::ALLTRIM(executavel));
    // Exact match after the request is trimmed and upper-cased; unknown names give nullptr.
    for (const auto& a : SITE__ARQUIVOS_NOMES_E_DIRETORIOS())
        if (a.executavel == procurado) return &a;
    return nullptr;
}

std::vector<PublicadoNoSite> lerArquivoDeControle(std::string_view texto, std::string_view separador,
                                                  std::string_view finalLinha) {
    std::vector<PublicadoNoSite> lista;
    for (const std::string& registro : partes(texto, finalLinha)) {
        // Blank records, such as the one after a trailing line end, are skipped.
        if (rt::ALLTRIM(registro).empty()) continue;
        std::vector<std::string> c = partes(registro, separador);
        // Short records are padded to nine fields, so missing fields read as empty text, and
        // fields past the ninth are ignored. Example: a record with three fields leaves the
        // version, size, send date and send time empty.
        c.resize(std::max<std::size_t>(c.size(), 9));
        PublicadoNoSite p;
        p.tipo = c[0];
        p.bdOuDbf = c[1];
        p.codigo = rt::UPPER(c[2]);
        p.dataCompilacao = rt::STOD(rt::ALLTRIM(c[3]));
        p.horaCompilacao = c[4];
        p.versao = c[5];
        const rt::Value n = rt::VAL(c[6]);
        p.tamanho = n.isNumber() ? n.toInt() : 0;
        p.campo8 = c[7];
        p.campo9 = c[8];
        lista.push_back(std::move(p));
    }
    return lista;
}

std::optional<std::string> decifrarArquivoDeControle(std::string_view dados) {
    return rt::decipher(dados, siteSettings().chaveEstacao);
}

std::optional<std::string> baixarArquivoDeControle(std::string_view nome, std::string_view pasta) {
    // Downloaded quietly; any failure of the FTP step gives nullopt.
    if (!FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(nome, "S", pasta)) return std::nullopt;
    const std::string caminho = naPastaDoPrograma(nome);
    std::string dados;
    {
        // Read whole and in binary, so no byte is translated before deciphering.
        std::ifstream in(caminho, std::ios::binary);
        std::ostringstream o;
        o << in.rdbuf();
        dados = o.str();
    }
    std::error_code ec;
    fs::remove(caminho, ec);  // the file never stays on disk, enciphered or not
    return decifrarArquivoDeControle(dados);
}

rt::Value paraLinhas(const std::vector<PublicadoNoSite>& lista) {
    rt::Array linhas;
    for (const auto& p : lista)
        linhas.push_back(rt::arr({p.tipo, p.bdOuDbf, p.codigo, p.dataCompilacao, p.horaCompilacao, p.versao,
                                  rt::Value(static_cast<long long>(p.tamanho)), p.campo8, p.campo9}));
    return rt::Value::array(std::move(linhas));
}

std::vector<PublicadoNoSite> listaDoSite() {
    // A database answer wins even when it is empty; the control file is read only when the table
    // could not be opened.
    if (auto doBanco = lerDoBancoDoSite()) return std::move(*doBanco);
    return lerDoArquivoDeControle();
}

rt::Value ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS(std::string_view exe, std::string* versao, rt::Date* data,
                                                           std::string* hora, std::int64_t* tamanho) {
    RT_ROUTINE("ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS");
    const std::vector<PublicadoNoSite> lista = listaDoSite();
    const std::string procurado = rt::UPPER(rt::ALLTRIM(exe));
    // Any station setting other than "D" counts as database.
    const std::string tipoDaEstacao = rt::nameText("V_DBF_OU_BD") == "D" ? "D" : "B";
    const PublicadoNoSite* achado = nullptr;
    for (const auto& p : lista) {
        if (p.codigo != procurado) continue;
        // The first row with the code is kept, unless a later one matches the station type while
        // the kept one does not. Example: rows for KORVO005 with "D" and then "B" on a "B" station
        // give the second.
        if (!achado || (achado->bdOuDbf != tipoDaEstacao && p.bdOuDbf == tipoDaEstacao)) achado = &p;
    }
    // The outputs are written only when a row was found; the whole list comes back either way.
    if (achado) {
        if (versao) *versao = achado->versao;
        if (data) *data = achado->dataCompilacao;
        if (hora) *hora = achado->horaCompilacao;
        if (tamanho) *tamanho = achado->tamanho;
    }
    return paraLinhas(lista);
}

bool ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO(std::string_view exe, std::string_view bdOuDbf, std::int64_t,
                                             std::string& baixado) {
    RT_ROUTINE("ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO");
    const ArquivoDoSite* a = arquivoDoSite(exe);
    if (!a) return false;
    // Only "D", in any case, selects the DBF file name; anything else selects the database one.
    const std::string nomeNoSite = rt::UPPER(rt::ALLTRIM(bdOuDbf)) == "D" ? a->nomeDbf : a->nomeBd;
    const SiteSettings s = siteSettings();
    // The new-builds folder is tried first, then the second folder.
    if (!FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(nomeNoSite, "S", s.diretorioNovo))
        FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(nomeNoSite, "S", s.diretorio02);
    const std::string origem = naPastaDoPrograma(nomeNoSite);
    const std::string fim = std::string(tx::kNaoBaixouEAtualizou) + entreAspas(a->executavel);
    std::error_code ec;
    // Success is judged by the file being present in the program folder, whichever download
    // produced it.
    if (!fs::is_regular_file(origem, ec)) {
        G_ERRO(std::string(tx::kNaoAchouNaPasta) + entreAspas(nomeNoSite) + fim);
        return false;
    }
    const std::string destino = naPastaDoPrograma(a->nomeLocal);
    // The download is renamed to the entry's local new-build name; baixado is set only after this
    // succeeds.
    if (!ARQUIVOS__RENOMEAR(origem, destino)) {
        G_ERRO(std::string(tx::kErroAoRenomear) + entreAspas(nomeNoSite) + std::string(tx::kPara) +
               entreAspas(a->nomeLocal) + fim);
        return false;
    }
    baixado = a->nomeLocal;
    return true;
}

}  // namespace rvz
