#pragma once
// The main menu: title screen, the line of the active connection, the
// program and data versions, and the six options.  In the unattended modes
// it runs the one action of the mode and returns.
#include <string>
#include <string_view>

namespace rvz {

// Called by MAIN with "", "" and the local driver name; the arguments are
// not used.  Interactive: loops until Esc.  BKP runs the backup, EXP the
// export, and it returns (exit status 1 when that action failed or is
// missing).
void UPLOAD(std::string_view CBASEDIR, std::string_view CPREFIX, std::string_view CDRIVER);

// WVERSAO receives the program version; true when the data version (the
// "KOR" row of the users table "m001_dbf") differs from it, after telling
// the operator.  Without a connection or that table: false.
bool VERSAO_E_DIFERENTE(std::string& WVERSAO);

// ">>> PostgreSql = Conexao.: n = Dados.: base = Usuario.: user <<<" for
// the main connection, "" without one or with one whose session is gone.
std::string linhaDaConexao();

// Cleared work screen with its frame and the title line (the dialogs and
// the browser's prompts).
void telaDeTrabalho(std::string_view titulo);

// Runs an administration action (export, import, backup) by name when it is registered; otherwise
// tells the operator (or the unattended run's log) that it is not in this
// build.  Answers false when it was missing or reported failure.
bool executarAcao(std::string_view nome, std::string_view descricao, const std::string& argumento = {});

}  // namespace rvz
