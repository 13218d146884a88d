#pragma once
// Saving and restoring the position of a work area (order, record, filter),
// and finding a row again by its key after other code has moved the area.
//
// Positions come in two forms: the short one {order, record, filter text}
// and the long one that adds {at end "S"/"N", seek order, seek key, seek
// condition} for the aliases the re-positioning table knows (VAR_POR_ALIAS).
// Condition texts are evaluated against the private value
// "w_nva_alias_seek", which holds the key sought.
//
// Out-arguments are references here and by-reference slots through the
// routine registry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// The key value the condition texts compare with.
inline constexpr std::string_view kSeekKeyName = "W_NVA_ALIAS_SEEK";

struct ReposEntry {
    std::string alias;
    int order = 1;
    std::string keyExpr;
    // "!eof() .and. w_nva_alias_seek == " + key expression.
    std::string condition() const;
};

// The nine aliases that can be found again by key, in table order.
const std::vector<ReposEntry>& reposTable();

// "S" when the alias is in the table (the three outs are set), else "N".
// An unknown alias, unless mayBeUnknown is "S", shows an alert and raises
// the error named "nao_achou_alias_em_var_por_alias_" + alias.
std::string VAR_POR_ALIAS(std::string_view alias, rt::Value& condition, rt::Value& order, rt::Value& keyExpr,
                          std::string_view mayBeUnknown = "N");

// Short form.
void GUARDA_POSICAO_DO_ALIAS(std::string_view alias, rt::Value& order, rt::Value& recno, rt::Value& filter);
void VOLTA_POSICAO_DO_ALIAS(std::string_view alias, const rt::Value& order, const rt::Value& recno,
                            const rt::Value& filter);

// Long form.
void NOVO_GUARDA_ALIAS(std::string_view alias, rt::Value& order, rt::Value& recno, rt::Value& filter, rt::Value& atEnd,
                       rt::Value& seekOrder, rt::Value& seekKey, rt::Value& seekCondition);
void NOVO_VOLTA_ALIAS(std::string_view alias, const rt::Value& order, const rt::Value& recno, const rt::Value& filter,
                      const rt::Value& atEnd, const rt::Value& seekOrder, const rt::Value& seekKey,
                      const rt::Value& seekCondition);

// Finds the row of the alias with that key; for "ES" a missing stock row is
// appended (stockAdded "S").  A key never found alerts and raises the error
// named "erro_em_posicionar_alias_" + alias + "_" + key.
void POSICIONAR_ALIAS(std::string_view alias, const rt::Value& key, const rt::Value& minimum, const rt::Value& ideal,
                      rt::Value& stockAdded);

// Appends a stock row to alias ES (item, stock room, user, date, time, and
// the three numbers when given), then releases the area's locks.
void INCLUIR_ESTOQUE_DO_ITEM(std::string_view item, std::string_view room, const rt::Value& minimum = {},
                             const rt::Value& ideal = {}, const rt::Value& weightedPrice = {});

// Selects the alias and goes to the record: true when it got there, else an
// error message and false.
bool G_ACHOU_GOTO(std::string_view alias, std::int64_t recno);

// Makes the record current: by number, then (with a key) by seeking, then
// (scan "S") by walking the table.
bool ARQUIVOS__POSICIONAR_PELO_RECNO(std::string_view alias, std::int64_t recno, const rt::Value& key = {},
                                     const rt::Value& order = {}, std::string_view keyExpr = {},
                                     std::string_view scan = "N");

// Registers the routines of this unit by name (outs as by-reference slots).
void registerAreaPositionRoutines();

}  // namespace rvz
