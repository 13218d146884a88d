#pragma once
// The error-log table Y0 (file m610, SQL table m610_dbf): one row per error
// with the environment report, the moment of the error, the kind, the
// program, "not yet sent" and the user.
//
// How the row is written, and why:
//   - Only when the table exists on a live connection.  A freshly created
//     or restored database has no Y0 yet, and a dead connection cannot take
//     a row; both are normal when an error happens, so the row is skipped
//     quietly (the log files still hold everything).
//   - Through the connection's second session (the one the driver keeps for
//     its control tables), committed there at once.  The error may arrive
//     in the middle of the caller's transaction on the main session: the
//     caller's later rollback must not take the row away, and committing
//     the main session would save the caller's half-done work.  A
//     connection without a second session gets no row.
//   - Passwords in the report are masked.
//   - Opening Y0 by alias is not part of this build yet; every row goes
//     through gravarLinhaDeErro() so that it can switch to it later.
#include <functional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

struct LinhaDeErro {
    std::string texto;          // C901
    rt::Date data;              // C902
    std::string hora;           // C903 "HH:MM"
    std::string tipo = "1";     // C904: "1" run-time error / error.log, "2" sqlerror.log
    bool identificacao = true;  // EXECUTAVEL and JA_ENVIOU too
};

enum class ResultadoDaLinha {
    Gravada,
    SemConexao,  // no live connection (or none with a second session)
    SemTabela,   // the database has no error-log table
    Falhou,      // the insert failed; `erro` says why
};

// Writes one row.  `erro` receives the driver's text on failure.
ResultadoDaLinha gravarLinhaDeErro(const LinhaDeErro& linha, std::string* erro = nullptr);

// Where the handler's rows go (tests put a fake writer here); answers the
// previous writer.  An empty function restores the table writer.
using EscritorDeLinha = std::function<ResultadoDaLinha(const LinhaDeErro&, std::string* erro)>;
EscritorDeLinha definirEscritorDeLinha(EscritorDeLinha escritor);

// The handler's row: the report with the handler's W_DATA_ARQUIVO and
// W_HORA_ARQUIVO.  A failing insert raises a run-time error (which reaches
// the handler again, nested, and ends in the two log files).
void ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA(std::string_view report);

// Collectors of the log files of the current folder (no caller in this
// program): "ERROR.LOG" (kind "1") and "SQLERROR.LOG" (kind "2") become
// rows and are erased once their row is written.
void GRAVAR_LOG_ERRO_K_FILES1();
// The same for "sqlerror.log" alone, with the short row.
void GRAVAR_LOG_ERRO_SQL_K_FILES1();

}  // namespace rvz
