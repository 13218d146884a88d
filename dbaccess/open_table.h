#pragma once
// Opening and closing tables by alias.
//
// Every routine opens a table with one idiom:
//     const bool abriu = G_BD_ABRE("US");
//     ... work with US ...
//     A1_BD_CLOS_("US", abriu);
// so a routine closes only what it opened itself.  G_BD_ABRE looks the alias
// up in the catalogue (ABRIR_ARQ), which hands the entry to the opener
// ABRIR_FILE: the SQL table file + "_dbf" through the table driver named by
// VSQLDRV_DBFCDX ("SQLDRV"), with its index bag file + "_dbf_x" (tags "01",
// "02" ... in catalogue order), creating the tags when the table has no
// index at all.  Master tables go to the other database when the
// installation keeps them there (the routing switches below).
//
// The family's DBF mode (VLINUXBD false) opens DBF files from the folder VDBF
// with one NTX index file per catalogue tag (tag name + ".ntx", at most 15),
// creating the missing ones (open_table_dbf.cpp).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// What the catalogue hands to the opener.
struct AbrirFile {
    std::string gAbre = "S";                                // "S" open for use, "N" create or index only
    std::string arq;                                        // file base, "m001"
    std::string alias;                                      // "US"
    std::string fechar = "N";                               // close flag "S", "N" or "B"
    std::string indexar = "N";                              // "S" rebuild the indexes
    std::vector<std::pair<std::string, std::string>> tags;  // {catalogue tag name, key}
    std::string showMens = "S";                             // "N" no progress messages
    std::string naoShared = "N";                            // "S" exclusive
    std::string outraDatabase = "N";                        // the entry may live in the other database
};

// The opener.  True when the table was opened (or, for a "B" entry opened
// only to be created or indexed, opened and closed again); false when it
// could not be opened or only the index list was asked for.
[[nodiscard]] bool ABRIR_FILE(const AbrirFile& req);
// The registry form: (WG_ABRE, WARQ, WALIAS, WPAR3, WPAR4, WFECHAR, WINDEXAR,
// WARRAY, W_SHOW_MENS, W_NAO_SHARED, W_OUTRA_DATABASE).
rt::Value ABRIR_FILE(std::span<rt::Value> args);

// False (and nothing done) when the alias is already open; else opens it
// through the catalogue (for use, no rebuild, no messages, shared) and
// answers whether it is open now, so a failed open is never closed by the
// caller as if it were its own.
bool G_BD_ABRE(std::string_view W_ALIAS);
// Closes the alias when the flag is absent (nil) or true.
void A1_BD_CLOS_(std::string_view WALIAS, const rt::Value& W_FECHAR_SE_TRUE = {});

// "NV" (last numbers) stays open in SQL mode: these select it and wait for
// the lock of its row; other aliases are just selected.  Always false.
// DBF mode: G_NOVO_ABRE / G_NV_ABRE answer false when the alias is open,
// else open "NV" exclusively from VDBF + "m230.dbf" (waiting while another
// process has it) and other aliases through the catalogue, answering
// whether they opened it; G_ABRE opens "NV" that way first, then selects.
bool G_NOVO_ABRE(std::string_view W_ALIAS);
bool G_NV_ABRE(std::string_view W_ALIAS);
bool G_ABRE(std::string_view W_ALIAS);

// Whether the alias is one of the master tables the installation keeps in
// the other database (master switch "S", the other connection open, and
// the alias in a group whose switch is "S").
bool TABELA_ESTA_EM_OUTRA_DATABASE(std::string_view WALIAS);
// The group routing of an entry flagged for the other database: true when
// the master switch is "S" and a group whose switch is "S" holds the alias.
bool rotaParaOutraDatabase(std::string_view alias);

// A table outside the catalogue.  SQL name: `name` with "." turned into "_"
// in its last 5 characters, or name + "_dbf" when it has no "."; bag: the
// name up to its "." + "i"; tags "01" to "10" from `keys`.  `area` 0 = a
// free area.  Rebuild ("S", or tags given but the bag missing) creates the
// tags over all rows.
[[nodiscard]] bool ABRE_ARQUIVO(std::string_view name, std::string_view alias,
                                const std::vector<std::string>& keys = {}, std::string_view rebuild = "N",
                                int area = 0);

// Opens the SQL table shared on the given connection, with its bag
// table + "_x" when that is registered.  True when it is open.
bool ABRE_ARQ_EM_DATABASE_POR_NCNN(std::string_view WARQ, std::string_view WALIAS, int W_NCNN);

// DBF mode opener with NTX indexes.  The table is `dir` + `arq` (".dbf"
// added when it has none; `dir` empty = VDBF); each tag's index file is
// `indexDir` (empty = the table's folder) + tag + ".ntx", created when
// missing or when `rebuild`, and the order list is set to them in order (at
// most 15).  An exclusive open waits while another process has the table
// (the waiting loop of services/record_lock.h).  A missing table is the
// missing-table stop.  True when the table is open.
struct NtxAbertura {
    std::string arq;
    std::string alias;
    std::vector<std::string> tags;  // index file base names
    std::vector<std::string> keys;  // their key expressions
    bool exclusive = false;
    bool rebuild = false;
    bool messages = false;
    std::string dir;
    std::string indexDir;  // W_OUTRO_DIRETORIO
    int area = 0;          // 0 = a free area
};
inline constexpr std::size_t kMaxNtxPerTable = 15;
[[nodiscard]] bool CRIAR_INDICES_NTX(const NtxAbertura& req);
// DBF mode: opens "NV" exclusively from VDBF + "m230.dbf" with the waiting
// loop; true when it opened it.
[[nodiscard]] bool abrirNvDbf();

// Opens "US", "AE6", "GR" and "UG" in create-or-index mode.
void ABRE_ARQ_USUARIO_INICIO_K_FILES4();

// Closes the alias when open and reopens it exclusively through the
// catalogue, at its top.
void ABRIR_ARQUIVO_K_ATUAL_01(std::string_view W_ARQUIVO_DBF, std::string_view W_ALIAS);

// The missing-table stop: message, tone, a key, then the program ends
// (unattended runs log the message and do not wait).
void FIM(std::string_view WAA);

// Progress message "Espere, abrindo o arquivo n" (1) / "Espere, criando o
// indice n" (2); the counter is WSEQUE.
void M_ABREAR(int W_TI_MES);

// Registers the routines of this unit by name (ABRIR_FILE among them, which
// is how the catalogue reaches the opener).
void registerOpenTableRoutines();

}  // namespace rvz
