#include "dbadmin/import.h"

#include <filesystem>
#include <optional>
#include <set>
#include <span>

#include "console/frames.h"
#include "console/gauge.h"
#include "console/messages.h"
#include "dbaccess/lost_connection.h"
#include "dbadmin/export_report.h"
#include "dbadmin/import_copy.h"
#include "dbadmin/import_files.h"
#include "dbadmin/import_names.h"
#include "dbadmin/import_texts.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {

namespace tx = import_texts;

constexpr int kTonFrequencia = 900;
constexpr int kTonDuracao = 10;
constexpr double kEsperaNaoAchou = 15;

bool allTablesMode(const rt::Value& WPAR) { return WPAR.isString() && rt::UPPER(rt::ALLTRIM(WPAR.str())) == "T"; }

// The one table the operator names; nullopt on Esc or a refused
// confirmation.
std::optional<std::string> askTableName() {
    rt::Screen& s = rt::screen();
    s.say(9, 5, tx::kRotuloArquivo);
    rt::GetField g;
    g.row = 9;
    g.col = 5 + static_cast<int>(tx::kRotuloArquivo.size()) + 1;
    g.value = rt::Value(rt::PADR(tx::kNomeInicial, tx::kLarguraNome));
    g.valid = [](rt::GetField& f) { return !rt::ALLTRIM(f.value.str()).empty(); };
    std::vector<rt::GetField> gets{std::move(g)};
    // The operator sees where he types.
    s.setCursorVisible(true);
    do {
        if (rt::readModal(gets).escaped) return std::nullopt;
    } while (rt::ALLTRIM(gets[0].value.str()).empty());
    if (!G_CONF(tx::kConfirmaDados)) return std::nullopt;
    return rt::ALLTRIM(gets[0].value.str());
}

// The tables of the connection as the server names them (case and all),
// so that of two tables one file's name takes ("m001_dbf" and "M001_DBF")
// each is seen; a name the session cannot write as it shows.
std::vector<std::string> listedTables(int ncnn, std::set<std::string>& exact) {
    std::vector<std::string> out;
    SR_CONNECTION* c = SR_GETCNN(ncnn);
    const std::optional<std::vector<ListedTable>> list = c ? listSchemaTables(*c) : std::nullopt;
    if (!list) return out;
    for (const ListedTable& t : *list) {
        out.push_back(t.reachable() ? t.name : t.shown);
        if (t.reachable()) exact.insert(t.name);
    }
    return out;
}

// The progress lines inside the box are written up to its right edge, so
// a shorter text leaves nothing of the longer one it replaces (a count of
// 158 after one of 1580 must not read 1580).
constexpr int kFimDaCaixa = 72;

class ImportScreen {
public:
    ImportScreen(ImportRun& run, std::set<std::string> listed)
        : run_(run), s_(rt::screen()), listed_(std::move(listed)) {}

    void linha(int row, int col, std::string text) {
        const std::size_t width = static_cast<std::size_t>(kFimDaCaixa - col + 1);
        if (text.size() < width) text.resize(width, ' ');
        s_.say(row, col, text);
    }

    void tableOut(const std::string& problem) {
        const std::string line = rt::oneLine(problem);
        run_.problems.push_back(line);
        G_ERRO(line);
    }

    bool ended() const { return run_.ended || lost_; }

    // The connection is lost (told): the run stops, nothing after it could
    // be read.
    bool lost(const std::string& onde) {
        if (!lost_) lost_ = avisarSeConexaoPrincipalPerdida(onde);
        return lost_;
    }

    // One listed or typed name (listed: as the server holds it).
    void handle(const std::string& name, bool todos, std::size_t pos, std::size_t total, int ncnn) {
        if (conexaoPrincipalPerdida()) {
            avisarConexaoPrincipalPerdida(std::string(tx::kImportando) + name);
            lost_ = true;
            return;
        }
        // Shown as the driver names its own tables, upper case; any other
        // name as the server holds it ("M001_DBF" beside "m001_dbf").
        const std::string shown = todos && nameMapsToItself(name) ? rt::UPPER(name) : name;
        // A name the run leaves out only moves the gauge: a row of them (the
        // driver's tables, listed after the suite's) reaches the terminal as
        // one update, with what comes after them.
        const bool leftOut = todos && !importTakesInAllMode(name);
        if (!leftOut) quiet_.reset();
        else if (!quiet_) quiet_.emplace(s_);
        G_GAUGE(17, 20, tx::kGaugeCaracter, rt::nameText("VCOR_PADRAO"), tx::kGaugeCorCheia, static_cast<double>(pos),
                static_cast<double>(total));
        if (leftOut) return;
        const std::optional<ImportNames> names = importNames(name);
        if (!names) {
            tableOut(std::string(tx::kNomeSemDbf) + shown);
            return;
        }
        // The driver reads a file's table by one name: the file's in lower
        // case with "_dbf".  The import writes the file only when that name
        // is this table's, whole.
        const std::string own = importedTableName(*names);
        if (!nameMapsToItself(own)) {
            tableOut(importProblemLine(*names, tx::kNomeLongo));
            return;
        }
        if (todos && name != own) {
            const ImportNames asListed{names->dbf, name};
            tableOut(importProblemLine(
                asListed, std::string(listed_.count(own) ? tx::kArquivoDeOutraTabela : tx::kSoPeloNome) + own));
            return;
        }
        linha(7, 10, std::string(tx::kImportando) + shown);
        linha(22, 63, shown);
        const bool existe = SR_EXISTTABLE(names->table, std::nullopt, ncnn);
        // Not found may be a question the server never answered.
        if (!existe && lost(std::string(tx::kNaoAchou) + names->table)) return;
        if (!todos && !existe && !G_CONF(std::string(tx::kConfirmaArquivo) + names->table)) return;
        if (existe) {
            linha(15, 15, std::string(tx::kAchou) + names->table);
        } else {
            linha(16, 15, std::string(tx::kNaoAchou) + names->table);
            s_.tone(kTonFrequencia, kTonDuracao);
            rt::inkey(kEsperaNaoAchou);
        }

        ImportHooks hooks;
        hooks.opened = [&](std::int64_t rows) {
            linha(
                8, 10,
                std::string(tx::kTotalArquivos) + std::to_string(total) + std::string(tx::kLido) + std::to_string(pos));
            linha(9, 10, std::string(tx::kTotalRegistros) + std::to_string(rows));
            std::error_code ec;
            G_MENS(std::string(tx::kEspereCopiando) + names->dbf + std::string(tx::kParaPasta) +
                   std::filesystem::current_path(ec).string());
        };
        hooks.beforeRow = [](std::int64_t n) { G_MENS(std::string(tx::kGravando) + rt::PADL(std::to_string(n), 7)); };
        hooks.retryOpen = [&](const std::string&) {
            return G_CONF(std::string(tx::kTentarDeNovo) + name + std::string(tx::kTentarDeNovoFim));
        };
        // The older files of the table before are gone before this one is
        // written: the run never holds more than one table's.
        older_.removeNow();
        ImportOutcome got = importTableToDbf(*names, ncnn, hooks);
        if (got.ok) {
            run_.imported.push_back(names->dbf + ".dbf");
            run_.widened.insert(run_.widened.end(), got.widened.begin(), got.widened.end());
            older_ = std::move(got.older);
            if (!got.changed.empty()) {
                // Each in the log as it is in the report; the screen says
                // how many, and the first.
                for (const std::string& line : got.changed) SR_MSGLOGFILE({rt::Value(line)});
                run_.changed.insert(run_.changed.end(), got.changed.begin(), got.changed.end());
                G_ERRO(importChangesLine(*names, got.changedCount, got.changed));
            }
            // Rows the driver's rules left out: in the log and the report,
            // each rule on the screen.
            for (const std::string& line : got.leftOut) {
                SR_MSGLOGFILE({rt::Value(line)});
                G_ERRO(line);
            }
            run_.leftOut.insert(run_.leftOut.end(), got.leftOut.begin(), got.leftOut.end());
        } else if (got.newDbfNotOpened) {
            // The operator would not try again: the run ends here.
            run_.problems.push_back(importProblemLine(*names, got.problem));
            G_ERRO(std::string(tx::kNaoAbriuDbf) + name);
            run_.ended = true;
        } else if (const std::string problem = importProblemLine(*names, got.problem); lost(problem)) {
            // The screen says the connection is lost; the report and the
            // log keep what became of the table.
            run_.problems.push_back(problem);
        } else {
            tableOut(problem);
        }
    }

    // The end of the run: the screen it leaves is shown whole, and the
    // older files of the last table go once the program waits for the
    // operator (at once when the program is ending).
    void finish() {
        if (run_.ended) older_.removeNow();
        else older_.removeWhenIdle();
        quiet_.reset();
    }

private:
    ImportRun& run_;
    rt::Screen& s_;
    std::set<std::string> listed_;          // the names listed, as the server holds them (all-tables mode)
    std::optional<rt::ScreenBatch> quiet_;  // held while the gauge moves past names left out
    OlderFiles older_;                      // the last table's older files, still on disk
    bool lost_ = false;                     // the connection was found lost (and told)
};

// The report of the run, when it has something to say, and its name told.
void writeReport(ImportRun& run) {
    const std::string text = importReportText(run);
    if (text.empty()) return;
    const std::string stamp = exportStamp(rt::DTOS(rt::today()), rt::timeText());
    // It quotes values of the rows: the owner's alone, as the export's; it
    // replaces the user's own report of a run in the same minute, as the
    // export's does.
    const rt::WrittenFile f = rt::replaceOwnFile(importReportFileName(stamp), text, 0600);
    if (!f.ok()) {
        G_ERRO(std::string(tx::kNaoGravou) + f.error);
        return;
    }
    run.reportFile = f.name;
    G_ERRO(std::string(tx::kRelatorioEm) + f.name);
}

}  // namespace

std::string importProblemLine(const ImportNames& names, std::string_view problem) {
    return rt::oneLine(std::string(tx::kTabela) + names.table + std::string(tx::kArquivoDaTabela) + names.dbf +
                       ".dbf: " + std::string(problem));
}

std::string importChangesLine(const ImportNames& names, std::int64_t count, const std::vector<std::string>& lines) {
    // The first line without the table's name, which the line starts with.
    std::string first = lines.empty() ? std::string() : lines.front();
    const std::string lead = std::string(tx::kTabela) + names.table + ", ";
    if (first.rfind(lead, 0) == 0) first.erase(0, lead.size());
    return importProblemLine(names, (count == 1 ? std::string(tx::kUmValorAlterado)
                                                : std::to_string(count) + std::string(tx::kValoresAlterados)) +
                                        std::string(tx::kVerRelatorio) + first);
}

std::string importReportText(const ImportRun& run) {
    std::string out;
    const auto line = [&](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    // A section as the export's report starts one: a blank line, the title
    // and a rule.
    const auto section = [&](std::string_view title, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        line(" ");
        line(title);
        line(std::string(42, '-'));
        for (const std::string& l : lines) line(l);
    };
    section(tx::kNaoImportadas, run.problems);
    section(tx::kCamposAumentados, run.widened);
    section(tx::kValoresGravadosComAlteracao, run.changed);
    section(tx::kRegistrosDeixadosDeFora, run.leftOut);
    if (!out.empty()) out += "\r\n";
    return out;
}

std::string importReportFileName(std::string_view stamp) {
    return std::string(tx::kArquivoRelatorio) + std::string(stamp) + ".log";
}

ImportRun runImport(const rt::Value& WPAR) {
    RT_ROUTINE("IMPORTAR");
    ImportRun run;
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion saved = s.saveAll();
    const bool todos = allTablesMode(WPAR);
    // The work screen's own frame, title line and rows, clear of what the
    // menu drew under them.
    s.clearRect(1, 0, 3, 79);
    G_LIMPA();
    G_TELA(tx::kTitulo, tx::kSistema);

    std::vector<std::string> nomes;
    bool go = true;
    if (todos) {
        go = G_CONF(tx::kConfirmaTodos) || G_CONF(tx::kConfirmaDados);
    } else if (std::optional<std::string> nome = askTableName()) {
        nomes.push_back(*nome);
    } else {
        go = false;
    }

    std::optional<ImportScreen> screen;
    if (go) {
        G_CAIXA(4, 5, 23, 73);
        const int ncnn = static_cast<int>(rt::nameNumber("NCNN"));
        std::set<std::string> exact;
        if (todos) nomes = listedTables(ncnn, exact);
        screen.emplace(run, std::move(exact));
        // An empty list may be one the server never gave.
        if (todos && nomes.empty()) screen->lost(std::string(tx::kConfirmaTodos));
        for (std::size_t i = 0; i < nomes.size() && !screen->ended(); ++i)
            screen->handle(nomes[i], todos, i + 1, nomes.size(), ncnn);
        writeReport(run);
    }
    s.setCursorVisible(false);
    s.restore(saved);
    if (screen) screen->finish();
    return run;
}

void IMPORTAR(const rt::Value& WPAR) {
    if (runImport(WPAR).ended) {
        rt::workAreas().closeAll();
        rt::quit(1);
    }
}

void registerImportRoutines() {
    rt::registerRoutine(
        "IMPORTAR",
        [](std::span<rt::Value> a) {
            IMPORTAR(a.empty() ? rt::Value{} : a[0]);
            return rt::Value{};
        },
        false, "import of SQL tables into DBF files");
}

}  // namespace rvz
