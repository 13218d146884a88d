#pragma once
// Helpers shared by index creation and the order list of an SQL work area.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

class SR_WORKAREA;

// What a DBF key expression asks of the table: plain columns, or a
// computed key column when the expression is more than columns.
struct SR_INDEXKEY {
    std::vector<std::string> columns;  // upper-case, in key order
    bool synthetic = false;
};

// Reads a key expression: STR(), DTOS() and RECNO() arguments give their
// column (RECNO() none), DELETED() the deleted-flag column when the table
// has one, "alias->" is dropped (or, with relations allowed, makes the key
// computed); any other function makes the key computed.
SR_INDEXKEY parseIndexKey(std::string_view key, const std::string& deletedColumn, bool allowRelations);

// 1-based position of a column by upper-case name, 0 when absent.
int columnPosition(const SR_WORKAREA& wa, std::string_view name);

// Re-reads the table's columns after a column was added or dropped: the
// buffers, the cache, the run-time field map and the orders' column
// positions follow; the area stays on its record.
void reloadAreaColumns(SR_WORKAREA& wa);

// Text literal for a control-table row (escaped for the database).
std::string controlLiteral(const SR_WORKAREA& wa, std::string_view text);

// Rows of a statement run without error messages (empty on failure).
std::vector<rt::Array> selectRowsQuietly(SR_WORKAREA& wa, const std::string& sql);

// The name an index of the table open in `wa` is created under
// (sqldrv_index_names.cpp).  PostgreSQL keeps index names in one name
// space per schema, so a table renamed away keeps the names the driver
// gives the indexes of a table of its old name: an index must neither take
// such a name nor drop the index under it.
struct IndexNameChoice {
    std::string name;                 // `wanted`, or wanted_2, wanted_3 ... when another relation holds it
    std::vector<std::string> others;  // the names of `alsoAsked` another relation holds (lower case)
};
// `wanted` unless a relation of the table's schema other than the table's
// own indexes holds it, else the first of wanted_2, wanted_3 ... (wanted
// cut so that each fits in maxLength) that none holds; a name given apart
// is noted in "sqlerror.log" with the table that holds `wanted` (the table
// an index indexes, the table whose record numbers a sequence gives), the
// name's `kind` first ("Index", "Sequence").  Names compare in lower case,
// as the server keeps them.  One look-up on PostgreSQL; on other servers,
// whose index names are each table's own, `wanted` and no other.
IndexNameChoice indexNameApart(SR_WORKAREA& wa, const std::string& wanted, std::size_t maxLength,
                               const std::vector<std::string>& alsoAsked = {}, std::string_view kind = "Index");

}  // namespace rvz
