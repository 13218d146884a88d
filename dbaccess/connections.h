#pragma once
// Named database connections: the connection numbers the application keeps
// in global settings (NCNN, N_CNN_RETAGUARDA, ...), the one routine that
// opens a connection from five values and knows how to fail, closing them
// all at the end of the run, and a small opener for the few tables that
// must be reachable without the table catalogue.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Handle names, in the order the shut-down ends them.
inline constexpr std::string_view kConnectionHandles[] = {
    "NCNN", "N_CNN_OUTRA_DATABASE", "N_CNN_SITE_KORVO", "N_CNN_RETAGUARDA", "N_CNN_DO_PDV", "N_CNN_LOCKS",
};

// Opens a connection; its number, 0 on failure.
//   tipo      "P" PostgreSQL, "M" MySQL (case-sensitive)
//   reativar  name of the handle to make active again afterwards ("" = none)
//   para      name of the handle this connection is for
//   modo      "N": fail silently with 0; anything else: alert and end the run
int CONECTAR_DATABASE__CONECTAR_BD(std::string_view tipo, std::string_view usuario, std::string_view senha,
                                   std::string_view database, std::string_view host, std::string_view reativar = {},
                                   std::string_view para = {}, std::string_view modo = "S");

// Connects with the station settings; ends the run when that fails.
int TENTAR_CONECTAR_A_DATABASE_NO_BD();

// First connection at start.  True when this program has no database type
// in its station settings (it then starts without a connection).  A
// database the settings name that cannot be reached ends the program.
bool CONECTAR_NO_INICIO_DO_SISTEMA_NA_DATABASE_DO_BD(const rt::Value& WPAR1, std::string_view W_PARAM);

// Ends every named connection that is open and sets its handle to 0.
void CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();

// Silent wrappers (failure mode "N", re-activating NCNN).
int CONECTAR_DATABASE__RETAGUARDA(std::string_view tipo, std::string_view usuario, std::string_view senha,
                                  std::string_view database, std::string_view host);
int CONECTAR_DATABASE__LOCKS(std::string_view tipo, std::string_view usuario, std::string_view senha,
                             std::string_view database, std::string_view host);
int CONECTAR_DATABASE__PDV(std::string_view tipo, std::string_view usuario, std::string_view senha,
                           std::string_view database, std::string_view host);

// The other database of shared master tables, from the first row of "CG".
int CONECTAR_DATABASE__OUTRA_DATABASE();

// Opens one of the fixed tables (CG, CG1, CG2, US, UN, OS, AO9, AP0) on
// NCNN; true when it opened it, false when the alias was already open.
bool G_ZAZARAV_ABRE(std::string_view WALIAS);

// Registers the routines above by name, for text that calls them.
void registerConnectionRoutines();

// A host may carry the server's port as "host:port" (a server on a
// non-standard port); an IPv6 address (more than one ":") is taken whole.
struct HostPort {
    std::string host;
    std::string port;  // "" = the database's standard port
};
HostPort splitHostPort(std::string_view host);

// The connection string the routine builds (password always present).
std::string connectionStringFor(std::string_view host, std::string_view database, std::string_view usuario,
                                std::string_view senha);

}  // namespace rvz
