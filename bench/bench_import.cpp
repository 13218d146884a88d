// Import rows per second: one SQL table of a few thousand rows (text,
// numbers, date, logical, memo) copied into a DBF file and its memo file,
// on each test server configured in the environment (RVZ_PG_... and
// RVZ_MY_..., as scripts/servers.sh exports them).  A server that is not
// configured is skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbadmin/import_copy.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 3000;

std::string env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

// "HST=..;DTB=..;UID=..;PWD=..;PRT=.." from RVZ_<prefix>HOST and the rest;
// "" when the server is not configured.
std::string connectionString(const std::string& prefix) {
    const std::string host = env(prefix + "HOST");
    if (host.empty()) return {};
    std::string c = "HST=" + host + ";DTB=" + env(prefix + "DATABASE") + ";UID=" + env(prefix + "USER") +
                    ";PWD=" + env(prefix + "PASSWORD");
    if (!env(prefix + "PORT").empty()) c += ";PRT=" + env(prefix + "PORT");
    return c;
}

// A table of kRows rows, made through the SQL work area.
bool seed(int connection, const std::string& table) {
    rvz::SQLDRV_REGISTER();
    if (rvz::SR_EXISTTABLE(table, std::nullopt, connection)) rvz::SR_DROPTABLE(table);
    rt::OpenInfo info;
    info.name = table;
    info.alias = "SEED";
    info.driver = "SQLDRV";
    info.connection = connection;
    info.area = rt::workAreas().freeArea();
    if (!rt::workAreas().create(info,
                                {{"C001", 'C', 10, 0}, {"C002", 'C', 40, 0}, {"C003", 'N', 12, 2},
                                 {"C004", 'D', 8, 0}, {"C005", 'L', 1, 0}, {"C006", 'M', 10, 0}},
                                true))
        return false;
    rt::WorkArea* w = rt::workAreas().byAlias("SEED");
    const rt::Date day = rt::dateFromYMD(2024, 1, 1);
    for (int i = 1; i <= kRows; ++i) {
        w->append(true);
        w->putValue(1, rt::Value("K" + std::to_string(i)));
        w->putValue(2, rt::Value("descricao do item numero " + std::to_string(i)));
        w->putValue(3, rt::Value::number(i * 1.25, 12, 2));
        w->putValue(4, rt::Value(rt::addDays(day, i % 365)));
        w->putValue(5, rt::Value(i % 2 == 0));
        w->putValue(6, rt::Value::memo(i % 10 == 0 ? std::string(600, 'm') : std::string()));
    }
    rt::workAreas().commitAll();
    rt::workAreas().close(info.area);
    if (rvz::SR_CONNECTION* c = rvz::SR_GETCNN(connection)) c->Commit();
    return true;
}

void importRows(benchmark::State& state, int type, const std::string& prefix) {
    const std::string cs = connectionString(prefix);
    if (cs.empty()) {
        state.SkipWithError("server not configured");
        return;
    }
    rt::setErrorHandler([](rt::Error&) { return rt::ErrorAction::Default; });
    rvz::SR_SETFASTOPEN(true);
    rvz::SR_USEDELETEDS(false);
    const int connection = rvz::SR_ADDCONNECTION(type, cs);
    if (connection <= 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("rvz-bench-import-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    const std::string stem = "m9" + std::to_string(::getpid() % 1000) + "b";
    const rvz::ImportNames names{stem, stem + "_DBF"};
    if (!seed(connection, names.table)) {
        state.SkipWithError("cannot create the table");
    } else {
        std::int64_t rows = 0;
        for (auto _ : state) {
            const rvz::ImportOutcome out = rvz::importTableToDbf(names, connection);
            if (!out.ok) {
                state.SkipWithError(out.problem.c_str());
                break;
            }
            rows += out.rows;
        }
        state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
        rvz::SR_DROPTABLE(names.table);
    }
    rvz::SR_ENDCONNECTION(connection);
    fs::current_path(old);
    fs::remove_all(dir);
}

void BM_ImportPostgreSQL(benchmark::State& state) { importRows(state, rvz::conntype::PostgreSQL, "RVZ_PG_"); }
void BM_ImportMariaDB(benchmark::State& state) { importRows(state, rvz::conntype::MySQL, "RVZ_MY_"); }

BENCHMARK(BM_ImportPostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
