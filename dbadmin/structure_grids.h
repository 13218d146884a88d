#pragma once
// The grid-definition tables of the suite's screens (m667, m668 and the
// seven column/relation tables m806 ... m836): their fixed field lists,
// bringing m667/m668 up to date, recreating the other seven, and the entry
// that does it all inside one transaction.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The fixed field list of a grid-definition table code ("m667" ...);
// `fields` receives it as well.  Another code: an alert and false.
rt::Value OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(std::string_view code, rt::Value& fields);

// Drops code + "_dbf" and creates it again from its fixed list (its
// catalogue indexes are built by the first open).  True when the table
// exists afterwards.
bool RECRIAR_TABELA_P_GRID_DE_TELAS(std::string_view code);

// m667 (AD7) and m668 (AD8) made to match their lists; m806, m807, m808,
// m809, m810, m811 and m836 recreated empty.  True when all succeeded;
// then the grid definitions are built again (ATUAL_AS_TABELAS_GRIDS_K_VERSAO).
bool CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO();

// Reopens MO and the seven tables and runs the suite's grid-definition
// builders by name, then closes them.
void ATUAL_AS_TABELAS_GRIDS_K_VERSAO(std::string_view origin = {});

// The entry.  origin empty: permission "M5638" and a confirmation, and a
// closing alert; "B": no questions; "A": nothing.  The work runs in one
// transaction; an error rolls it back and is reported.  True when the work
// ran and was committed.
bool ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO(std::string_view origin = {});

void registerStructureGridRoutines();

}  // namespace rvz
