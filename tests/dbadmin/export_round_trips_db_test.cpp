// What one small table costs the export in waits for the server, counted by
// the driver's sessions (deterministic, whatever the machine's load): a
// catalogued file (UG, its key and two indexes) and a file outside the
// catalogue, each exported beside others in one unattended run, each
// within a set number of round trips on both servers, so a change that
// adds statements per table is seen; and of those, for a file whose table
// was made ahead (while the rows of the file before it went in), how many
// the export itself waited for.  The tables come out as the export always
// made them: their rows, indexes and control rows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/dbf_fixture.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/numfuncs.h"
#include "sqldriver/round_trips.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

// UG (m003): key C001+C005, two plain indexes.
DbfWriter usersOfGroups(int rows) {
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 30).field("C010", 'N', 5, 2);
    for (int i = 0; i < rows; ++i) w.record({rt::STRZERO(rt::Value(i), 3), "G01", "nome " + std::to_string(i), "1.5"});
    return w;
}

// A file outside the catalogue: seven fields, as most of an installation's
// small files.
DbfWriter smallFile(int rows) {
    DbfWriter w;
    w.field("C001", 'C', 6).field("C002", 'C', 7).field("C010", 'N', 8, 2).field("C011", 'N', 4);
    w.field("C262", 'D', 8).field("C100", 'L', 1).field("C003", 'C', 2);
    for (int i = 0; i < rows; ++i)
        w.record({"K" + std::to_string(i), "x", "12.50", std::to_string(i % 1000), "20240105", "T", "AB"});
    return w;
}

class ExportRoundTripsDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-trips", {"m003_dbf", "ma00_dbf", "ma01_dbf", "ma02_dbf"});
    }

    // The round trips each file took, from the moment the export took it
    // up to the moment it took up the next one, and how many of them the
    // export did not wait for (made ahead, while the file before it went in).
    struct Trips {
        std::int64_t all = 0;
        std::int64_t ahead = 0;
    };
    std::map<std::string, Trips> exportCounting(ExportResult& result) {
        std::map<std::string, Trips> at;
        std::string current;
        ExportCopyOptions options;
        options.beforeFile = [&](const std::string& file) {
            const Trips now{roundTrips(), roundTripsAhead()};
            if (!current.empty()) at[current] = {now.all - at[current].all, now.ahead - at[current].ahead};
            current = file;
            at[file] = now;
        };
        result = exportarArquivos("S", options);
        at.erase(current);  // the last one takes the run's end with it
        return at;
    }
};

// The most each file may take, as the export stands: a change that adds a
// wait for the server to every table fails here and must say why.  On
// PostgreSQL each catalogued index asks once which of its names other
// tables hold (a table renamed away keeps its indexes' names).  Of a file
// outside the catalogue whose table was made ahead, the export waits for
// its question whether the server is there, the copy's start and end (on
// MariaDB the load, and the connection's ping after it: the load session
// that answered a moment ago is not asked again) and the commit; the rest (the table's making, registration and
// description) went ahead.
struct Bounds {
    std::int64_t catalogued;
    std::int64_t outside;
    std::int64_t outsideWaited;
};
constexpr Bounds kPostgres{48, 8, 4};
constexpr Bounds kMariadb{61, 18, 4};

TEST_P(ExportRoundTripsDb, ASmallTableTakesABoundedNumberOfRoundTrips) {
    usersOfGroups(50).write((scratchFolder() / "m003.dbf").string());
    smallFile(200).write((scratchFolder() / "ma00.dbf").string());
    smallFile(20).write((scratchFolder() / "ma01.dbf").string());
    smallFile(1).write((scratchFolder() / "ma02.dbf").string());
    ExportResult result;
    const std::map<std::string, Trips> trips = exportCounting(result);
    ASSERT_EQ(result.filesExported, 4) << errorsText();
    ASSERT_EQ(result.rowsCopied, 50 + 200 + 20 + 1);
    EXPECT_EQ(errorsText(), "");

    const Bounds& most = isPg() ? kPostgres : kMariadb;
    ASSERT_EQ(trips.size(), 3u);
    EXPECT_LE(trips.at("m003.dbf").all, most.catalogued);
    EXPECT_LE(trips.at("ma00.dbf").all, most.outside);
    EXPECT_LE(trips.at("ma00.dbf").all - trips.at("ma00.dbf").ahead, most.outsideWaited);
    EXPECT_EQ(trips.at("ma01.dbf").all, trips.at("ma00.dbf").all) << "a table's statements do not grow with its rows";
    EXPECT_EQ(trips.at("ma01.dbf").ahead, trips.at("ma00.dbf").ahead);

    // The tables as the export makes them: every row in record order, the
    // catalogue's key and indexes registered, one registration row each.
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 50);
    EXPECT_EQ(count("SELECT MAX(sr_recno) FROM ma00_dbf"), 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ma01_dbf"), 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE TABLE_ = 'M003_DBF'"), 2);
    for (const char* t : {"M003_DBF", "MA00_DBF", "MA01_DBF", "MA02_DBF"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = '") + t + "'"), 1) << t;
    const std::string indexes = isPg() ? "SELECT COUNT(*) FROM pg_indexes WHERE tablename = 'm003_dbf'"
                                       : "SELECT COUNT(DISTINCT INDEX_NAME) FROM information_schema.STATISTICS WHERE "
                                         "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'm003_dbf'";
    EXPECT_GE(count(indexes), 3) << "the key and the two indexes";
}

RVZ_INSTANTIATE_SERVERS(ExportRoundTripsDb);

}  // namespace
}  // namespace rvz
