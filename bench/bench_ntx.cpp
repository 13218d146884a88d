// NTX indexes of the DBF driver: building an index over 100,000 records
// (a character key and a compound key with a number and a date), and
// seeking keys in it.  The table is written once per run in a scratch
// folder.
//
//   build/bench/bench_ntx            (RVZ_BENCH_ROWS to change the size)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "runtime/datefuncs.h"
#include "runtime/workarea.h"

namespace {

namespace fs = std::filesystem;

// An unset or empty RVZ_BENCH_ROWS gives 100,000, and text that is not a number makes std::stoll
// throw. The variable is read again on every call, including each test of the fill loop's
// condition.
std::int64_t rowsWanted() {
    const char* n = std::getenv("RVZ_BENCH_ROWS");
    return n && *n ? std::stoll(n) : 100000;
}

// Row i gets the key "k" + (1,000,000 + i·7919 mod 1,000,003). For example, row 0 gives "k1000000"
// and row 1 gives "k1007919". The number stays below 2,000,003, so every key is eight characters
// and fits the ten-character C001 field.
std::string keyOf(std::int64_t i) { return "k" + std::to_string(1000000 + (i * 7919) % 1000003); }

// The benchmark's own folder, removed when the program ends.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed to
        // it.
        std::string tmpl = (fs::temp_directory_path() / "rvz-bench-ntx-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl);
        path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        // This is the error_code overload, so a failed removal at exit does not throw out of the
        // destructor.
        fs::remove_all(path, ec);
    }
};

const std::string& folder() {
    // The folder is made on first use and removed at program exit. table() calls this during its
    // own initialisation, so the folder is always made before the table.
    static const ScratchDir dir;
    return dir.path;
}

const std::string& table() {
    // The lambda runs once per process. It creates the table, fills it and closes it, and later
    // callers get only the path.
    static const std::string path = [] {
        const std::string p = folder() + "/m900.dbf";
        if (!rt::dbCreate(p,
                          rt::arr({rt::arr({"C001", "C", 10, 0}), rt::arr({"C002", "N", 12, 2}),
                                   rt::arr({"C262", "D", 8, 0}), rt::arr({"C003", "C", 40, 0})}),
                          "", true, "MK"))
            throw std::runtime_error("cannot create " + p);
        // Dates repeat every 1,500 rows, counting up from 2020-01-01.
        const rt::Date base = rt::dateFromYMD(2020, 1, 1);
        for (std::int64_t i = 0; i < rowsWanted(); ++i) {
            rt::dbAppend();
            rt::fieldPutByName("C001", rt::Value(keyOf(i)));
            // Values run from -2500.5 to 2499.5 and repeat every 5,000 rows, so the compound key
            // has many repeats.
            rt::fieldPutByName("C002", rt::Value::number(static_cast<double>(i % 5000) - 2500.5, 12, 2));
            rt::fieldPutByName("C262", rt::Value(rt::Date{base.julian + static_cast<std::int32_t>(i % 1500)}));
            rt::fieldPutByName("C003", rt::Value(std::string("description ") + std::to_string(i)));
        }
        rt::workAreas().closeAll();
        return p;
    }();
    return path;
}

void openTable() {
    // Whatever an earlier benchmark or iteration left open is closed first, so each open starts
    // from the table alone.
    rt::workAreas().closeAll();
    if (!rt::dbUseArea(false, "", table(), "T", true)) throw std::runtime_error("cannot open " + table());
}

void BM_BuildIndex(benchmark::State& state, const char* key) {
    // The table is built before the timed loop, so its creation is not counted in the first
    // iteration.
    table();
    for (auto _ : state) {
        openTable();
        rt::OrderCreateInfo info;
        info.bag = folder() + "/build.ntx";
        info.keyText = key;
        if (!rt::currentArea()->orderCreate(info)) state.SkipWithError("index creation failed");
    }
    state.SetItemsProcessed(state.iterations() * rowsWanted());
    rt::workAreas().closeAll();
}

void BM_Seek(benchmark::State& state) {
    openTable();
    rt::OrderCreateInfo info;
    info.bag = folder() + "/seek.ntx";
    info.keyText = "C001";
    // The index is built outside the timed loop and its result is not checked. A failed build
    // shows up later as "a key was not found".
    rt::currentArea()->orderCreate(info);
    std::mt19937 rng(1);
    std::int64_t found = 0;
    for (auto _ : state) {
        // The index is drawn from 0 to rows − 1, so it always names a row that exists. The fixed
        // seed gives the same series of keys on every run.
        const std::int64_t i = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(rowsWanted()));
        found += rt::dbSeek(rt::Value(keyOf(i)), false) ? 1 : 0;
    }
    if (found != state.iterations()) state.SkipWithError("a key was not found");
    state.SetItemsProcessed(state.iterations());
    rt::workAreas().closeAll();
}

}  // namespace

// Each build takes long enough that three fixed iterations are run rather than letting the library
// choose the count.
BENCHMARK_CAPTURE(BM_BuildIndex, character_key, "C001")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BuildIndex, compound_key, "STR(C002,12,2)+DTOS(C262)")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
