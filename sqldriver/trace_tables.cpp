#include "sqldriver/trace_tables.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/rdd.h"
#include "runtime/workarea.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {

// The trace tables are plain DBF files whatever driver the program uses
// for its own tables.
constexpr const char* kDbfDriver = "DBFNTX";

struct TraceTable {
    const char* file;
    const char* alias;
    bool withCost;
};

std::vector<rt::FieldInfo> traceFields(bool withCost) {
    std::vector<rt::FieldInfo> f = {{"USUARIO", 'C', 10, 0}, {"DATA", 'D', 8, 0},        {"HORA", 'C', 8, 0},
                                    {"CONTADOR", 'C', 1, 0}, {"TRANSCOUNT", 'N', 10, 0}, {"COMANDO", 'M', 10, 0}};
    if (withCost) f.push_back({"CUSTO", 'N', 12, 0});
    return f;
}

// Opens the table shared in a free area; 0 when it cannot.  An open refused
// because another process holds the file is tried again after a pause; any
// other failure (no free area, a damaged file) gives up at once.
int openShared(const TraceTable& t) {
    rt::WorkAreas& areas = rt::workAreas();
    if (!std::filesystem::exists(t.file)) {
        rt::OpenInfo create;
        create.name = t.file;
        create.driver = kDbfDriver;
        // A second process may create it at the same moment: its failure
        // to do so is no failure as long as the file is there to open.
        rt::protect([&] { (void)areas.create(create, traceFields(t.withCost)); });
    }
    for (int attempt = 1; attempt <= tracetable::OpenTries; ++attempt) {
        const int area = areas.freeArea();
        if (area == 0) return 0;
        rt::OpenInfo info;
        info.name = t.file;
        info.alias = t.alias;
        info.driver = kDbfDriver;
        info.shared = true;
        info.area = area;
        bool opened = false;
        const std::optional<rt::Error> failure = rt::protect([&] { opened = areas.use(info); });
        if (opened) return area;
        const bool inUse = areas.netErr() || (failure && failure->genCode == rt::gencode::Open && failure->canDefault);
        if (!inUse) return 0;
        if (attempt < tracetable::OpenTries) rt::clock().sleepMs(tracetable::OpenRetryMs);
    }
    return 0;
}

bool appendRow(const TraceTable& t, std::string_view command, std::optional<double> cost) {
    rt::WorkAreas& areas = rt::workAreas();
    // Back to the area that was current, however this ends.
    rt::AreaSelect previous(areas.current());
    bool written = false;
    rt::protect([&] {
        // A program that has the table open itself gets the row through its
        // own area, which it keeps.
        int area = areas.areaOfAlias(t.alias);
        const bool openedHere = area == 0;
        if (openedHere) area = openShared(t);
        if (area == 0) return;
        struct CloseOnExit {
            int area;
            bool close;
            ~CloseOnExit() {
                if (close) rt::workAreas().close(area);
            }
        } closer{area, openedHere};
        areas.select(area);
        // In the program's own area its other record locks stay as they were.
        if (!rt::dbAppend(openedHere)) return;
        rt::fieldPutByName("DATA", rt::Value(rt::today()));
        rt::fieldPutByName("HORA", rt::Value(rt::timeText()));
        rt::fieldPutByName("COMANDO", rt::Value::memo(statementExcerpt(command)));
        if (cost) rt::fieldPutByName("CUSTO", rt::Value(*cost));
        written = rt::dbCommit();
    });
    return written;
}

}  // namespace

bool SR_WRITEDBLOG(std::string_view command, SR_CONNECTION& /*connection*/) {
    return appendRow({tracetable::StatementFile, tracetable::StatementAlias, false}, command, std::nullopt);
}

bool SR_WRITETIMELOG(std::string_view command, SR_CONNECTION& /*connection*/, double cost) {
    return appendRow({tracetable::SlowFile, tracetable::SlowAlias, true}, command, cost);
}

}  // namespace rvz
