/*
 * Writes error-log rows on the oSqlTransact session of the log connection, and turns the ERROR.LOG
 * and SQLERROR.LOG files of the current folder into such rows. Each row goes through
 * gravarLinhaDeErro. That routine hands the row to a writer installed with definirEscritorDeLinha,
 * or, when none is set, to gravarNaTabela. gravarNaTabela reads the table's columns from
 * information_schema, fills only the columns that exist, and gives blank values to the other NOT
 * NULL columns without a default. It then commits or rolls back on that session alone. The
 * handler's entry masks passwords and raises a driver error when the insert fails.
 */
#include "errors/error_log_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors/error_texts.h"
#include "errors/secret_mask.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"

namespace rvz {

namespace {

// One writer for the whole process, built on first use and empty until definirEscritorDeLinha
// installs one.
EscritorDeLinha& escritor() {
    static EscritorDeLinha e;
    return e;
}

// Each byte is cast to unsigned char first, because toupper on a negative char value is undefined.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces only, not tabs. An empty or all-space string gives "". Example: "  AB " has b=2
// and last non-space 3, so substr(2, 2) gives "AB".
std::string trimmed(std::string s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The connection the rows belong to: the main one when it is open, else the
// active one.
SR_CONNECTION* conexaoDoLog() {
    // NCNN is read as a number. Zero, a negative number, or a number with no connection falls back
    // to SR_GETCNN(0).
    if (int ncnn = static_cast<int>(rt::nameNumber("NCNN")); ncnn > 0)
        if (SR_CONNECTION* c = SR_GETCNN(ncnn)) return c;
    return SR_GETCNN(0);
}

struct Coluna {
    std::string nome;          // upper-case
    std::string tipo;          // the catalogue's data type, lower-case
    bool obrigatoria = false;  // NOT NULL without a default
};

// The columns of the error-log table on this session, or nullopt when the
// session cannot answer.
std::optional<std::vector<Coluna>> colunasDaTabela(SR_CONNECTION& s) {
    // The schema test differs by engine: current_schema() on PostgreSQL, DATABASE() on every other
    // system.
    const bool pg = s.nSystemID == sysid::PostgreSQL;
    std::string sql =
        "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
        "WHERE table_schema = " +
        std::string(pg ? "current_schema()" : "DATABASE()") + " AND table_name = '" + std::string(errtexts::kLogTable) +
        "'";
    rt::Value rows;
    // A failing catalogue query rolls back the session, and the nullopt becomes SemConexao in
    // gravarNaTabela, not SemTabela.
    if (s.Exec(sql, false, true, &rows) != sqlrc::Success) {
        s.RollBack();
        return std::nullopt;
    }
    std::vector<Coluna> cols;
    if (rows.isArray())
        for (const rt::Value& row : *rows.arr()) {
            // Rows with fewer than four columns are skipped rather than indexed out of range.
            if (!row.isArray() || row.arr()->size() < 4) continue;
            const rt::Array& r = *row.arr();
            auto text = [&](std::size_t i) { return r[i].isString() ? trimmed(r[i].str()) : std::string(); };
            Coluna c;
            c.nome = upper(text(0));
            c.tipo = text(1);
            for (char& ch : c.tipo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // A column counts as required when is_nullable is "NO" and it has no default, meaning
            // a SQL null or a text that trims to empty. A column with any default is left to the
            // database.
            c.obrigatoria = upper(text(2)) == "NO" && (r[3].isNil() || text(3).empty());
            // An empty list, from a query with no rows, is what gravarNaTabela reads as a missing
            // table.
            if (!c.nome.empty()) cols.push_back(std::move(c));
        }
    return cols;
}

// The blank value a new record has in a column the row does not fill
// (the table upgrade adds NOT NULL columns the writer does not know).
std::optional<rt::Value> valorEmBranco(const Coluna& c) {
    const std::string& t = c.tipo;
    // Types are matched by substring, so "character varying" and "bigint" are covered. A single
    // space is the blank text. Unlisted types such as dates get nullopt and stay out of the
    // insert.
    if (t.find("char") != std::string::npos || t == "text") return rt::Value(" ");
    if (t.find("int") != std::string::npos || t == "numeric" || t == "decimal" || t == "real" || t == "double" ||
        t == "double precision" || t == "float")
        return rt::Value(0);
    if (t == "boolean") return rt::Value(false);
    return std::nullopt;
}

// Cut to five characters to match the HH:MM of the row's time columns.
std::string horaAgora() { return rt::timeText().substr(0, 5); }

ResultadoDaLinha gravarNaTabela(const LinhaDeErro& linha, std::string* erro) {
    SR_CONNECTION* principal = conexaoDoLog();
    // The main session itself is never written, so the caller's transaction on it is untouched by
    // the row.
    if (principal == nullptr || !principal->oSqlTransact) return ResultadoDaLinha::SemConexao;
    SR_CONNECTION& s = *principal->oSqlTransact;
    const int id = s.nSystemID;

    // The columns are read again for every row, so a table upgraded while the program runs is
    // picked up.
    auto colunas = colunasDaTabela(s);
    if (!colunas) return ResultadoDaLinha::SemConexao;
    if (colunas->empty()) return ResultadoDaLinha::SemTabela;
    auto coluna = [&](std::string_view nome) -> const Coluna* {
        for (const Coluna& c : *colunas)
            if (c.nome == nome) return &c;
        return nullptr;
    };

    std::vector<std::pair<std::string, rt::Value>> valores;
    // Names are compared upper-case against the catalogue names.
    auto por = [&](std::string_view nome, rt::Value v) {
        // Columns the table upgrade has not added yet are left out.
        if (coluna(nome)) valores.emplace_back(std::string(nome), std::move(v));
    };
    // Masked here as well because the collector's file texts reach this writer without passing the
    // handler entry.
    por("C901", rt::Value::memo(mascararSenhas(linha.texto)));
    por("C902", linha.data);
    por("C903", linha.hora.substr(0, 5));
    // The short row of the SQL-only collector (identificacao false) leaves out the kind, the
    // program and the not-sent mark.
    if (linha.identificacao) {
        por("C904", linha.tipo);
        por("EXECUTAVEL", rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 20));
        por("JA_ENVIOU", std::string(errtexts::kNotSent));
    }
    por("C001", rt::nameText("VUSU").substr(0, 3));
    por("C262", rt::today());
    por("C263", horaAgora());
    por("SR_DELETED", " ");
    // Every other column a new record must fill gets its blank value; the
    // record number comes from the table's own sequence.
    for (const Coluna& c : *colunas) {
        if (!c.obrigatoria || c.nome == "SR_RECNO") continue;
        // A required column already in valores keeps the row's value and gets no second entry.
        const bool dado = std::any_of(valores.begin(), valores.end(), [&](const auto& v) { return v.first == c.nome; });
        if (!dado)
            if (auto v = valorEmBranco(c)) valores.emplace_back(c.nome, *v);
    }

    std::string nomes, literais;
    // Names and literals are appended in the same order, so the Nth name matches the Nth value.
    // Each is qualified or quoted for the session's engine id.
    for (const auto& [coluna, valor] : valores) {
        if (!nomes.empty()) {
            nomes += ", ";
            literais += ", ";
        }
        nomes += SR_DBQUALIFY(coluna, id);
        literais += SR_SQLQUOTEDSTRING(valor, id, true);
    }
    const std::string sql =
        "INSERT INTO " + SR_DBQUALIFY(errtexts::kLogTable, id) + " (" + nomes + ") VALUES (" + literais + ")";
    // On failure the driver's cSQLError is preferred, with LastError() used when it is empty. The
    // text is masked like the row text.
    if (s.Exec(sql, false) != sqlrc::Success) {
        if (erro) *erro = mascararSenhas(s.cSQLError.empty() ? s.LastError() : s.cSQLError);
        s.RollBack();
        return ResultadoDaLinha::Falhou;
    }
    // The commit happens on this session only, right after the single insert.
    s.Commit();
    return ResultadoDaLinha::Gravada;
}

struct Arquivo {
    std::string texto;
    rt::Date data;
    std::string hora;
};

std::optional<Arquivo> lerArquivo(const std::filesystem::path& p) {
    // Read in binary so the file's CR LF pairs reach the row as written.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    Arquivo a;
    a.texto = ss.str();
    struct stat st {};
    // When stat fails, the date and time stay default and the row is written with them.
    if (::stat(p.c_str(), &st) == 0) {
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        a.data = rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        // Eight bytes hold "HH:MM" plus its terminator.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
        a.hora = buf;
    }
    return a;
}

// Turns the named log files of the current folder into rows; a file is
// erased only once its row is in the table.
void coletar(const std::vector<std::pair<std::string, std::string>>& nomesETipos, bool identificacao) {
    std::error_code ec;
    // With an error_code the listing never throws; a folder that cannot be read gives an empty
    // loop.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path(ec), ec)) {
        if (!entry.is_regular_file(ec)) continue;
        // Names are compared upper-case, so "error.log" and "ERROR.LOG" both match.
        const std::string nome = upper(entry.path().filename().string());
        for (const auto& [procurado, tipo] : nomesETipos) {
            if (nome != procurado) continue;
            auto a = lerArquivo(entry.path());
            if (!a) continue;
            LinhaDeErro l{a->texto, a->data, a->hora, tipo, identificacao};
            // A file whose row is not written stays for a later run. Removal errors are absorbed
            // by ec.
            if (gravarLinhaDeErro(l) == ResultadoDaLinha::Gravada) std::filesystem::remove(entry.path(), ec);
        }
    }
}

}  // namespace

ResultadoDaLinha gravarLinhaDeErro(const LinhaDeErro& linha, std::string* erro) {
    // An installed writer replaces the table writer entirely.
    if (escritor()) return escritor()(linha, erro);
    return gravarNaTabela(linha, erro);
}

EscritorDeLinha definirEscritorDeLinha(EscritorDeLinha novo) {
    // The old writer is moved out before the new one goes in, so the caller can restore it by
    // passing it back.
    EscritorDeLinha velho = std::move(escritor());
    escritor() = std::move(novo);
    return velho;
}

void ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA(std::string_view report) {
    RT_ROUTINE("ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA");
    LinhaDeErro l;
    // Masked before any writer sees it.
    l.texto = mascararSenhas(std::string(report));
    // W_DATA_ARQUIVO is used only when it exists and holds a date; otherwise today's date is used.
    if (auto d = rt::lookupName("W_DATA_ARQUIVO"); d && d->isDate()) l.data = d->date();
    else l.data = rt::today();
    l.hora = rt::nameText("W_HORA_ARQUIVO");
    if (l.hora.empty()) l.hora = horaAgora();
    l.tipo = std::string(errtexts::kKindRuntime);
    std::string erro;
    // Only Falhou raises; SemConexao and SemTabela end quietly. The raised error carries the
    // driver's text, or the fixed row-failed text when the driver gave none.
    if (gravarLinhaDeErro(l, &erro) == ResultadoDaLinha::Falhou) {
        rt::Error e;
        e.genCode = rt::gencode::DriverError;
        e.subSystem = "SQLDRV";
        e.subCode = rt::gencode::DriverError;
        e.description = erro.empty() ? std::string(errtexts::kRowFailed) : erro;
        e.operation = "INSERT " + std::string(errtexts::kLogTable);
        rt::raise(std::move(e));
    }
}

void GRAVAR_LOG_ERRO_K_FILES1() {
    RT_ROUTINE("GRAVAR_LOG_ERRO_K_FILES1");
    // Both files get the full row, with the program and the not-sent mark.
    coletar(
        {{"ERROR.LOG", std::string(errtexts::kKindRuntime)}, {"SQLERROR.LOG", std::string(errtexts::kKindSqlError)}},
        true);
}

void GRAVAR_LOG_ERRO_SQL_K_FILES1() {
    RT_ROUTINE("GRAVAR_LOG_ERRO_SQL_K_FILES1");
    // Only SQLERROR.LOG is collected, with the short row.
    coletar({{"SQLERROR.LOG", std::string(errtexts::kKindSqlError)}}, false);
}

}  // namespace rvz
