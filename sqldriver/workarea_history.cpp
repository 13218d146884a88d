/*
 * Reads and changes the history settings of the current SQL work area and does nothing on any
 * other area. Changes that alter which rows the area sees drop its cached rows and bring the
 * run-time's flags back in step.
 */
#include "sqldriver/workarea_history.h"

#include "sqldriver/sqlworkarea.h"
#include "sqldriver/utils.h"
#include "sqldriver/workarea_functions.h"

namespace rvz {

namespace {

SR_WORKAREA* current() { return SR_GETWORKAREA(0); }

}  // namespace

rt::Date SR_SETCURRDATE(std::optional<rt::Date> d) {
    SR_WORKAREA* wa = current();
    if (!wa) return SR_GETACTIVEDT();
    const rt::Date previous = wa->SetCurrDate(d);
    // An empty area date means the area has no date of its own, so the active date answers
    // instead.
    return previous.empty() ? SR_GETACTIVEDT() : previous;
}

bool SR_ISWAHIST() {
    SR_WORKAREA* wa = current();
    return wa && wa->lHistoric;
}

void SR_SETNEXTDT(rt::Date d) {
    if (SR_WORKAREA* wa = current()) wa->SetNextDt(d);
}

void SR_DISABLEHISTORIC() {
    SR_WORKAREA* wa = current();
    if (!wa) return;
    wa->DisableHistoric();
    // SR_DBREFRESH looks up the same current area, drops its cache and re-reads the current
    // record, or goes to the phantom record at end of file.
    SR_DBREFRESH();
}

void SR_ENABLEHISTORIC() {
    SR_WORKAREA* wa = current();
    if (!wa) return;
    wa->EnableHistoric();
    SR_DBREFRESH();
}

bool SR_SETNEXTSVVERS(std::optional<bool> l) {
    SR_WORKAREA* wa = current();
    if (!wa) return false;
    const bool previous = wa->lVers;
    if (l) wa->lVers = *l;
    return previous;
}

bool SR_SETREVERSEINDEX(int nOrder, std::optional<bool> l) {
    SR_WORKAREA* wa = current();
    if (!wa || nOrder < 1 || nOrder > static_cast<int>(wa->aIndex.size())) return false;
    SR_ORDER& order = wa->aIndex[static_cast<std::size_t>(nOrder - 1)];
    const bool previous = order.descending;
    // With no flag, or with the same flag, nothing is stored or refreshed.
    if (!l || *l == previous) return previous;
    order.descending = *l;
    // Only the current order's direction affects the rows already cached; for any other order the
    // flag is only stored.
    if (wa->aInfo.order == nOrder) {
        // The rows cached, and the page conditions built, for the other
        // direction no longer fit: only the current row stays.
        wa->aInfo.descending = *l;
        wa->Refresh();
        if (wa->area) wa->area->syncFlags();
    }
    return previous;
}

}  // namespace rvz
