// The real program in EXP mode on memo files that claim far more than they
// hold: a sparse 1 GiB DBT whose memo has no end marker, and an FPT whose
// memo claims 1 GiB.  Run under an address-space limit of 300 MB, the
// export refuses the record of each such memo with the reason, exports the
// others, and ends with the refusals' status; its peak memory stays under
// 100 MB.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr long kAddressSpaceKb = 300 * 1024;

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A memo file of `size` bytes, zeros (a hole) but for the pieces given.
void memoFile(const fs::path& path, std::uint64_t size, const std::vector<std::pair<std::uint64_t, std::string>>& at) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, size);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, bytes] : at) {
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// A table of three records whose memo fields point at the given blocks
// (the memo file is written apart); `version` 0x83 reads a DBT, 0xF5 an FPT.
void tableWithMemoBlocks(const fs::path& path, std::uint8_t version, const std::vector<int>& blocks) {
    DbfWriter w;
    w.field("C001", 'C', 3).field("OBS", 'M', 10);
    const char* keys[] = {"AAA", "BBB", "CCC"};
    for (std::size_t i = 0; i < blocks.size(); ++i) w.record({keys[i], ""});
    w.write(path.string());
    fs::remove(fs::path(path).replace_extension(".dbt"));
    std::string bytes = testing::readFile(path.string());
    bytes[0] = static_cast<char>(version);
    const std::size_t headerLen = 32 + 2 * 32 + 1, recLen = 1 + 3 + 10;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string pointer = std::to_string(blocks[i]);
        pointer.insert(0, 10 - pointer.size(), ' ');
        bytes.replace(headerLen + i * recLen + 1 + 3, 10, pointer);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ExportMemoE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override { start("rvz_export_memo", {"m990_dbf", "m991_dbf"}); }

    std::string rowsOf(const std::string& table) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value r;
        EXPECT_EQ(c->Exec("SELECT c001, obs FROM " + table + " ORDER BY sr_recno", false, true, &r), sqlrc::Success)
            << c->cSQLError;
        c->Commit();
        std::string out;
        for (std::size_t i = 0; i < r.size(); ++i)
            out += rt::RTRIM(r.at(i).at(0).str()) + "=" + r.at(i).at(1).str() + ";";
        return out;
    }
    std::string fileStartingWith(const std::string& prefix) {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return testing::readFile(e.path().string());
        return {};
    }
};

TEST_P(ExportMemoE2e, MemoBombsRefuseTheirRecordAndTheRunGoesOnInBoundedMemory) {
    // DBT: record 2 points at a memo that runs on through a 1 GiB hole
    // without its end marker.
    tableWithMemoBlocks(dir_ / "m990.dbf", 0x83, {1, 3, 2});
    memoFile(dir_ / "m990.dbt", 3 * 512 + kGiB,
             {{0, std::string("\x03\0\0\0", 4)}, {512, "primeiro\x1A\x1A"}, {1024, "terceiro\x1A\x1A"}, {1536, "x"}});
    // FPT (blocks of 64 bytes): record 2 claims a memo of 1 GiB, and the
    // file is as large as that.
    tableWithMemoBlocks(dir_ / "m991.dbf", 0xF5, {8, 10, 9});
    memoFile(dir_ / "m991.fpt", 648 + kGiB + 64,
             {{0, be32(11) + std::string("\0\0\0\x40", 4)},
              {512, be32(1) + be32(8) + "primeiro"},
              {576, be32(1) + be32(8) + "terceiro"},
              {640, be32(1) + be32(1u << 30)}});

    EXPECT_EQ(runExport(kAddressSpaceKb), 2) << testing::readFile((dir_ / "out.txt").string());
    EXPECT_EQ(rowsOf("m990_dbf"), "AAA=primeiro;CCC=terceiro;");
    EXPECT_EQ(rowsOf("m991_dbf"), "AAA=primeiro;CCC=terceiro;");
    const std::string report = fileStartingWith("korvo");
    EXPECT_NE(report.find("-> Arquivo.: m990.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find("-> Arquivo.: m991.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find("         2   recno()-2"), std::string::npos) << report;
    const std::string log = testing::readFile((dir_ / "sqlerror.log").string());
    EXPECT_NE(log.find("m990.dbt"), std::string::npos) << log;
    EXPECT_NE(log.find("(1073741824 bytes claimed)"), std::string::npos) << log;

    // The largest child this test waited for is the export.
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 100 * 1024) << "peak memory in kB";
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportMemoE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
