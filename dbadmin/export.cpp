#include "dbadmin/export.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/frames.h"
#include "console/gauge.h"
#include "console/messages.h"
#include "console/unattended.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/export_columns.h"
#include "dbadmin/export_copy.h"
#include "dbadmin/export_files.h"
#include "dbadmin/export_fit.h"
#include "dbadmin/export_lock.h"
#include "dbadmin/export_report.h"
#include "dbadmin/export_texts.h"
#include "dbadmin/structure.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/regular_file.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/stop_signal.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/session_watch.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_index_defer.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/tables_ahead.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace tx = export_texts;

int ExportResult::exitStatus() const {
    if (stopSignal != 0) return 128 + stopSignal;
    if (duplicateField || busy || lockFailed || schemaRefused || filesFailed > 0 || filesUnwritten > 0 ||
        connectionLost)
        return export_status::Failed;
    if (rowsRefused > 0 || filesSkipped > 0 || filesRefused > 0) return export_status::Refused;
    return export_status::Complete;
}

namespace {

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }

// Opens a DBF file in the source area under "arq_orig" with the default
// driver.  A file that cannot be read answers false (no error dialog: the
// export reports it itself) and leaves the reader's words in `why`;
// `refused` tells a name refused for what stands under it (or under its
// memo's name) from a file that cannot be read.
// `area` and `alias` open it elsewhere (the next file, read while this
// one's rows go in).
bool abrirOrigem(const ExportFile& file, bool allowDuplicates, std::string& why, bool sequential = false,
                 bool* refused = nullptr, int area = tx::kAreaOrigem, std::string_view alias = tx::kAliasOrigem) {
    rt::WorkAreas& areas = rt::workAreas();
    areas.close(area);
    rt::OpenInfo info;
    info.name = file.path;
    info.alias = std::string(alias);
    info.area = area;
    info.shared = true;
    info.readOnly = true;
    info.allowDuplicateFields = allowDuplicates;
    info.sequential = sequential;
    bool opened = false;
    std::optional<rt::Error> e = rt::protect([&] { opened = areas.use(info); });
    if (!e && opened && areas.area(area) != nullptr) return true;
    why = e ? (e->description.empty() ? rt::errorText(*e) : e->description) : std::string();
    if (refused) *refused = e && e->subCode == rt::kRefusedFileSubCode;
    return false;
}

// The structure a table is created with, as the file describes it.  The
// width of a memo in a file is the size of its block pointer (ten digits,
// or a 4-byte binary number in Visual FoxPro files), not a column type:
// every memo taken from a file is a text memo of the classic width 10 (a
// width of 4 is how a program asks the driver for an XML column).
std::vector<rt::FieldInfo> estruturaDoArquivo(std::vector<rt::FieldInfo> fields) {
    for (rt::FieldInfo& f : fields)
        if (f.type == 'M') f.len = 10;
    return fields;
}

// The field list of a table whose columns are the plain {name, type,
// width, decimals} rows a file describes (no column of the catalogue's
// keys, no not-null rule), or nothing when the list holds more.
std::optional<std::vector<rt::FieldInfo>> camposSimples(const rt::Value& fields) {
    if (!fields.isArray()) return std::nullopt;
    for (const rt::Value& row : *fields.arr())
        if (!row.isArray() || row.size() > 4) return std::nullopt;
    std::optional<std::vector<rt::FieldInfo>> out;
    rt::protect([&] { out = rt::parseFieldList(fields, "DBCREATE"); });
    return out;
}

// What the catalogue tells of a file (its dictionary lookup), and the
// structure its table is made with.
struct Consulta {
    rt::Value fields;  // the structure
    std::string alias, key, description, found;
    int keyIndex = 0;
};

Consulta consultar(const ExportFile& f, rt::WorkArea& src) {
    Consulta c;
    c.fields = rt::fieldListValue(estruturaDoArquivo(src.fields()));
    TABELAS__OBTER_DADOS(f.name, c.fields, c.alias, c.keyIndex, c.key, c.description, c.found);
    return c;
}

// Lets go of what was made ahead for a table when its file is left without
// the table's create having taken it (the file skipped, refused, failed).
class LetGoAhead {
public:
    LetGoAhead(std::shared_ptr<TablesAhead> ahead, std::string key) : ahead_(std::move(ahead)), key_(std::move(key)) {}
    ~LetGoAhead() {
        if (ahead_ && !key_.empty()) ahead_->release(key_);
    }
    LetGoAhead(const LetGoAhead&) = delete;
    LetGoAhead& operator=(const LetGoAhead&) = delete;

private:
    std::shared_ptr<TablesAhead> ahead_;
    std::string key_;
};

// A file that cannot be read: the operator sees why (the reader names the
// fault: "record count 1000 runs past the end of the file"), and the same
// words go to the driver's error log beside the refused rows and to the
// report's list of files not exported.
void naoAbriu(const ExportFile& file, const std::string& why, ExportReport& report) {
    const std::string text = std::string(tx::kNaoConseguiuAbrir) + file.name + (why.empty() ? "" : ": " + why);
    SR_MSGLOGFILE({rt::Value(text)});
    report.addFailedFile(text);
    G_ERRO(text);
}

// The progress lines inside the box: each one is written over the whole
// width of the box, so a shorter text leaves nothing of the longer one it
// replaces (a count of 20 after one of 3000 must not read 2000).
constexpr int kColunaLinhas = 10;
// The server's words quoted in the report's list of files, at most.
constexpr std::size_t kPalavrasNoRelatorio = 200;
constexpr std::size_t kLarguraLinhas = 63;  // up to the box's right edge

std::string linhaInteira(std::string text) {
    if (text.size() < kLarguraLinhas) text.resize(kLarguraLinhas, ' ');
    return text;
}

// The words of an error raised on the way to a file's rows, on one line
// and short (a driver error goes on with the statement it sent).
std::string errorWords(const rt::Error& e) {
    return rt::excerpt(rt::oneLine(e.description.empty() ? rt::errorText(e) : e.description), kPalavrasNoRelatorio);
}

SR_CONNECTION* conexao() { return SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN"))); }

// After something failed on the way to a file's rows (its table could not
// be made or opened): a session of the run that is gone is why, and the
// run stops there as on any lost connection.
bool sessaoPerdida(std::string& reason) {
    SR_CONNECTION* c = conexao();
    if (!c) return false;
    if (std::string why = endedSession(*c); !why.empty()) {
        reason = why;
        return true;
    }
    if (!c->sessionLost()) return false;
    reason = c->cSQLError.empty() ? c->LastError() : c->cSQLError;
    return true;
}

class Exportacao {
public:
    Exportacao(bool unattended, const ExportCopyOptions& options)
        : unattended_(unattended), options_(options), s_(rt::screen()) {}

    ExportResult run() {
        // Deleted records stay behind, whoever calls the export.
        rt::SettingsGuard settings;
        rt::settings().deleted = true;
        const rt::ScreenRegion saved = s_.saveAll();
        const bool wasCursor = s_.cursorVisible();
        rt::ScreenScope scope;
        scope.declare("W_EXP_DBF", unattended_ ? "S" : "N");
        scope.declare("W_INDEXAR", "S");
        scope.declare("W_PADRAO_O_MESMO_PARA_TODOS", " ");
        scope.declare("W_O_MESMO_PARA_TODOS", " ");
        if (!rt::lookupName("V_PASSOU_BD")) rt::declareGlobal("V_PASSOU_BD", false);
        if (!rt::lookupName("V_ENTER")) rt::declareGlobal("V_ENTER", "\r\n");

        if (!unattended_ && !perguntar()) {
            result_.cancelled = true;
            finish(saved, wasCursor);
            return result_;
        }
        // Held while the tables are worked on, and let go as soon as that
        // work ends, whichever way it ends: never across a wait for the
        // operator once nothing more is done (a screen left at its last key
        // would keep every other export out of the database).
        trava_.emplace();
        if (!trava_->held()) {
            const bool busy = trava_->busy();
            const std::string failure = trava_->failure();
            liberarTrava();
            if (busy) {
                G_ERRO(tx::kOutraExportacao);
                result_.busy = true;
            } else {
                // The server's words come on several lines; the message
                // and its log line take one.
                const std::string text = std::string(tx::kNaoReservou) + rt::oneLine(failure);
                SR_MSGLOGFILE({rt::Value(text)});
                G_ERRO(text);
                result_.lockFailed = true;
            }
            finish(saved, wasCursor);
            return result_;
        }
        // The tables go into the driver's schema: one the account may not
        // make tables in stops the run before any is touched, saying so.
        if (SR_CONNECTION* c = conexao()) {
            if (const std::string refused = schemaRefusal(*c, true); !refused.empty()) {
                liberarTrava();
                const std::string text = std::string(tx::kEsquemaRecusado) + refused;
                SR_MSGLOGFILE({rt::Value(text)});
                G_ERRO(text);
                result_.schemaRefused = true;
                finish(saved, wasCursor);
                return result_;
            }
        }
        // What the server took the last time is asked again in each run
        // (an administrator may have changed it in between); a load session
        // an earlier run lost (and stopped for) is not this run's.
        if (SR_CONNECTION* c = conexao()) {
            c->oServerTakesLocalFiles.reset();
            c->ForgetEndedLoadConnection();
        }
        files_ = listExportFiles(mask_);
        result_.files = static_cast<int>(files_.size());
        if (files_.empty()) {
            // Nothing to do is no failure, but a scheduled run started in the
            // wrong folder must not pass in silence.  No table is touched.
            liberarTrava();
            std::error_code ec;
            G_ERRO(std::string(tx::kNenhumArquivo) + mask_ + std::string(tx::kNaPasta) +
                   rt::doubleQuoted(std::filesystem::current_path(ec).string()));
        }
        G_CAIXA(4, 5, 23, 73);
        if (!verificarCampos()) {
            result_.duplicateField = true;
            for (const std::string& aviso : naoGravados_) G_ERRO(aviso);
            return result_;
        }
        {
            // SIGINT, SIGTERM and SIGHUP stop the run at its next safe
            // point rather than in the middle of its sessions' work.
            const rt::StopAtSafePoints stopAtSafePoints;
            exportar();
            // Nothing made ahead outlives the run (the next file's table,
            // when the run stopped before it).
            adiantados_.clear();
            ahead_.reset();
        }
        if (const int sig = rt::stopSignal()) {
            interrompida(sig);
            liberarTrava();
            return result_;
        }
        fechar();
        liberarTrava();
        for (const std::string& aviso : naoGravados_) G_ERRO(aviso);
        avisarRecusados();
        if (!unattended_) {
            G_MENS(tx::kTecleParaContinuar);
            rt::inkey(0);
        }
        finish(saved, wasCursor);
        return result_;
    }

private:
    void liberarTrava() { trava_.reset(); }

    void finish(const rt::ScreenRegion& saved, bool wasCursor) {
        if (unattended_) return;
        s_.restore(saved);
        s_.setCursorVisible(false);
        (void)wasCursor;
    }

    // The mask and the index answer; false when the operator left.
    bool perguntar() {
        G_LIMPA();
        G_TELA(tx::kTitulo, tx::kSistema);
        std::vector<rt::GetField> gets(2);
        s_.say(6, 5, tx::kRotuloArquivos);
        gets[0].row = 6;
        gets[0].col = 5 + static_cast<int>(tx::kRotuloArquivos.size()) + 1;
        gets[0].value = rt::PADR(tx::kMascaraInicial, 12);
        gets[0].valid = [](rt::GetField& f) { return !rt::ALLTRIM(f.value.str()).empty(); };
        s_.say(7, 5, tx::kRotuloIndexar);
        gets[1].row = 7;
        gets[1].col = 5 + static_cast<int>(tx::kRotuloIndexar.size()) + 1;
        gets[1].value = std::string("S");
        gets[1].picture = "!";
        gets[1].valid = [](rt::GetField& f) { return !rt::ALLTRIM(f.value.str()).empty(); };
        auto complete = [&gets] {
            for (auto& g : gets)
                if (!g.valid(g)) return false;
            return true;
        };
        s_.setCursorVisible(true);
        do {
            if (rt::readModal(gets).escaped) return false;
        } while (!complete());
        s_.setCursorVisible(false);
        mask_ = rt::ALLTRIM(gets[0].value.str());
        indexar_ = upperTrim(gets[1].value.str()) == "S";
        rt::setName("W_INDEXAR", indexar_ ? "S" : "N");
        if (!G_CONF(tx::kConfirmaDados)) {
            G_MENS(tx::kTecleParaContinuar);
            rt::inkey(0);
            return false;
        }
        return true;
    }

    std::string contagem(std::size_t position) const {
        return std::string(tx::kTotalDeArquivos) + std::to_string(files_.size()) + std::string(tx::kLido) +
               std::to_string(position);
    }

    // Pass 1: every file opens and names each field once.
    bool verificarCampos() {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            ExportFile& f = files_[i];
            s_.say(12, kColunaLinhas, linhaInteira(std::string(tx::kVerificando) + f.name));
            s_.say(13, kColunaLinhas, linhaInteira(contagem(i + 1)));
            std::string why;
            if (f.controlCharacters) {
                // Refused as a file that cannot be read: it is told, and
                // the run goes on with the others.
                naoAbriu(f, std::string(tx::kNomeComControle), report_);
                unreadable_.push_back(i);
                continue;
            }
            // A name past the characters the driver reads leads it to
            // another table (the one of its last 30 characters): left
            // out before anything is asked or read of it.
            if (const std::string inteiro = rt::LOWER(uncutSqlName(f.name)); inteiro.size() > kSqlNameLength) {
                semTabela(i, std::string(tx::kATabela) + inteiro + std::string(tx::kNomeLongo));
                continue;
            }
            bool refused = false;
            if (!abrirOrigem(f, true, why, false, &refused)) {
                if (refused) {
                    recusar(f, why);
                    refused_.push_back(i);
                } else {
                    naoAbriu(f, why, report_);
                    unreadable_.push_back(i);
                }
                continue;
            }
            const std::optional<std::string> dup = duplicateFieldName(rt::workAreas().area(tx::kAreaOrigem)->fields());
            rt::workAreas().close(tx::kAreaOrigem);
            if (dup) {
                const std::string text = std::string(tx::kErroNoArquivo) + f.name + std::string(tx::kTemOCampo) + *dup +
                                         std::string(tx::kDuplicado);
                liberarTrava();  // nothing is exported
                s_.say(9, 8, text);
                // The report lists it, with the files found unreadable
                // before it: nothing else says later why the run exported
                // nothing.
                report_.addFailedFile(text + std::string(tx::kNadaExportado));
                gravarRelatorio(exportStamp(rt::DTOS(rt::today()), rt::timeText()));
                G_ERRO(text);
                return false;
            }
            // Two files of the run that lead to one table ("M003.DBF" and
            // "m003.dbf" in a folder that tells them apart): the first in
            // the run's order has it, the other is left out, told, and
            // never replaces the first's table.
            const std::string tabela = sqlTableName(f.name);
            if (const auto dono = donos_.find(tabela); dono != donos_.end())
                semTabela(i, std::string(tx::kATabela) + rt::LOWER(tabela) + std::string(tx::kTambemDoArquivo) +
                                 nomeNoDisco(files_[dono->second]) + std::string(tx::kQueVemAntes));
            else donos_.emplace(tabela, i);
        }
        return true;
    }

    // A file's name as it stands in the folder ("M003.DBF" beside
    // "m003.dbf").
    static std::string nomeNoDisco(const ExportFile& f) { return std::filesystem::path(f.path).filename().string(); }

    // A file whose name leads to no table of its own: told with why, in
    // the driver's log too, listed in the report, and left out of the run
    // (no table is looked at, made ahead or touched for it).
    void semTabela(std::size_t i, const std::string& why) {
        const std::string text =
            std::string(tx::kArquivo2) + nomeNoDisco(files_[i]) + std::string(tx::kNaoExportado) + why;
        SR_MSGLOGFILE({rt::Value(text)});
        report_.addFileWithoutTable(text);
        G_ERRO(text);
        semTabela_.push_back(i);
        ++result_.filesSkipped;
    }

    static bool listed(const std::vector<std::size_t>& list, std::size_t i) {
        return std::find(list.begin(), list.end(), i) != list.end();
    }

    // A name under which (or under whose memo's name) stands no file to
    // read: told with its kind, in the driver's log too, listed in the
    // report, and the run goes on with the others.
    void recusar(const ExportFile& f, const std::string& why) {
        const std::string text = std::string(tx::kArquivo2) + f.name + std::string(tx::kNaoExportado) + why;
        SR_MSGLOGFILE({rt::Value(text)});
        report_.addRefusedName(text);
        G_ERRO(text);
        ++result_.filesRefused;
    }

    // Whether an existing table may be replaced; asks the operator unless a
    // same-for-all answer stands.
    bool substituir(const ExportFile& f) {
        if (rt::nameText("W_O_MESMO_PARA_TODOS") == "S") return rt::nameText("W_PADRAO_O_MESMO_PARA_TODOS") == "S";
        const bool sim = unattended_ || G_CONF(std::string(tx::kJaPossui) + f.name + std::string(tx::kDesejaSobrepor));
        rt::setName("W_PADRAO_O_MESMO_PARA_TODOS", sim ? "S" : "N");
        const bool todos = unattended_ || G_CONF(tx::kMesmoParaTodos);
        rt::setName("W_O_MESMO_PARA_TODOS", todos ? "S" : "N");
        return sim;
    }

    void exportar() {
        start_ = rt::timeText();
        result_.exported = true;
        s_.say(5, 10, std::string(tx::kHoraInicial) + start_);
        // The session that makes the next file's table while a file's rows
        // go in signs in once, before the first file.
        if (options_.tablesAhead && files_.size() > 1)
            if (SR_CONNECTION* c = conexao()) ahead_ = TablesAhead::open(*c);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            G_GAUGE(17, 20, tx::kCaracterDaBarra, rt::nameText("VCOR_PADRAO"), tx::kCorDoPreenchido,
                    static_cast<double>(i + 1), static_cast<double>(files_.size()));
            s_.say(7, kColunaLinhas, linhaInteira(std::string(tx::kExportando) + files_[i].name));
            if (listed(refused_, i) || listed(semTabela_, i)) continue;
            if (listed(unreadable_, i)) {
                ++result_.filesFailed;
                continue;
            }
            if (rt::stopSignal() != 0) break;
            exportarArquivo(files_[i], i + 1);
            if (result_.connectionLost || rt::stopSignal() != 0) break;
        }
    }

    // A signal stopped the run: said once, with the file whose rows were
    // going in (and how far they came) when there was one.
    void interrompida(int sig) {
        result_.stopSignal = sig;
        const std::string text = std::string(tx::kInterrompidaPeloSinal) + std::to_string(sig) + interrompidoEm_;
        SR_MSGLOGFILE({rt::Value(text)});
        G_ERRO(text);
    }

    void exportarArquivo(const ExportFile& f, std::size_t position) {
        rt::WorkAreas& areas = rt::workAreas();
        if (options_.beforeFile) options_.beforeFile(f.name);
        // The file's table made ahead, if one was: whichever way the file
        // goes from here, the work done for it is taken or let go.
        std::optional<Adiantado> pronto;
        if (!adiantados_.empty() && adiantados_.front().index + 1 == position) {
            pronto = std::move(adiantados_.front());
            adiantados_.pop_front();
        }
        const LetGoAhead letGo(ahead_, pronto ? pronto->key : std::string());
        if (std::string reason; conexaoPerdida(reason, pronto ? pronto->key : std::string())) {
            conexaoInterrompida(f, 0, -1, reason);
            return;
        }
        // An existing table: decided now, dropped only once the file is
        // certain to be exported.  The work ahead found out whether it was
        // there (it made the table only where none was).
        const std::optional<bool> seen = pronto ? ahead_->existed(pronto->key) : std::nullopt;
        const bool existe = seen ? *seen : SR_EXISTTABLE(f.name);
        if (existe && !substituir(f)) {
            ++result_.filesSkipped;
            return;
        }
        // The file again, read in one pass.
        std::string why;
        if (!abrirOrigem(f, false, why, true)) {
            naoAbriu(f, why, report_);
            ++result_.filesFailed;
            return;
        }
        // Whichever way this file's export ends, its areas close: the table
        // first, then the file.
        rt::AreaCloser origem(tx::kAreaOrigem);
        rt::AreaCloser destino;
        rt::WorkArea* src = areas.area(tx::kAreaOrigem);
        const std::int64_t total = src->recCount();
        s_.say(8, kColunaLinhas, linhaInteira(contagem(position)));
        s_.say(9, kColunaLinhas, linhaInteira(std::string(tx::kTotalDeRegistros) + std::to_string(total)));

        // The catalogue's structure, alias and key for the file: as they
        // were read while its table was made ahead, when the file is the
        // same since, else read now.
        const bool lido = pronto && fileStamp(f.path) == pronto->stamp;
        Consulta c = lido ? std::move(pronto->consulta) : consultar(f, *src);
        if (c.found == "S") {
            // A file under a catalogued name that holds other fields: its
            // table could not take the catalogue's keys.  Refused before
            // anything of the table is touched, so the one exported before
            // stays with its rows.
            if (const std::optional<std::string> why =
                    catalogueKeysMissingFields(f.name, c.alias, c.key, src->fields())) {
                SR_MSGLOGFILE({rt::Value(*why)});
                report_.addUnfitFile(*why);
                G_ERRO(*why);
                ++result_.filesSkipped;
                return;
            }
        } else {
            const std::string question = std::string(tx::kNaoAchou) + f.name + std::string(tx::kNoKorvoExportar);
            if (mask_.find('*') != std::string::npos) {
                ++result_.filesSkipped;
                return;
            }
            if (!unattended_ && !G_CONF(question)) {
                report_.addRefusedFile(question);
                ++result_.filesSkipped;
                return;
            }
        }

        // Columns the fields alone do not describe (exponent numbers wider
        // than their field, times of day alone) are read from the file.
        if (!lido) fitExportColumns(*src, c.fields, c.found == "S");

        // The table: the old one dropped, the new one made and opened as
        // the destination.  What the server refuses on the way (no right to
        // make tables, a table another session holds) is told for this
        // file, with the server's words, as a refusal of its table is while
        // its rows go in, and the run goes on with the next file; a session
        // lost on the way stops the run, told as every lost connection is.
        // Neither ends the program, and a table half made leaves nothing
        // behind (the driver's create takes back what it made).
        const std::optional<std::vector<rt::FieldInfo>> simples = camposDiretos(c);
        std::string destAlias;
        if (SR_CONNECTION* conn = conexao()) conn->clearRefusal();
        const std::optional<rt::Error> falhou = rt::protect([&] { destAlias = abrirDestino(f, c, existe, simples); });
        const int destArea = destAlias.empty() ? 0 : areas.areaOfAlias(destAlias);
        if (destArea == 0) {
            areas.close(tx::kAreaDestino);
            if (std::string reason; sessaoPerdida(reason)) {
                conexaoInterrompida(f, 0, total, reason);
                return;
            }
            if (falhou) {
                SR_CONNECTION* conn = conexao();
                const std::string words =
                    conn && !conn->lastRefusal().reason.empty() ? conn->lastRefusal().reason : errorWords(*falhou);
                tabelaRecusada(f, 0, total, words, true);
                return;
            }
            naoExportado(std::string(tx::kNaoConseguiuAbrir) + f.name);
            return;
        }
        destino.watch(destArea);

        // The rows.  The table was created above, empty: its plain indexes
        // can wait until the rows are in.
        report_.beginFile(f.name, c.description, c.alias);
        ExportCopyJob job;
        job.sourceArea = tx::kAreaOrigem;
        job.destArea = destArea;
        job.keyExpression = c.key;
        job.file = f.name;
        job.freshTable = true;
        job.positioned = simples.has_value();
        // While the server takes this file's last rows, the next file is
        // read and its table made on a session of its own.
        const SR_WORKAREA* table = SR_GETWORKAREA(destArea);
        const std::string tabela = table ? table->cFileName : std::string();
        bool adiantou = false;
        job.meanwhile = [&] {
            adiantou = true;
            adiantarProximo(position, tabela);
        };
        const ExportCopyResult copy = copiarRegistros(
            job, report_,
            [&](std::int64_t n) {
                s_.say(12, kColunaLinhas,
                       linhaInteira(std::string(tx::kRegistrosDoArquivo) + std::to_string(n) + std::string(tx::kDe) +
                                    std::to_string(total)));
            },
            options_);
        report_.endFile();
        if (!adiantou && !copy.connectionLost) adiantarProximo(position, tabela);
        result_.rowsCopied += copy.copied;
        result_.rowsRefused += copy.refused;
        if (copy.interrupted)
            interrompidoEm_ = std::string(tx::kNoArquivo) + f.name + std::string(tx::kRegistrosCopiados) +
                              std::to_string(copy.copied) + std::string(tx::kDe) + std::to_string(total);

        // Done with this file: its areas close before the outcome is told.
        // Past a lost connection closing the table can only fail: the run
        // stops here and says so.
        destino.close();
        origem.close();
        if (copy.interrupted) return;
        if (copy.connectionLost) {
            conexaoInterrompida(f, copy.copied, total, copy.lostReason);
            return;
        }
        if (copy.tableRefused) {
            tabelaRecusada(f, copy.copied, total, copy.refusedReason);
            return;
        }
        if (copy.indexesFailed) {
            const std::string text = std::string(tx::kNaoCriouIndices) + f.name;
            SR_MSGLOGFILE({rt::Value(text + ": " + copy.indexError)});
            report_.addFailedFile(text + ": " + rt::excerpt(rt::oneLine(copy.indexError), kPalavrasNoRelatorio));
            G_ERRO(text);
            ++result_.filesFailed;
            return;
        }
        ++result_.filesExported;
    }

    // Drops the table there was (when the operator let it be replaced),
    // makes the file's table and opens it in the destination area: through
    // the catalogue's opener when its indexes are wanted (the table is new
    // and empty: the indexes the opener creates are registered now and
    // built once the rows are in, all in one pass, copiarRegistros), else
    // directly, made open in that area.  Answers the destination's alias,
    // "" when the table could not be made.
    std::string abrirDestino(const ExportFile& f, const Consulta& c, bool existe,
                             const std::optional<std::vector<rt::FieldInfo>>& simples) {
        rt::WorkAreas& areas = rt::workAreas();
        if (existe) SR_DROPTABLE(f.name);
        // A table opened directly is made in the destination area and left
        // open there, new and empty: what opening and emptying it would
        // leave, without asking the server again.
        if (simples) return criarDestinoAberto(f.name, *simples) ? std::string(tx::kAliasDestino) : std::string();
        if (!criarTabelaSql(f.name, c.fields)) return {};
        std::string destAlias = c.alias;
        const IndexBuildHold holdIndexes(conexao());
        if (!destAlias.empty() && indexar_) {
            areas.select(tx::kAreaDestino);
            ABRIR_ARQ(rt::Value(destAlias), "N", "S");
        } else {
            destAlias = std::string(tx::kAliasDestino);
            SQLDRV_REGISTER();
            rt::OpenInfo info;
            info.name = f.name;
            info.alias = destAlias;
            info.driver = kDriverName;
            info.connection = static_cast<int>(rt::nameNumber("NCNN"));
            info.area = tx::kAreaDestino;
            info.shared = false;
            if (areas.use(info)) rt::currentArea()->zap();
        }
        if (areas.areaOfAlias(destAlias) == 0) G_BD_ABRE(destAlias);
        return destAlias;
    }

    // Whether the session to the server still answers; asked before each
    // file, so a connection lost between files stops the run at the file it
    // cuts short rather than failing somewhere inside its table's creation.
    // Every other session of the run is looked at too (without a round
    // trip): one the server ended meanwhile stops the run as well.  The
    // question commits what the file before left (nothing, as a rule), so
    // the table's creation has nothing more to commit; for a file whose
    // table was made ahead (`aheadKey`), the same round trip reads whether
    // it is still that table.
    bool conexaoPerdida(std::string& reason, const std::string& aheadKey) {
        SR_CONNECTION* c = conexao();
        if (!c) return false;
        if (std::string why = endedSession(*c); !why.empty()) {
            reason = why;
            return true;
        }
        if (ahead_ && !aheadKey.empty() ? ahead_->confirmOn(*c, aheadKey) : commitAndPing(*c)) return false;
        reason = c->cSQLError;
        return true;
    }

    // The plain field list of a table opened directly (a file outside the
    // catalogue, or no indexes asked for), made open in the destination
    // area; nothing for one made through the catalogue.
    std::optional<std::vector<rt::FieldInfo>> camposDiretos(const Consulta& c) const {
        const bool direta = c.alias.empty() || !indexar_;
        return direta ? camposSimples(c.fields) : std::nullopt;
    }

    // Starts making the tables of the next files (up to kAdiantados of them
    // ahead of this one) on a session of its own while this file's rows go
    // in, where nothing is to be asked or told of such a file before its
    // table is made: a table that is there is left for its turn (the
    // question, the drop), a catalogued file's fields serve its keys, a file
    // outside the catalogue is exported without a question.  What was read
    // of each file goes with it.  `current`: this file's table.
    void adiantarProximo(std::size_t position, const std::string& current) {
        if (!ahead_) return;
        // Whatever befalls a file here is told in its turn.
        const rt::AreaSelect keep(rt::workAreas().current());
        // Each file is looked at once.
        for (proximo_ = std::max(proximo_, position); proximo_ < files_.size() && adiantados_.size() < kAdiantados;
             ++proximo_)
            if (!listed(refused_, proximo_) && !listed(unreadable_, proximo_) && !listed(semTabela_, proximo_))
                rt::protect([&] { adiantar(proximo_, current); });
    }

    void adiantar(std::size_t next, const std::string& current) {
        const ExportFile& g = files_[next];
        SR_CONNECTION* conn = conexao();
        if (g.controlCharacters || !conn || SR_GETCONNECTION(0) != conn) return;
        const std::optional<FileStamp> stamp = fileStamp(g.path);
        const int area = rt::workAreas().freeArea();
        std::string why;
        if (!stamp || area == 0 || !abrirOrigem(g, false, why, true, nullptr, area, tx::kAliasProximo)) return;
        rt::AreaCloser lendo(area);
        rt::WorkArea& src = *rt::workAreas().area(area);
        Consulta c = consultar(g, src);
        if (c.found == "S" ? catalogueKeysMissingFields(g.name, c.alias, c.key, src.fields()).has_value()
                           : mask_.find('*') != std::string::npos || !unattended_)
            return;
        fitExportColumns(src, c.fields, c.found == "S");
        const std::optional<std::vector<rt::FieldInfo>> simples = camposDiretos(c);
        std::optional<AheadPlan> plan =
            SR_WORKAREA::planAhead(simples ? rt::fieldListValue(*simples) : c.fields, g.name, src.recCount());
        lendo.close();
        if (!plan || plan->key == current) return;
        std::string key = plan->key;
        if (ahead_->start(std::move(*plan)))
            adiantados_.push_back(Adiantado{next, std::move(key), *stamp, std::move(c)});
    }

    // A file whose table could not be made or opened: told, listed in the
    // report, and the run goes on with the others.
    void naoExportado(const std::string& text) {
        report_.addFailedFile(text);
        G_ERRO(text);
        ++result_.filesFailed;
    }

    // Creates the table of a file opened directly and leaves it open in the
    // destination area under "arq_dest"; false when it could not be made.
    static bool criarDestinoAberto(const std::string& file, const std::vector<rt::FieldInfo>& fields) {
        RT_ROUTINE("DBCREATE");
        SQLDRV_REGISTER();
        rt::OpenInfo info;
        info.name = file;
        info.alias = std::string(tx::kAliasDestino);
        info.driver = kDriverName;
        info.connection = static_cast<int>(rt::nameNumber("NCNN"));
        info.area = tx::kAreaDestino;
        info.shared = false;
        const bool made = rt::workAreas().create(info, fields, true);
        return made && rt::workAreas().areaOfAlias(tx::kAliasDestino) == tx::kAreaDestino;
    }

    // The connection was lost while `f` was exported (or before it was
    // begun): the run stops, saying which file was cut short and how many
    // of its rows are in.  None of the rows left is reported as refused.
    void conexaoInterrompida(const ExportFile& f, std::int64_t copied, std::int64_t total, const std::string& reason) {
        result_.connectionLost = true;
        result_.lostFile = f.name;
        std::string text =
            std::string(tx::kConexaoPerdida) + f.name + std::string(tx::kRegistrosCopiados) + std::to_string(copied);
        if (total >= 0) text += std::string(tx::kDe) + std::to_string(total);
        SR_MSGLOGFILE({rt::Value(text + ": " + reason)});
        G_ERRO(text);
    }

    // The server refused the table of `f` itself, whatever the row (it or a
    // column gone, no permission): the file stops there, saying how many of
    // its rows are in and the server's words, and the run goes on with the
    // next file.  None of the rows left is reported as refused.  A table
    // that could not even be made (`unmade`) is listed in the report too,
    // among the files not exported.
    void tabelaRecusada(const ExportFile& f, std::int64_t copied, std::int64_t total, const std::string& reason,
                        bool unmade = false) {
        ++result_.filesFailed;
        const std::string head = std::string(tx::kArquivo2) + f.name + std::string(tx::kInterrompido) +
                                 std::string(tx::kRegistrosCopiados) + std::to_string(copied) + std::string(tx::kDe) +
                                 std::to_string(total) + ": ";
        const std::string text = head + rt::oneLine(reason);
        SR_MSGLOGFILE({rt::Value(text)});
        if (unmade) report_.addFailedFile(head + rt::excerpt(rt::oneLine(reason), kPalavrasNoRelatorio));
        G_ERRO(text);
    }

    void fechar() {
        const std::string end = rt::timeText();
        s_.say(6, 10, std::string(tx::kHoraFinal) + end);
        const std::string stamp = exportStamp(rt::DTOS(rt::today()), end);
        result_.timingFile = gravar(exportTimingFileName(stamp), exportTimingLine(start_, end), 0644);
        gravarRelatorio(stamp);
    }

    void gravarRelatorio(const std::string& stamp) {
        if (report_.empty()) return;
        G_MENS(tx::kGravandoRelatorio);
        // The report quotes key values of the rows: the owner's alone.
        result_.reportFile = gravar(exportReportFileName(stamp), report_.text(), 0600);
    }

    // Rows the database refused are never passed over in silence: how many,
    // and the report that lists them, on the status line (and kept in the
    // box while the closing key is awaited), or in the log and on stderr of
    // an unattended run.
    void avisarRecusados() {
        if (result_.rowsRefused <= 0) return;
        std::string text = std::string(tx::kRecusados) + std::to_string(result_.rowsRefused);
        if (!result_.reportFile.empty()) text += std::string(tx::kListadosEm) + result_.reportFile;
        if (unattended_) {
            logUnattended(text);
            return;
        }
        s_.say(20, kColunaLinhas, linhaInteira(text.substr(0, kLarguraLinhas)));
        G_ERRO(text);
    }

    // Writes the file under its name, replacing the user's own file of a
    // run in the same minute (a caller looking for the name reads this
    // run's); what another user, a link or anything but a regular file
    // holds under the name is left, and the file goes under the next name.
    // A file that cannot be written fails the run, and is said once the
    // run's lock is let go.  Answers the name used.
    std::string gravar(const std::string& name, const std::string& text, mode_t mode) {
        const rt::WrittenFile f = rt::replaceOwnFile(name, text, mode);
        if (!f.ok()) {
            naoGravados_.push_back(std::string(tx::kNaoGravou) + f.error);
            ++result_.filesUnwritten;
        }
        return f.name;
    }

    bool unattended_;
    ExportCopyOptions options_;
    rt::Screen& s_;
    std::string mask_ = std::string(tx::kMascaraInicial);
    bool indexar_ = true;
    std::vector<ExportFile> files_;
    std::vector<std::size_t> unreadable_;
    std::vector<std::size_t> refused_;
    std::vector<std::size_t> semTabela_;        // files whose name leads to no table of their own
    std::map<std::string, std::size_t> donos_;  // each table of the run and the file it is for
    ExportReport report_;
    ExportResult result_;
    std::string start_;
    std::optional<ExportRunLock> trava_;    // the database's run lock while held
    std::vector<std::string> naoGravados_;  // files that could not be written, said at the end
    std::string interrompidoEm_;            // where a signal stopped the run's rows, for its message
    // The next file's table, made on a session of its own while the rows of
    // the current one go in, and what was read of that file meanwhile.
    struct Adiantado {
        std::size_t index = 0;  // in files_
        std::string key;        // its table, as the work ahead names it
        FileStamp stamp;        // the file as it was read
        Consulta consulta;
    };
    std::shared_ptr<TablesAhead> ahead_;  // none where no such session could be had
    std::deque<Adiantado> adiantados_;    // in file order
    std::size_t proximo_ = 0;             // the first file not looked at for it yet
    // How many files' tables are made ahead of the file whose rows go in:
    // the session making them has a few files' time for each table, so a
    // run of tiny files does not leave the export waiting for it.
    static constexpr std::size_t kAdiantados = 3;
};

}  // namespace

ExportResult exportarArquivos(std::string_view W_EXP_DBF, const ExportCopyOptions& options) {
    RT_ROUTINE("EXPORTAR");
    return Exportacao(upperTrim(W_EXP_DBF) == "S", options).run();
}

bool EXPORTAR(std::string_view W_EXP_DBF) {
    RT_ROUTINE("EXPORTAR");
    const bool unattended = upperTrim(W_EXP_DBF) == "S";
    const ExportResult r = exportarArquivos(W_EXP_DBF);
    if (r.duplicateField) {
        rt::workAreas().closeAll();
        rt::quit(export_status::Failed);
    }
    // Stopped by a signal: the program ends as the signal asked, now that
    // the run has let go of what it held.
    if (r.stopSignal != 0) {
        rt::workAreas().closeAll();
        rt::quit(r.exitStatus());
    }
    if (unattended) rt::setExitStatus(r.exitStatus());
    return !r.cancelled && r.exitStatus() == export_status::Complete;
}

void registerExportRoutines() {
    registerStructureRoutines();
    rt::registerRoutine(
        "EXPORTAR",
        [](std::span<rt::Value> a) {
            const std::string flag = !a.empty() && a[0].isString() ? a[0].str() : std::string();
            return rt::Value(EXPORTAR(flag));
        },
        false, "export of DBF files into SQL tables");
}

}  // namespace rvz
