#pragma once
// The connect dialog of the main menu (option A): type, host, database,
// user and password; a successful connection becomes the main connection
// that every later option uses.
#include <string>

namespace rvz {

// The five values of the dialog, as typed (padded to their field widths).
struct CamposDeConexao {
    std::string tipo = "P";
    std::string host;
    std::string base;
    std::string usuario;
    std::string senha;
};

// Check of the type field: "P" or "M", else the error message and false.
// Empty fields take the defaults of the type.
bool CON_001(CamposDeConexao& campos);

// The dialog.  Esc leaves without connecting.  A refused connection says
// so, leaves no main connection (NCNN 0) and shows the form again; a new
// connection becomes the main and active one, and an earlier one is left
// open.  Answers true when a new connection was made.
bool COMUNICAR();

// The connection string of the dialog and of the main connection, plus
// ";PRT=port" when the host is given as "host:port".
std::string stringDeConexaoDoDialogo(const CamposDeConexao& campos);

}  // namespace rvz
