// What "sqlerror.log" keeps of rows the database refuses, against both
// real servers: rows whose memos hold 500 KB to 2 MB, refused for a
// repeated key on every path a row takes (in a batch, alone as an INSERT,
// in a bulk load of its own, one row per transaction), each leave one
// entry of a few hundred bytes that names the repeated key before it
// quotes anything of the statement, never the memo itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "sqldriver/utilslang.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

// An entry of the log: from one date-and-time stamp to the next (an entry
// may hold line breaks of its own).
std::vector<std::string> entries(const std::string& log) {
    static const std::regex stamp(R"(\d\d/\d\d/\d{2,4} \d\d:\d\d:\d\d: )");
    std::vector<std::string> out;
    std::vector<std::size_t> starts;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), stamp); it != std::sregex_iterator(); ++it)
        starts.push_back(static_cast<std::size_t>(it->position()));
    for (std::size_t i = 0; i < starts.size(); ++i)
        out.push_back(log.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : log.size()) - starts[i]));
    return out;
}

std::size_t findDuplicate(const std::string& entry) {
    const std::string lower = rt::LOWER(entry);
    const std::size_t pg = lower.find("duplicate key"), my = lower.find("duplicate entry");
    return std::min(pg, my);
}

class ExportRefusalLogDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-refusal-log", {"m001_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
    }
};

TEST_P(ExportRefusalLogDb, RowsRefusedForTheirKeyLeaveShortEntriesThatNameTheKey) {
    // US (m001): key C001.  Rows 3, 5 and 6 repeat the keys of rows 1, 2
    // and 4; their memos take 600 KB, 1 MB (still in a batch) and 2 MB (a
    // bulk load of its own).
    DbfWriter w;
    w.field("C001", 'C', 3).field("C002", 'C', 20).field("C004", 'C', 2).field("C200", 'M', 10);
    w.record({"A01", "um", "01", "curto"});
    w.record({"A02", "dois", "01", std::string(500'000, 'a')});
    w.record({"A01", "tres", "01", std::string(600'000, 'b')});
    w.record({"A03", "quatro", "01", std::string(800'000, 'c')});
    w.record({"A02", "cinco", "01", std::string(1'000'000, 'd')});
    w.record({"A03", "seis", "01", std::string(2'000'000, 'e')});
    w.record({"A04", "sete", "01", "fim"});
    w.write((scratchFolder() / "m001.dbf").string());

    struct Path {
        const char* name;
        int batchRows;
    };
    for (const Path p : {Path{"in batches", 5000}, Path{"one row at a time", 1}}) {
        SCOPED_TRACE(p.name);
        const fs::path log = scratchFolder() / "sqlerror.log";
        fs::remove(log);
        ExportCopyOptions o;
        o.batchRows = p.batchRows;
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_EQ(r.rowsCopied, 4) << errorsText();
        EXPECT_EQ(r.rowsRefused, 3);
        ASSERT_FALSE(r.reportFile.empty());
        const std::string report = testing::readFile((scratchFolder() / r.reportFile).string());
        for (const char* line : {"         3   A01", "         5   A02", "         6   A03"})
            EXPECT_NE(report.find(line), std::string::npos) << report;
        fs::remove(scratchFolder() / r.reportFile);

        const std::string text = fs::exists(log) ? testing::readFile(log.string()) : std::string();
        EXPECT_LT(text.size(), 3u * 4096u) << "the log grew with the memos: " << text.size() << " bytes";
        for (const char memo : {'a', 'b', 'c', 'd', 'e'})
            EXPECT_EQ(text.find(std::string(1000, memo)), std::string::npos) << "a memo is in the log";
        int named = 0;
        for (const std::string& e : entries(text)) {
            EXPECT_LT(e.size(), 4096u) << e.substr(0, 300);
            const std::size_t why = findDuplicate(e);
            if (why == std::string::npos) continue;
            ++named;
            // The reason comes before anything of the statement.
            EXPECT_LT(why, e.find("INSERT INTO")) << e.substr(0, 600);
            EXPECT_LT(why, 200u) << e.substr(0, 600);
        }
        EXPECT_EQ(named, 3) << text.substr(0, 3000);
        drop("m001_dbf");
    }
}

// A row the server refuses as its INSERT goes in (a check added to the
// table under the export, which only that row breaks) is told as the
// INSERT that failed, in the driver's language, with the server's words
// after it: never as a record number that could not be read back after an
// INSERT that went in.  The report gives the server's words alone.
TEST_P(ExportRefusalLogDb, ARowTheServerRefusesIsToldAsAFailedInsertWithTheServersWords) {
    const int lang = SR_SETBASELANG(2);  // as the program runs
    DbfWriter w;
    w.field("C001", 'C', 3).field("C002", 'C', 20).field("C004", 'C', 2);
    w.record({"A01", "um", "01"});
    w.record({"A02", "dois", "01"});
    w.record({"A03", "recusado", "01"});
    w.record({"A04", "quatro", "01"});
    w.write((scratchFolder() / "m001.dbf").string());
    ExportCopyOptions o;
    o.batchRows = 2;
    o.loadDataBatchRows = 2;
    bool checked = false;
    o.afterCommit = [&](std::int64_t copied) {
        if (checked || copied < 2) return;
        checked = true;
        exec(isPg() ? "SET lock_timeout = '10s'" : "SET SESSION lock_wait_timeout = 10");
        exec("ALTER TABLE m001_dbf ADD CONSTRAINT m001_sem_recusado CHECK (c002 <> 'recusado')");
    };
    const ExportResult r = exportarArquivos("S", o);
    SR_SETBASELANG(lang);
    ASSERT_TRUE(checked);
    EXPECT_EQ(r.rowsCopied, 3) << errorsText();
    EXPECT_EQ(r.rowsRefused, 1);
    const std::string log = testing::readFile((scratchFolder() / "sqlerror.log").string());
    EXPECT_EQ(log.find("IDENTITY"), std::string::npos) << log;
    const std::size_t failed = log.find("Erro na inclus\xE3o M001_DBF: ");
    ASSERT_NE(failed, std::string::npos) << log;
    // The server's words follow, naming the check.
    EXPECT_NE(log.find("m001_sem_recusado", failed), std::string::npos) << log;
    ASSERT_FALSE(r.reportFile.empty());
    const std::string report = testing::readFile((scratchFolder() / r.reportFile).string());
    const std::size_t row = report.find("         3   A03");
    ASSERT_NE(row, std::string::npos) << report;
    const std::string line = report.substr(row, report.find("\r\n", row) - row);
    EXPECT_NE(line.find("   Motivo.: "), std::string::npos) << line;
    EXPECT_NE(line.find("m001_sem_recusado"), std::string::npos) << line;
    EXPECT_EQ(line.find("Erro"), std::string::npos) << line;
    EXPECT_EQ(line.find("IDENTITY"), std::string::npos) << line;
}

RVZ_INSTANTIATE_SERVERS(ExportRefusalLogDb);

}  // namespace
}  // namespace rvz
