#pragma once
// The editor screen of the station settings file: the operator fills in how
// to reach the database and how this computer sits in the installation; the
// values are tested with a real connection before the file is written.
#include <string>
#include <string_view>

namespace rvz {

// The values of the screen, with their defaults.
struct StationEditorFields {
    std::string diretorio;
    std::string servidorOuEstacao = "S";
    std::string ipServidor;
    std::string letraMapeamento = "N";
    std::string manterMapeamento = "S";
    std::string compartilhamento;
    std::string dirServidor;
    std::string atualizacao = "A";
    std::string atualRaruzizu = "S";
    std::string tipo = "P";
    std::string host;
    std::string usuario;
    std::string senha;
    std::string database;
};

// Field checks.  WCAMPO names the field ("DIRETORIO", "SERVIDOR", "IP",
// "LETRA", "MANTER", "COMPART", "DIRSERV", "ATUALIZACAO", "RARUZIZU", "TIPO",
// "HOST", "USUARIO", "SENHA", "DATABASE").
bool KORVO_INI__CONSITE_CAMPOS(std::string_view WCAMPO, StationEditorFields& ODLG);
// Server/station choice: "S" resets the network fields; true when valid.
bool KORVO_INI__CON_ESTACAO_SERVIDOR(StationEditorFields& ODLG);
// Database type: only "P" or "M".
bool KORVO_INI__F2_TIPO_DO_BD(StationEditorFields& ODLG);

// Save step: confirm, test the connection, write the file.  True when the
// file was written (at start-up, "I", the program then ends).  False keeps
// the screen open.
bool KORVO_INI__GR_LER_CAMPOS(std::string_view W_TIPO, StationEditorFields& ODLG);

// The screen.  True when the file was written.
bool KORVO_INI__LER_CAMPOS(std::string_view W_TIPO);

}  // namespace rvz
