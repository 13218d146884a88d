// The program's one routine list: the routines that lower layers reach by
// name (they cannot include the layers that define them) are all there, and
// so is the report a caught SQL statement error goes to.  A registration
// lost from the list would otherwise show only as a table that does not
// open, or a shut-down that does not run, in the field.
#include <gtest/gtest.h>

#include "dbaccess/sql_helpers.h"
#include "runtime/registry.h"
#include "startup/program_routines.h"

namespace rvz {
namespace {

TEST(ProgramRoutines, WhatLowerLayersCallByNameIsRegistered) {
    registerProgramRoutines();
    const char* const reachedByName[] = {
        "ABRIR_FILE",  // the catalogue's opener
        "ABRIR_ARQ",   // the catalogue, from callable text
        "G_BD_ABRE",
        "A1_BD_CLOS_",                                     // the toolkit's and services' alias scopes
        "TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY",          // the catalogue's lookup
        "ESTACAO__ATUALIZAR_DADOS",                        // the station file's save
        "ESTACAO__CALCULAR_NOVO_CODIGO",                   // the workstation registry
        "ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO",     // the request channel
        "MOSTRA_E_GRAVA_ERRO",                             // the lock rows' report
        "FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO",  // the error handler's way out
        "ALERTA",
        "G_ERRO",
        "G_CONF",
        "G_MENS",  // the calls by name of the start-up
        "LER_CAMPOS",
        "G_MEMOEDIT",
        "BTN_MENU_SHOW",     // the form and the memo viewer
        "ENVIAR_BKP_KORVO",  // sending a backup
    };
    for (const char* name : reachedByName) EXPECT_TRUE(rt::routineExists(name)) << name;

    // The SQL helpers show a caught statement error through the error layer.
    const RelatarErroDoComando instalado = definirRelatorioDoErroSql({});
    EXPECT_TRUE(static_cast<bool>(instalado));
    definirRelatorioDoErroSql(instalado);
}

}  // namespace
}  // namespace rvz
