// Import rows per second: one SQL table copied into a DBF file and its memo
// file, on each test server configured in the environment (RVZ_PG_... and
// RVZ_MY_..., as scripts/servers.sh exports them).  A server that is not
// configured is skipped.
//
// By default a table of RVZ_BENCH_ROWS rows (3,000 unless set: text,
// numbers, date, logical, memo) is made for the run; RVZ_BENCH_TABLE names
// an existing table to import instead (bench/run_bench.sh imports the
// tables its export left).  Reports rows per second and the peak resident
// memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbadmin/import_copy.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace {

namespace fs = std::filesystem;

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

int rowsWanted() {
    const std::string n = env("RVZ_BENCH_ROWS");
    return n.empty() ? 3000 : std::stoi(n);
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

// A table of `rows` rows: created through the SQL work area, filled by the
// server itself.
bool seed(int connection, const std::string& table, int rows) {
    rvz::SQLDRV_REGISTER();
    if (rvz::SR_EXISTTABLE(table, std::nullopt, connection)) rvz::SR_DROPTABLE(table);
    rt::OpenInfo info;
    info.name = table;
    info.alias = "SEED";
    info.driver = "SQLDRV";
    info.connection = connection;
    info.area = rt::workAreas().freeArea();
    if (!rt::workAreas().create(info,
                                {{"C001", 'C', 10, 0},
                                 {"C002", 'C', 40, 0},
                                 {"C003", 'N', 12, 2},
                                 {"C004", 'D', 8, 0},
                                 {"C005", 'L', 1, 0},
                                 {"C006", 'M', 10, 0}},
                                true))
        return false;
    rt::workAreas().close(info.area);
    rvz::SR_CONNECTION* c = rvz::SR_GETCNN(connection);
    if (!c) return false;
    const bool pg = c->nSystemID == rvz::sysid::PostgreSQL;
    const std::string n = std::to_string(rows);
    const std::string name = rt::LOWER(table);
    const std::string sql =
        pg ? "INSERT INTO " + name +
                 " (c001, c002, c003, c004, c005, c006, sr_recno) SELECT 'K' || g, "
                 "'descricao do item numero ' || g, g * 1.25, DATE '2024-01-01' + g % 365, g % 2 = 0, "
                 "CASE WHEN g % 10 = 0 THEN repeat('m', 600) ELSE '' END, g FROM generate_series(1, " +
                 n + ") g"
           : "INSERT INTO " + name +
                 " (c001, c002, c003, c004, c005, c006, sr_recno) SELECT CONCAT('K', seq), "
                 "CONCAT('descricao do item numero ', seq), seq * 1.25, DATE '2024-01-01' + INTERVAL seq % 365 DAY, "
                 "seq % 2 = 0, IF(seq % 10 = 0, REPEAT('m', 600), ''), seq FROM seq_1_to_" +
                 n;
    const bool ok = c->Exec(sql, false) == rvz::sqlrc::Success;
    if (!ok) std::fprintf(stderr, "seeding failed: %s\n", c->cSQLError.c_str());
    c->Commit();
    return ok;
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
    const std::string given = rt::LOWER(env("RVZ_BENCH_TABLE"));
    const std::string stem =
        given.size() > 4 ? given.substr(0, given.size() - 4) : "m9" + std::to_string(::getpid() % 1000) + "b";
    const rvz::ImportNames names{stem, stem + "_DBF"};
    if (given.empty() && !seed(connection, names.table, rowsWanted())) {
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
        state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
        state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
        if (given.empty()) rvz::SR_DROPTABLE(names.table);
    }
    rvz::SR_ENDCONNECTION(connection);
    fs::current_path(old);
    // RVZ_BENCH_OUT=<folder>: the files written stay there (to compare runs).
    if (const std::string keep = env("RVZ_BENCH_OUT"); !keep.empty()) {
        fs::create_directories(keep);
        for (const auto& e : fs::directory_iterator(dir))
            fs::copy(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    fs::remove_all(dir);
}

void BM_ImportPostgreSQL(benchmark::State& state) { importRows(state, rvz::conntype::PostgreSQL, "RVZ_PG_"); }
void BM_ImportMariaDB(benchmark::State& state) { importRows(state, rvz::conntype::MySQL, "RVZ_MY_"); }

BENCHMARK(BM_ImportPostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
