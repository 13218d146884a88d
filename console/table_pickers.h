#pragma once
// Lists over a table's rows: the record-list pickers (twins of G_DARRAY
// whose elements are the records of the current work area), the help-topic
// list and the F2 table lookup of entry fields.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// G_DARRAY over the records of the current work area (its order, filter
// and scope), one line per record: WROLA is evaluated standing on the
// record (a code block gets the element number too).  WPOSREG 0 starts on
// the current record.  On return the table stands on the current element's
// record; keys and result are G_DARRAY's.  G_DISPL9 is the same list.
std::string G_DISPLA_2(int WY1, int WX1, int WY2, int WX2, std::string_view WTECLASSSS, std::string_view WBARRA,
                       const rt::Value& WROLA, int& WPRIREG, int& WPOSREG,
                       std::optional<std::string_view> WOPAB = std::nullopt);

// The help topics of AO8 (C953 code, C954 group, C955 description) ordered
// by description under the title "Topicos do Help"; Enter answers the
// topic's code, Esc "".
std::string F1_HELP_K_FILES4();

// The F2 lookup of an entry field over a table (the alias given, else the
// current one): its rows as code (first column) and description (second
// column); Enter answers the code and leaves the table on its row, "P"
// asks for the beginning of a code and goes to the first such row, Esc
// answers "".  On the few tables whose lookup may also add a row ("Alt_I-
// Incluir" on its key bar), "I" opens the data-entry form (LER_CAMPOS) for
// a new code and description; the row written is the one answered.
// Nothing happens (and "" is answered) unless AUTPLI is true.
std::string G_F2TABE(std::string_view alias = {});

}  // namespace rvz
