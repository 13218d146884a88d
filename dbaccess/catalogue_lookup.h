#pragma once
// The catalogue's routines: ABRIR_ARQ and its three continuation parts.
//
// Open mode (alias given): the entry's values go to the table opener
// ABRIR_FILE, called by name so that the opener can live with the other
// openers.  Its arguments, in order: open flag, file base, alias, nil, nil,
// close flag, rebuild flag, index tags ({tag name, key} rows), message flag,
// exclusive flag, other-database flag ("S"/"N").
//
// Dictionary mode (alias empty): the entry of a DBF file name hands back its
// description, alias, key index number, primary key and key fields, and the
// field list adjusted to the primary key (through the structure tools'
// TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY when that routine is registered).
//
// An alias that is not in the catalogue is a programming fault: the operator
// sees "Nao acho o alias em abrir_arq "<alias>" em abrir_arq" (through
// G_ERRO when the console has registered it) and a run-time error naming a
// constructed variable follows, so the error handler logs the call stack.
#include <span>

#include "runtime/value.h"

namespace rvz {

// Positions of the arguments in the full (by-reference) form.
namespace abrir_arq {
enum Arg : std::size_t {
    WALIAS,
    WG_ABRE,                    // open: "S" use, "N" create/index only; dictionary: DBF file name
    WINDEXAR,                   // open: "S" rebuild; dictionary: field list in and out
    W_SHOW_MENS,                // open: "N" no messages; dictionary: alias out
    W_FECHAR_APOS_ABRIR,        // open: close flag for "caller's" entries; dictionary: key index out
    W_CHAVE_PRIMARY_KEY,        // out: primary key
    W_DESCR_ARQUIVO,            // out: description
    W_ACHOU_ARQUIVO_DBF_KORVO,  // out: "S"/"N"
    W_VETOR_PRIMARY_KEY,        // out: key fields
    W_NAO_SHARED,               // open: "S" exclusive
    ORIGEM,                     // carried, unused
    EXECUTAR,                   // carried, unused
    COUNT
};
}  // namespace abrir_arq

// Full forms: `args` may be shorter than abrir_arq::COUNT (missing arguments
// are nil; outputs that have no slot are dropped).  Open mode answers the
// opener's result (false for an unknown alias); dictionary mode answers
// whether the file was found.
rt::Value ABRIR_ARQ(std::span<rt::Value> args);
rt::Value CON001(std::span<rt::Value> args);
rt::Value CON002(std::span<rt::Value> args);
rt::Value CON003(std::span<rt::Value> args);

// Open mode as the callers write it: ABRIR_ARQ(alias, "N", "S").
rt::Value ABRIR_ARQ(const rt::Value& walias, const rt::Value& wgAbre = {}, const rt::Value& windexar = {},
                    const rt::Value& wShowMens = {}, const rt::Value& wFecharAposAbrir = {},
                    const rt::Value& wNaoShared = {});

// Registers ABRIR_ARQ, CON001, CON002 and CON003 in the routine registry.
void registerCatalogueRoutines();

}  // namespace rvz
