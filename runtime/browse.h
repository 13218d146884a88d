#pragma once
// The run-time's generic row browser (BROWSE) over the current work area.
//
// The rectangle (top, left)-(bottom, right) holds, from the top: a record
// line ("Registro n/total", "<Deletado>" for a deleted record), the column
// headings (the field names), a separator, and one line per record below.
// Columns come from the area's field list; records come from the area's own
// navigation (skip, top, bottom), so filters, SET DELETED and the current
// order apply exactly as for any other code walking the table.
//
// Keys: Up/Down one record, PgUp/PgDn one page, Ctrl-PgUp/Ctrl-PgDn (and
// Ctrl-Home/Ctrl-End) first/last record, Left/Right one column sideways,
// Home/End first/last column, Esc leaves.  Nothing is ever written to the
// table.  The area stays on the record that was current when Esc came.
#include <string>

#include "runtime/value.h"

namespace rt {

// Answers false (and shows nothing) when no table is open in the current
// area or the rectangle has no room for a data line.
bool browse(int top, int left, int bottom, int right);

// The text a field value shows in a browse column of `width` characters:
// numbers right-aligned, memos as "<Memo>", logicals "T"/"F", dates in the
// current date format; cut or padded to the width.
std::string browseCell(const Value& value, int width);

}  // namespace rt
