// The error-report queue AU7: the writer (one row per code + sub-code, ever),
// the collector of error log files in the reports folder, the sender to the
// maker-site table, and the inconsistency row of AT5.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbaccess/open_table.h"
#include "errors/error_report.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

constexpr std::string_view kFila = "AU7";
// The code and sub-code under which the collector queues log files.
constexpr std::string_view kCodigoLogs = "0001LOGS";
constexpr std::string_view kSubCodigoLogs = "EMRELAT";
// The code given to the report file of a failing queue write.
constexpr std::string_view kFalhaNaFila = "Erro ao Gravar Erros para Enviar para a Korvo";

// Empty by default, so the sender finds no site connection until definirAcessoAoSite installs a
// function.
AbrirSite& abrirSite() {
    static AbrirSite a;
    return a;
}

// Pads on the right or cuts to exactly tamanho characters, giving the fixed key widths of the
// queue.
std::string ajustar(std::string_view texto, std::size_t tamanho) {
    return rt::PADR(texto, static_cast<std::int64_t>(tamanho));
}

// A missing field, or one that is not text, reads as "".
std::string campoTexto(std::string_view nome) {
    const rt::Value v = rt::fieldGetByName(nome);
    return v.isString() ? v.str() : std::string();
}

std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Only texto is upper-cased, so parte must already be upper case.
bool contemSemCaixa(std::string_view texto, std::string_view parte) {
    return rt::UPPER(texto).find(parte) != std::string::npos;
}

// Date and time of a file's last change, in local time.
std::pair<rt::Date, std::string> dataEHora(const std::filesystem::path& p) {
    std::error_code ec;
    const auto ft = std::filesystem::last_write_time(p, ec);
    // When the time cannot be read, the result is an empty date and "00:00:00".
    if (ec) return {rt::Date{}, "00:00:00"};
    // The file clock is converted to system_clock so the stamp can go through localtime_r.
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::filesystem::file_time_type::clock::to_sys(ft));
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&t, &tm);
    char hora[16];
    std::snprintf(hora, sizeof hora, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), hora};
}

}  // namespace

AbrirSite definirAcessoAoSite(AbrirSite abrir) {
    AbrirSite anterior = std::move(abrirSite());
    abrirSite() = std::move(abrir);
    return anterior;
}

bool ERROS__GRAVAR_ENVIOS_P_KORVO(std::string_view codigo, std::string_view subCodigo, std::string_view texto) {
    RT_ROUTINE("ERROS__GRAVAR_ENVIOS_P_KORVO");
    // The result of G_BD_ABRE is handed back to A1_BD_CLOS_ at the end, whatever happens in
    // between.
    const bool abriu = G_BD_ABRE(kFila);
    bool ok = false;
    const bool comConexao = SR_GETCNN(0) != nullptr;
    // Without a connection there is no transaction, and ok depends only on the protected block
    // finishing.
    if (comConexao) SR_BEGINTRANSACTION();
    auto falha = rt::protect([&] {
        rt::AreaSelect sel{kFila};
        rt::WorkArea* area = rt::currentArea();
        // A queue that did not open is raised as an error, so it takes the same report-file path
        // as any other failure.
        if (!sel.ok() || !area) {
            rt::Error e;
            e.subSystem = "KORVO";
            e.description = "Nao abriu a fila de erros " + std::string(kFila);
            e.operation = "ERROS__GRAVAR_ENVIOS_P_KORVO";
            rt::raise(std::move(e));
            return;
        }
        // Both keys are fixed width so that their concatenation is the seek key of order 1.
        // Example: "X" becomes "X" plus 19 spaces.
        const std::string c01 = ajustar(codigo, 20), c02 = ajustar(subCodigo, 30);
        area->orderListFocus(rt::Value(1));
        // After the seek, both fixed-width fields must match exactly; only then is the report
        // treated as already queued.
        const bool achou =
            area->seek(rt::Value(c01 + c02), false, false) && campoTexto("C01") == c01 && campoTexto("C02") == c02;
        // Each code and sub-code pair gets one row. An existing row is kept with its text
        // unchanged, and the call still answers true once committed.
        if (!achou) {
            rt::dbAppend();
            while (G_EM_USO()) {}
            rt::fieldPutByName("C01", rt::Value(c01));
            rt::fieldPutByName("C02", rt::Value(c02));
            // The cipher's bytes go in as hexadecimal text: a memo column on a
            // single-byte PostgreSQL database cannot hold every byte value.
            rt::fieldPutByName(
                "C09", rt::Value::memo(SR_STRTOHEX(rt::encipher(rt::ALLTRIM(texto), rt::nameText("V_SENHA_DO_ZIP")))));
            // C12 "N" marks the row as pending for the sender.
            rt::fieldPutByName("C12", rt::Value("N"));
            rt::fieldPutByName("C10", rt::Value(rt::DATE()));
            rt::fieldPutByName("C11", rt::Value(rt::TIME()));
            G_DESTRAVA();
            rt::workAreas().commitAll();
        }
        // A commit failure raises so that the rollback and the file report below run.
        ok = comConexao ? SR_COMMITTRANSACTION() : true;
        if (!ok) {
            rt::Error e;
            e.subSystem = "KORVO";
            e.description = "Falha ao confirmar a fila de erros";
            e.operation = "ERROS__GRAVAR_ENVIOS_P_KORVO";
            rt::raise(std::move(e));
        }
    });
    if (falha) {
        ok = false;
        if (comConexao) SR_ROLLBACKTRANSACTION();
        // Reported as a file, never through the queue again, so a failing
        // queue cannot loop.
        MOSTRA_E_GRAVA_ERRO(*falha, {}, "R", kFalhaNaFila);
    }
    // The transaction is ended after either a commit or a rollback.
    if (comConexao) SR_ENDTRANSACTION();
    A1_BD_CLOS_(kFila, rt::Value(abriu));
    return ok;
}

void ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT() {
    RT_ROUTINE("ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT");
    namespace fs = std::filesystem;
    std::error_code ec;
    // The reports folder is VRELAT under the current folder.
    const fs::path pasta = fs::current_path(ec) / rt::nameText("VRELAT");
    std::vector<fs::path> arquivos;
    for (const auto& e : fs::directory_iterator(pasta, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string nome = e.path().filename().string();
        // Names must start with k or K, end in .LOG in any case, and have at least five
        // characters.
        if (nome.size() >= 5 && (nome[0] == 'k' || nome[0] == 'K') && rt::UPPER(rt::RIGHT(nome, 4)) == ".LOG")
            arquivos.push_back(e.path());
    }
    // Sorted so that the files are queued in name order.
    std::sort(arquivos.begin(), arquivos.end());
    for (const fs::path& p : arquivos) {
        const std::string nome = p.filename().string();
        // Files without "_ERRO_" in the name, in any case, are erased without being queued.
        if (!contemSemCaixa(nome, "_ERRO_")) {
            fs::remove(p, ec);
            continue;
        }
        const auto [data, hora] = dataEHora(p);
        // A size error shows 0 in the header.
        const auto tamanho = fs::file_size(p, ec);
        // The header holds the name, date, time and size, then a blank line and the file's
        // content.
        const std::string texto = "Arquivo.: " + nome + " \r\n" + "Data.: " + rt::DTOC(data) + " - Hora.: " + hora +
                                  " - Tam.: " + std::to_string(ec ? 0 : tamanho) + " \r\n\r\n" + lerArquivo(p);
        // Every file is queued under the same code and sub-code. Since the writer keeps one row
        // per pair, a file that meets an existing row is answered true and erased without a new
        // row.
        if (ERROS__GRAVAR_ENVIOS_P_KORVO(kCodigoLogs, kSubCodigoLogs, texto)) fs::remove(p, ec);
    }
}

void ERROS__ENVIAR_DADOS_PARA_KORVO(std::string_view podeVerificar) {
    RT_ROUTINE("ERROS__ENVIAR_DADOS_PARA_KORVO");
    // Sends only with "S", and only when V_LINUX_NAO_CONECTA_INTERNET is not "S".
    if (podeVerificar != "S") return;
    if (rt::nameText("V_LINUX_NAO_CONECTA_INTERNET") == "S") return;
    const bool abriu = G_BD_ABRE(kFila);
    const int principal = static_cast<int>(rt::nameNumber("NCNN"));
    // Every exit goes through terminar. It clears the site connection global when declared, makes
    // the main connection active again, and hands the queue back to A1_BD_CLOS_ with G_BD_ABRE's
    // result.
    auto terminar = [&] {
        if (rt::globalExists("N_CNN_SITE_KORVO")) rt::setName("N_CNN_SITE_KORVO", rt::Value(0));
        if (principal > 0 && SR_GETCNN(principal)) SR_SETACTIVECONNECTION(principal);
        A1_BD_CLOS_(kFila, rt::Value(abriu));
    };
    rt::WorkArea* fila = rt::workAreas().byAlias(kFila);
    if (!fila) {
        terminar();
        return;
    }
    bool pendente = false;
    {
        rt::AreaSelect sel{kFila};
        fila->orderListFocus(rt::Value(2));
        // Order 2 finds a row whose C12 is "N". Without one, nothing is sent and the site function
        // is never called.
        pendente = fila->seek(rt::Value("N"), false, false) && campoTexto("C12") == "N";
    }
    if (!pendente) {
        terminar();
        return;
    }
    // The site function is called only when a pending row exists.
    const AcessoAoSite site = abrirSite() ? abrirSite()() : AcessoAoSite{};
    // Sending needs a positive connection, a non-empty alias and an open area under that alias.
    if (site.conexao > 0 && !site.alias.empty() && rt::workAreas().byAlias(site.alias)) {
        rt::AreaSelect sel{kFila};
        fila->orderListFocus(rt::Value(1));
        // Order 1 walks the whole queue, and each pending row is sent under its own transactions.
        rt::dbGoTop();
        while (!rt::isEof()) {
            if (campoTexto("C12") == "N") {
                // The site copy and the local mark each run under a transaction on their own
                // connection; a raised failure rolls back both.
                SR_BEGINTRANSACTION(site.conexao);
                if (principal > 0) SR_BEGINTRANSACTION(principal);
                auto falha = rt::protect([&] {
                    const std::string campos[] = {"C01", "C02", "C09", "C12", "C10", "C11"};
                    std::vector<rt::Value> valores;
                    // The values are read from the queue row before the site area is selected,
                    // since fieldGetByName reads the current area.
                    for (const auto& c : campos) valores.push_back(rt::fieldGetByName(c));
                    {
                        rt::AreaSelect s{site.alias};
                        rt::dbAppend();
                        while (G_EM_USO()) {}
                        // Fields are copied by name, so the site area needs fields with these six
                        // names.
                        for (std::size_t i = 0; i < std::size(campos); ++i) rt::fieldPutByName(campos[i], valores[i]);
                        G_DESTRAVA();
                    }
                    while (G_EM_USO()) {}
                    // Back in the queue area once the inner selection ends, the row is marked "E"
                    // so it is no longer pending.
                    rt::fieldPutByName("C12", rt::Value("E"));
                    G_DESTRAVA();
                    rt::workAreas().commitAll();
                    // The main connection is committed only after the site commit succeeds; either
                    // failure raises.
                    if (!SR_COMMITTRANSACTION(site.conexao) || (principal > 0 && !SR_COMMITTRANSACTION(principal))) {
                        rt::Error e;
                        e.subSystem = "KORVO";
                        e.description = "Falha ao confirmar o envio do erro";
                        rt::raise(std::move(e));
                    }
                });
                if (falha) {
                    // The row stays pending and is tried again next time.
                    SR_ROLLBACKTRANSACTION(site.conexao);
                    if (principal > 0) SR_ROLLBACKTRANSACTION(principal);
                }
                SR_ENDTRANSACTION(site.conexao);
                if (principal > 0) SR_ENDTRANSACTION(principal);
            }
            rt::dbSkip(1);
        }
    }
    // The site connection is ended whenever one was given, even when its alias was not open; its
    // area is closed first.
    if (site.conexao > 0) {
        if (!site.alias.empty() && rt::workAreas().byAlias(site.alias))
            rt::workAreas().close(rt::workAreas().areaOfAlias(site.alias));
        SR_ENDCONNECTION(site.conexao);
    }
    terminar();
}

bool GRAVAR_ERRO_PARA_KORVO_K_VERSAO(std::string_view codigoErro, std::string_view codigoLocal, std::string_view texto1,
                                     std::string_view texto2, std::string_view texto3) {
    RT_ROUTINE("GRAVAR_ERRO_PARA_KORVO_K_VERSAO");
    const bool abriu = G_BD_ABRE("AT5");
    bool ok = false;
    // Nothing is written when AT5 is not open, and the result stays false.
    if (rt::workAreas().byAlias("AT5")) {
        rt::AreaSelect sel{std::string_view("AT5")};
        if (sel.ok() && rt::currentArea()) {
            rt::dbAppend();
            while (G_EM_USO()) {}
            rt::fieldPutByName("C500", rt::Value(codigoErro));
            rt::fieldPutByName("C501", rt::Value(codigoLocal));
            rt::fieldPutByName("C502", rt::Value(texto1));
            rt::fieldPutByName("C503", rt::Value(texto2));
            rt::fieldPutByName("C504", rt::Value(texto3));
            rt::fieldPutByName("C001", rt::Value(rt::nameText("VUSU")));
            rt::fieldPutByName("C262", rt::Value(rt::DATE()));
            rt::fieldPutByName("C263", rt::Value(rt::LEFT(rt::TIME(), 5)));
            G_DESTRAVA();
            rt::workAreas().commitAll();
            ok = true;
        }
    }
    // AT5 is handed back to A1_BD_CLOS_ with G_BD_ABRE's result on both paths.
    A1_BD_CLOS_("AT5", rt::Value(abriu));
    return ok;
}

}  // namespace rvz
