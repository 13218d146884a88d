#pragma once
// The workstation registry: one row per PC and program folder in the shared
// table AV2 (station code, PC name, addresses, system, folder, role and the
// station settings text), written when the station settings are saved.
#include <string>

namespace rvz {

struct StationData {
    std::string code;        // CODIGESTAC; empty or zero: allocate a new one
    std::string pcName;      // NOMEPC
    std::string diskNumber;  // NROHDESTAC
    std::string localIp;     // IPCOMPUT
    std::string fixedIp;     // IPFIXO "F"/"D"
    std::string gateway;     // IPGATEWAY
    std::string route;       // IPROTA
    std::string system;      // LINUXWINDO "W"/"L"
    std::string siteAccess;  // ACESSOSITE
    std::string folder;      // DIRETORIO
    std::string role;        // SERVIESTAC "S"/"E"
    std::string settings;    // KORVOINI
};

// Inserts or updates this station's AV2 row: found by code, else by PC
// name with the same system, folder and disk number (other rows of that PC
// name and system are deleted), else under a newly allocated code.  Fields
// a table of an older layout lacks are skipped.  The code written comes back
// in data.code.  False only when AV2 cannot be opened.
bool ESTACAO__ATUALIZAR_DADOS(StationData& data);

void registerWorkstationRoutines();

}  // namespace rvz
