// The unattended export of one large DBF file into each test server:
// 100,000 rows of 20 fields (a memo among them) into UG (m003), whose
// catalogue entry asks for a primary key and two indexes.  Reports rows
// per second and the peak resident memory of the process.
//
//   source <(scripts/servers.sh env)
//   build/bench/bench_export            (RVZ_BENCH_ROWS to change the size)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/export.h"
#include "dbadmin/structure.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace {

namespace fs = std::filesystem;

// The environment prefix and the driver's connection type of one test server; the prefix plus
// "_HOST", "_DATABASE" and so on names the variables read.
struct Server {
    const char* prefix;  // RVZ_PG / RVZ_MY
    int type;
};

std::string env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

// RVZ_BENCH_ROWS as a whole number, 100000 when unset; text that is not a number makes std::stoll
// throw.
std::int64_t rowsWanted() {
    const std::string n = env("RVZ_BENCH_ROWS");
    return n.empty() ? 100000 : std::stoll(n);
}

// m003.dbf: C001+C005 unique over every row, 18 more fields.
void writeSource(const std::string& path, std::int64_t rows) {
    std::vector<rt::FieldInfo> fields{{"C001", 'C', 3, 0},  {"C005", 'C', 3, 0}, {"C002", 'C', 40, 0},
                                      {"C010", 'N', 12, 2}, {"C262", 'D', 8, 0}, {"C100", 'L', 1, 0},
                                      {"C200", 'M', 10, 0}};
    // Adds fields until there are 20, cycling C, N, C, D with widths 20, 10, 20, 8: thirteen more,
    // named C310 to C322.
    for (int i = 0; fields.size() < 20; ++i) {
        const char type = "CNCD"[i % 4];
        fields.push_back({"C3" + std::to_string(10 + i), type,
                          type == 'C'   ? 20
                          : type == 'N' ? 10
                                        : 8,
                          type == 'N' ? 2 : 0});
    }
    rt::WorkAreas& areas = rt::workAreas();
    rt::OpenInfo info;
    info.name = path;
    info.alias = "BENCH_SRC";
    info.area = areas.freeArea();
    if (!areas.create(info, fields, true)) throw std::runtime_error("cannot create " + path);
    rt::WorkArea* w = areas.area(info.area);
    // Three base-36 digits of n, most significant first; n from 36^3 up wraps, e.g. 46656 gives
    // "000" again.
    auto code = [](std::int64_t n) {
        std::string s(3, '0');
        for (int i = 2; i >= 0; --i, n /= 36)
            s[static_cast<std::size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36];
        return s;
    };
    const rt::Date day = rt::dateFromYMD(2024, 3, 9);
    for (std::int64_t r = 0; r < rows; ++r) {
        w->append(true);
        // C001 holds r / 36^3 and C005 the low three base-36 digits of r, so the pair is unique
        // while r is below 36^6: r = 46657 gives "001" and "001".
        w->putValue(1, code(r / 36 / 36 / 36 % (36 * 36 * 36)));
        w->putValue(2, code(r));
        // The text carries bytes above 127, so the export handles non-ASCII characters.
        w->putValue(3, "Cliente n\xBA " + std::to_string(r) + " - Concei\xE7\xE3o");
        // r % 100000 / 100 stays below 1000 with two decimals, within the field's width 12 and 2
        // decimals.
        w->putValue(4, rt::Value::number(static_cast<double>(r % 100000) / 100.0, 12, 2));
        // Dates cycle over 365 days from the fixed start day.
        w->putValue(5, rt::addDays(day, r % 365));
        w->putValue(6, r % 2 == 0);
        // Only every tenth row gets a memo; the others leave it empty.
        if (r % 10 == 0) w->putValue(7, rt::Value::memo("observa\xE7\xE3o " + std::to_string(r)));
        // Fields 8 to 20 get a fixed value by type; the generated types are only C, N and D, so
        // these three branches cover them all.
        for (int f = 8; f <= 20; ++f) {
            const char type = w->fields()[static_cast<std::size_t>(f - 1)].type;
            if (type == 'C') w->putValue(f, "campo " + std::to_string(f));
            else if (type == 'N') w->putValue(f, rt::Value::number(f + 0.25, 10, 2));
            else if (type == 'D') w->putValue(f, day);
        }
    }
    // Closes the area so the file is complete before the export reads it.
    areas.close(info.area);
}

// On Linux ru_maxrss is in kilobytes, as the MB counter below takes it.
long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_Export(benchmark::State& state, Server server) {
    const std::string host = env(std::string(server.prefix) + "_HOST");
    // An unconfigured server is skipped before any directory or file is made.
    if (host.empty()) {
        state.SkipWithError("test server not configured: source <(scripts/servers.sh env)");
        return;
    }
    const std::string conn = "HST=" + host + ";DTB=" + env(std::string(server.prefix) + "_DATABASE") +
                             ";UID=" + env(std::string(server.prefix) + "_USER") +
                             ";PWD=" + env(std::string(server.prefix) + "_PASSWORD") +
                             ";PRT=" + env(std::string(server.prefix) + "_PORT");
    // A per-process temporary directory is made current, so m003.dbf and what the export writes
    // land there and are removed at the end.
    const fs::path dir = fs::temp_directory_path() / ("rvz-bench-export-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const std::int64_t rows = rowsWanted();
    writeSource("m003.dbf", rows);

    // The driver switches are reset and then set before the driver is registered and the
    // connection added.
    rvz::resetDriverSwitches();
    rvz::SR_USEDELETEDS(false);
    rvz::SR_SETFASTOPEN(true);
    rvz::SQLDRV_REGISTER();
    // What the catalogue reaches by name, as the program registers it.
    rvz::registerCatalogueRoutines();
    rvz::registerOpenTableRoutines();
    rvz::registerStructureRoutines();
    // The connection number is published as the global NCNN, with a default colour setting, before
    // the export runs.
    const int ncnn = rvz::SR_ADDCONNECTION(server.type, conn);
    rt::declareGlobal("NCNN", ncnn);
    rt::declareGlobal("VCOR_PADRAO", "w+/b,w+/3");
    rvz::ExportResult r;
    // Iterations(1) makes this run once; r keeps that run's counts.
    for (auto _ : state) r = rvz::exportarArquivos("S");
    state.counters["rows"] = static_cast<double>(r.rowsCopied);
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(r.rowsCopied), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
    // A short count prints the copied, refused, failed and skipped figures to stderr and marks the
    // run as an error, e.g. 998 copied of RVZ_BENCH_ROWS=1000.
    if (r.rowsCopied != rows) {
        std::fprintf(stderr, "copied %lld refused %lld files failed %d skipped %d\n",
                     static_cast<long long>(r.rowsCopied), static_cast<long long>(r.rowsRefused), r.filesFailed,
                     r.filesSkipped);
        state.SkipWithError("not every row was exported");
    }
    rvz::SR_END();
    fs::current_path(old);
    fs::remove_all(dir);
}

// Each server is its own benchmark, run once and reported in seconds of wall-clock time.
BENCHMARK_CAPTURE(BM_Export, postgresql, Server{"RVZ_PG", rvz::conntype::PostgreSQL})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, mariadb, Server{"RVZ_MY", rvz::conntype::MySQL})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
