#pragma once
// The background task tables, kept as global settings so every module of
// the suite reads them by name:
//   V_BKGR        rows of 20 items, one per task of the internal supervisor
//   V__BKG        rows of 19 items, the second (monitor) task table
//   VBKGRAVULSAS  one-off task slots of 20 items
// Row numbers are 1-based, as the row-number globals hold them.
#include <string>

#include "runtime/value.h"

namespace rvz {

// Item positions of a V_BKGR row (1-based).
namespace bkgr {
constexpr int Menu = 1, Task = 2, Idle = 3, State = 4, Interval = 5, MaxSecs = 6, StartDate = 7, StartTime = 8,
              EndDate = 9, EndTime = 10, Starter = 11, Items = 20;
constexpr int SocketWait = 1, SocketSend = 2, SupInt = 3, SupExt = 4, Clock = 5;
}  // namespace bkgr

// Item positions of a V__BKG row (1-based).
namespace bkg {
constexpr int Kind = 1, Task = 2, Idle = 3, RowText = 4, State = 5, Interval = 6, Starter = 7, Finisher = 8, Status = 9,
              Count = 10, Label = 11, Colour = 12, Menu = 13, Description = 14, StartDate = 15, StartTime = 16,
              EndDate = 17, EndTime = 18, MaxSecs = 19, Items = 19;
}  // namespace bkg

// Declares V_BKGR with its row-number globals, the one-off slots and the
// socket-server settings (SUPINT_GLOBAIS), and fills the rows
// (SUPINT_ARRAY_ROTINAS).
void SUPINT_GLOBAIS();
void SUPINT_ARRAY_ROTINAS();
// Declares and fills V__BKG and its companion globals.
void SUPINT_VAR_GLOBAIS();
rt::Value SUPINT_ROTINA_DADOS_DE_TODAS_EM_ARRAY();
// The clock's state.
void SUPINT_RELOGIO_GLOBAIS();
// The monitor menu built from V__BKG: menu texts padded to the longest + 1,
// then " O. Outras Opcoes ".
rt::Value SUPINT_MENU_DAS_ROTINAS();

// Access to a table row item (1-based row and item); nil when out of range.
rt::Value tableItem(std::string_view table, int row, int item);
void setTableItem(std::string_view table, int row, int item, rt::Value value);
int tableRows(std::string_view table);

// A row number and handle are usable: numeric row within the table and a
// handle above 0.
bool handleValid(std::string_view table, int row, const rt::Value& handle);

// Seconds from an end date and time "HH:MM:SS" to now (positive: past it).
double secondsPast(const rt::Value& endDate, const rt::Value& endTime);
// The date and time `seconds` after now.
void stampAfter(double seconds, rt::Value& date, rt::Value& time);

}  // namespace rvz
