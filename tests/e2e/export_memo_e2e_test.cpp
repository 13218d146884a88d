// The real program in EXP mode on memo files, its own peak memory taken
// from the system when the test waits for it.
//
// Memo bombs: a sparse 1 GiB DBT whose memo has no end marker (a damaged
// file), an FPT whose memo claims 1 GiB in a file that large (a memo too
// long to take), and a table whose five memo fields all point at one memo
// of 13 MB (together past what a record's memos may hold).  Run under an
// address-space limit, the export refuses the record of each with its
// reason, exports the others, ends with the refusals' status, and stays
// within 100 MB plus three times the largest memo it read.
//
// Large memos: a DBT holding memos of 5 MB and of the most a memo holds
// (16,777,215 bytes, every byte one that the bulk load escapes), and one a
// byte longer: the first two are stored, the third refused for its size,
// within 100 MB plus three times the largest memo.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"
#include "runtime/memo.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMax = rt::dbf::kMaxMemoBytes;
// The peak the export may reach: 100 MB and three times the largest memo
// it held.
constexpr long boundKb(std::uint64_t largestMemo) { return 100 * 1024 + static_cast<long>(3 * largestMemo / 1024); }
// The address space the program runs in: room for its libraries, its
// threads and that peak, and a wall for anything that would grow past it.
constexpr long addressSpaceKb(std::uint64_t largestMemo) { return 300 * 1024 + boundKb(largestMemo); }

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

// A table of three records whose memo fields (OBS, OBS2 ...) point at the
// given blocks, one row of blocks per record (0 = no memo); the memo file
// is written apart.  `version` 0x83 reads a DBT, 0xF5 an FPT.
void tableWithMemoBlocks(const fs::path& path, std::uint8_t version, const std::vector<std::vector<int>>& blocks) {
    DbfWriter w;
    w.field("C001", 'C', 3);
    const std::size_t memos = blocks.front().size();
    for (std::size_t m = 0; m < memos; ++m) w.field(m == 0 ? "OBS" : "OBS" + std::to_string(m + 1), 'M', 10);
    const char* keys[] = {"AAA", "BBB", "CCC"};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::vector<std::string> values{keys[i]};
        values.resize(1 + memos);
        w.record(values);
    }
    w.write(path.string());
    fs::remove(fs::path(path).replace_extension(".dbt"));
    std::string bytes = testing::readFile(path.string());
    bytes[0] = static_cast<char>(version);
    const std::size_t headerLen = 32 + (1 + memos) * 32 + 1, recLen = 1 + 3 + 10 * memos;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t m = 0; m < memos; ++m) {
            std::string pointer = blocks[i][m] > 0 ? std::to_string(blocks[i][m]) : "";
            pointer.insert(0, 10 - pointer.size(), ' ');
            bytes.replace(headerLen + i * recLen + 1 + 3 + 10 * m, 10, pointer);
        }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A memo of `n` bytes every one of which the bulk load escapes: its text
// for the server is twice its size.
std::string escapedMemo(std::size_t n) {
    std::string s(n, '\\');
    for (std::size_t i = 1; i < s.size(); i += 2) s[i] = "\n\t\r"[i % 3];
    return s;
}

class ExportMemoE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override { start("rvz_export_memo", {"m990_dbf", "m991_dbf", "m992_dbf", "m993_dbf"}); }

    // Key and memo of each row (its length when long), each memo marked
    // when it is not the one `want` gives.
    std::string rowsOf(const std::string& table, const std::vector<std::string>& want = {}) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value r;
        EXPECT_EQ(c->Exec("SELECT c001, obs FROM " + table + " ORDER BY sr_recno", false, true, &r), sqlrc::Success)
            << c->cSQLError;
        c->Commit();
        std::string out;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const std::string memo = r.at(i).at(1).str();
            out += rt::RTRIM(r.at(i).at(0).str()) + "=" + (memo.size() > 64 ? std::to_string(memo.size()) : memo);
            if (i < want.size() && memo != want[i]) out += " (differs)";
            out += ";";
        }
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
    tableWithMemoBlocks(dir_ / "m990.dbf", 0x83, {{1}, {3}, {2}});
    memoFile(dir_ / "m990.dbt", 3 * 512 + kGiB,
             {{0, std::string("\x03\0\0\0", 4)}, {512, "primeiro\x1A\x1A"}, {1024, "terceiro\x1A\x1A"}, {1536, "x"}});
    // FPT (blocks of 64 bytes): record 2 claims a memo of 1 GiB, and the
    // file is as large as that.
    tableWithMemoBlocks(dir_ / "m991.dbf", 0xF5, {{8}, {10}, {9}});
    memoFile(dir_ / "m991.fpt", 648 + kGiB + 64,
             {{0, be32(11) + std::string("\0\0\0\x40", 4)},
              {512, be32(1) + be32(8) + "primeiro"},
              {576, be32(1) + be32(8) + "terceiro"},
              {640, be32(1) + be32(1u << 30)}});
    // DBT: the five memo fields of record 2 point at one memo of a fifth of
    // 64 MB and a little more (zeros, then its end marker).
    constexpr std::uint64_t kFifth = rt::dbf::kMaxRecordMemoBytes / 5 + 1;
    tableWithMemoBlocks(dir_ / "m992.dbf", 0x83, {{1, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, {2, 0, 0, 0, 0}});
    memoFile(dir_ / "m992.dbt", 3 * 512 + kFifth + 1,
             {{0, std::string("\x03\0\0\0", 4)},
              {512, "primeiro\x1A\x1A"},
              {1024, "terceiro\x1A\x1A"},
              {1536 + kFifth, "\x1A"}});

    long peakKb = 0;
    EXPECT_EQ(runExport(addressSpaceKb(kFifth), &peakKb), 2) << testing::readFile((dir_ / "out.txt").string());
    for (const char* table : {"m990_dbf", "m991_dbf", "m992_dbf"})
        EXPECT_EQ(rowsOf(table), "AAA=primeiro;CCC=terceiro;") << table;
    const std::string report = fileStartingWith("korvo");
    for (const char* file : {"-> Arquivo.: m990.dbf", "-> Arquivo.: m991.dbf", "-> Arquivo.: m992.dbf"})
        EXPECT_NE(report.find(file), std::string::npos) << report;
    EXPECT_NE(report.find(testing::reportRowWithoutKey(2)), std::string::npos) << report;
    const std::string log = testing::readFile((dir_ / "sqlerror.log").string());
    // The damaged file is told as such; the memos too long by their size.
    EXPECT_NE(log.find("corrupt table m990.dbf: record 2: memo field OBS: memo at block 3 has no end marker"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("table m991.dbf: record 2: memo field OBS holds 1073741824 bytes, more than the 16777215 "
                       "bytes a memo may hold"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("table m992.dbf: record 2: memo field OBS5 holds " + std::to_string(kFifth) + " bytes (" +
                       std::to_string(5 * kFifth) +
                       " with the record's other memos), more than the 64 MB the memos of a record may hold together"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("corrupt table m991.dbf"), std::string::npos) << log;
    EXPECT_EQ(log.find("corrupt table m992.dbf"), std::string::npos) << log;
    EXPECT_LT(peakKb, boundKb(kFifth)) << "peak memory in kB";
}

TEST_P(ExportMemoE2e, MemosUpToTheCeilingExportInBoundedMemory) {
    {
        // Written and let go before the export starts: the test process is
        // then smaller than the export, whose peak the system tells.
        DbfWriter w;
        w.field("C001", 'C', 3).field("OBS", 'M', 10);
        w.record({"AAA", std::string(5u << 20, 'm')}).record({"BBB", escapedMemo(kMax)}).record({"CCC", "curto"});
        w.record({"DDD", std::string(kMax + 1, 'd')}).record({"EEE", escapedMemo(kMax)});
        w.write((dir_ / "m993.dbf").string());
    }

    long peakKb = 0;
    EXPECT_EQ(runExport(addressSpaceKb(kMax), &peakKb), 2) << testing::readFile((dir_ / "out.txt").string());
    EXPECT_EQ(rowsOf("m993_dbf", {std::string(5u << 20, 'm'), escapedMemo(kMax), "curto", escapedMemo(kMax)}),
              "AAA=5242880;BBB=16777215;CCC=curto;EEE=16777215;");
    const std::string log = testing::readFile((dir_ / "sqlerror.log").string());
    EXPECT_NE(log.find("Registro 4 do arquivo m993.dbf nao exportado: "), std::string::npos) << log;
    EXPECT_NE(log.find("holds 16777216 bytes, more than the 16777215 bytes a memo may hold"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
    EXPECT_LT(peakKb, boundKb(kMax)) << "peak memory in kB";
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportMemoE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
