#pragma once
// The routines through which the catalogue, the table openers and the
// structure code reach one another by name (ABRIR_ARQ, ABRIR_FILE,
// TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY ...), registered as the program's
// routine list registers them at start.  Tests of code that opens tables
// through the catalogue call it in SetUp.
namespace rvz::testing {

void registerTableRoutines();

}  // namespace rvz::testing
