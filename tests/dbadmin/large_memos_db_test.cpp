// Memos of several megabytes, up to the most a memo holds (16,777,215
// bytes, what a MariaDB memo column holds), from a DBT and from an FPT
// file, against both real servers: the export stores every one exactly and
// the import writes them back into a DBF file exactly; a memo past that
// ceiling refuses its record with its size and the ceiling in
// "sqlerror.log" (not as a damaged file) while the run goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "dbadmin/import.h"
#include "runtime/memo.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

constexpr std::uint64_t kMax = rt::dbf::kMaxMemoBytes;

// `n` bytes of every value but NUL (which PostgreSQL's texts cannot hold)
// and 0x1A (a DBT memo's end marker): accents, tabs, line ends and
// backslashes all through.
std::string memoText(std::size_t n, unsigned seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>((i * 131 + seed * 7 + i / 977) % 255 + 1);
        if (c == 0x1A) c = '\\';
        s[i] = static_cast<char>(c);
    }
    return s;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A FoxPro table (version 0xF5) with a key and a memo field, and its FPT
// file (blocks of 64 bytes) holding each record's memo.  A memo given as a
// length alone is claimed by its block and held by the file as zeros.
struct FptMemo {
    std::string key;
    std::string text;
    std::uint64_t zeros = 0;
};
void writeFoxProTable(const fs::path& dbf, const std::vector<FptMemo>& rows) {
    DbfWriter w;
    w.field("C001", 'C', 3).field("C200", 'M', 10);
    for (const FptMemo& r : rows) w.record({r.key, ""});
    w.write(dbf.string());
    fs::remove(fs::path(dbf).replace_extension(".dbt"));
    constexpr std::uint64_t kBlock = 64;
    std::string fpt(512, '\0');
    std::vector<std::uint64_t> blocks(rows.size());
    // The memos the file holds first, then the claims, whose zeros are the
    // file's size beyond its last byte written.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].zeros > 0) continue;
        blocks[i] = fpt.size() / kBlock;
        fpt += be32(1) + be32(static_cast<std::uint32_t>(rows[i].text.size())) + rows[i].text;
        fpt.resize((fpt.size() + kBlock - 1) / kBlock * kBlock, '\0');
    }
    std::uint64_t end = fpt.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].zeros == 0) continue;
        blocks[i] = end / kBlock;
        fpt.resize(static_cast<std::size_t>(end), '\0');
        fpt += be32(1) + be32(static_cast<std::uint32_t>(rows[i].zeros));
        end += (8 + rows[i].zeros + kBlock - 1) / kBlock * kBlock;
    }
    const std::string next = be32(static_cast<std::uint32_t>(end / kBlock));
    fpt.replace(0, 4, next);
    fpt.replace(4, 4, std::string("\0\0\0\x40", 4));
    const fs::path memo = fs::path(dbf).replace_extension(".fpt");
    std::ofstream(memo, std::ios::binary | std::ios::trunc) << fpt;
    fs::resize_file(memo, end);

    std::string bytes = testing::readFile(dbf.string());
    bytes[0] = static_cast<char>(0xF5);
    const std::size_t headerLen = 32 + 2 * 32 + 1, recLen = 1 + 3 + 10;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string pointer = std::to_string(blocks[i]);
        pointer.insert(0, 10 - pointer.size(), ' ');
        bytes.replace(headerLen + i * recLen + 1 + 3, 10, pointer);
    }
    std::ofstream(dbf, std::ios::binary | std::ios::trunc) << bytes;
}

class LargeMemosDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-large-memos", {"m993_dbf", "m994_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder();
    }

    // Key and memo of every row of the table, in record order.
    std::vector<std::pair<std::string, std::string>> sqlRows(const std::string& table) {
        rt::Value r;
        EXPECT_EQ(conn().Exec("SELECT c001, c200 FROM " + table + " ORDER BY sr_recno", false, true, &r),
                  sqlrc::Success)
            << conn().cSQLError;
        conn().Commit();
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; r.isArray() && i < r.size(); ++i)
            out.emplace_back(rt::RTRIM(r.at(i).at(0).str()), r.at(i).at(1).isString() ? r.at(i).at(1).str() : "");
        return out;
    }

    // The same of a DBF file the import wrote.
    static std::vector<std::pair<std::string, std::string>> dbfRows(const std::string& file) {
        std::vector<std::pair<std::string, std::string>> out;
        const rvz::testing::dbf::OpenedDbf dbf(file);
        EXPECT_TRUE(dbf.area()) << file;
        rt::WorkArea* w = dbf.area();
        if (!w) return out;
        for (w->goTop(); !w->eof(); w->skip(1))
            out.emplace_back(rt::RTRIM(w->getValue(w->fieldPos("C001")).str()),
                             w->getValue(w->fieldPos("C200")).str());
        return out;
    }

    fs::path dir_;
};

// Compares without printing megabytes.
void expectRows(const std::vector<std::pair<std::string, std::string>>& got,
                const std::vector<std::pair<std::string, std::string>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(got[i].first, want[i].first);
        EXPECT_EQ(got[i].second.size(), want[i].second.size());
        EXPECT_TRUE(got[i].second == want[i].second) << "memo differs";
    }
}

TEST_P(LargeMemosDb, MemosUpToTheCeilingGoThereAndBackExactly) {
    const std::string mb14 = memoText(1'468'006, 1), mb5 = memoText(5'242'880, 2), full = memoText(kMax, 3);
    DbfWriter dbt;
    dbt.field("C001", 'C', 3).field("C200", 'M', 10);
    dbt.record({"A01", mb14});
    dbt.record({"A02", "curto"});
    dbt.record({"A03", mb5});
    dbt.record({"A04", full});
    dbt.record({"A05", memoText(kMax + 1, 4)});  // one byte past the ceiling
    dbt.record({"A06", "fim"});
    dbt.write((dir_ / "m993.dbf").string());
    writeFoxProTable(dir_ / "m994.dbf",
                     {{"B01", mb5}, {"B02", "curto"}, {"B03", "", kMax + 1}, {"B04", mb14}, {"B05", "fim"}});

    const ExportResult result = exportarArquivos("S", ExportCopyOptions{});
    EXPECT_EQ(result.rowsCopied, 9);
    EXPECT_EQ(result.rowsRefused, 2);
    expectRows(sqlRows("m993_dbf"), {{"A01", mb14}, {"A02", "curto"}, {"A03", mb5}, {"A04", full}, {"A06", "fim"}});
    expectRows(sqlRows("m994_dbf"), {{"B01", mb5}, {"B02", "curto"}, {"B04", mb14}, {"B05", "fim"}});
    std::string report;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("korvo", 0) == 0) report = testing::readFile(e.path().string());
    EXPECT_NE(report.find("-> Arquivo.: m993.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find(testing::reportRowWithoutKey(5) + "   Motivo.: memo grande demais"), std::string::npos)
        << report;
    EXPECT_NE(report.find("-> Arquivo.: m994.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find(testing::reportRowWithoutKey(3) + "   Motivo.: memo grande demais"), std::string::npos)
        << report;
    const std::string log = testing::readFile((dir_ / "sqlerror.log").string());
    for (const char* line : {"Registro 5 do arquivo m993.dbf nao exportado: ",
                             "Registro 3 do arquivo m994.dbf nao exportado: "})
        EXPECT_NE(log.find(line), std::string::npos) << log;
    const std::string reason = "memo field C200 holds 16777216 bytes, more than the 16777215 bytes a memo may hold";
    EXPECT_NE(log.find(reason), log.rfind(reason)) << log;  // both records
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;

    // Back into DBF files (a DBT beside each), memo for memo.
    for (const char* table : {"m993_dbf", "m994_dbf"}) {
        keys(std::string("{CTRL-Y}") + table + "{ENTER}S");
        const ImportRun run = runImport();
        EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    }
    expectRows(dbfRows("m993.dbf"), {{"A01", mb14}, {"A02", "curto"}, {"A03", mb5}, {"A04", full}, {"A06", "fim"}});
    expectRows(dbfRows("m994.dbf"), {{"B01", mb5}, {"B02", "curto"}, {"B04", mb14}, {"B05", "fim"}});
}

RVZ_INSTANTIATE_SERVERS(LargeMemosDb);

}  // namespace
}  // namespace rvz
