/*
 * Tests the daily clean-up of a program folder: deleting files by mask and age, pruning dated .pri
 * markers in tmp, and deciding whether this is the day's first run, which then cleans up and
 * writes the day's marker. Each test runs inside a scratch folder that the fixture enters, so the
 * relative folder names given to the routines resolve there. Files get a chosen age by setting
 * their write time back.
 */
#include "startup/standard_routine_cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/scratch_folder.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"

namespace fs = std::filesystem;

namespace {

class DailyCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        // tmp is created before the folder is entered, so the relative "tmp" used by the routines
        // already exists.
        fs::create_directories(dir_ / "tmp");
        dir_.enter();
    }
    void touch(const std::string& rel, std::chrono::minutes age = std::chrono::minutes(0)) {
        std::ofstream(dir_ / rel) << "x";
        // Sets the write time back by the given age; an age of 0 leaves the file dated now.
        const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age);
        fs::last_write_time(dir_ / rel, when);
    }
    bool has(const std::string& rel) { return fs::exists(dir_ / rel); }
    rvz::testing::ScratchFolder dir_{"rvz_daily"};
};

TEST_F(DailyCleanup, PatternDeletionHonoursCaseAndAge) {
    touch("A.KOR");
    touch("b.kor");
    touch("keep.txt");
    touch("tmp/young.cal", std::chrono::minutes(300));
    touch("tmp/old.cal", std::chrono::minutes(400));
    // "A.KOR" and "b.kor" both match "*.kor", so the mask ignores case. An empty folder means the
    // current one, and an age of 0 deletes regardless of age.
    EXPECT_EQ(rvz::APAGAR_ARQUIVOS_K_VERSAO("*.kor", "", 0), 2);
    EXPECT_TRUE(has("keep.txt"));
    // With a limit of 360 minutes, the 400-minute file goes and the 300-minute one stays; only
    // files older than the limit are deleted.
    EXPECT_EQ(rvz::APAGAR_ARQUIVOS_K_VERSAO("*.cal", "tmp", 360), 1);
    EXPECT_TRUE(has("tmp/young.cal"));
    EXPECT_FALSE(has("tmp/old.cal"));
    // A folder that does not exist deletes nothing and returns 0.
    EXPECT_EQ(rvz::APAGAR_ARQUIVOS_K_VERSAO("*.cal", "no_such_folder", 0), 0);
}

TEST_F(DailyCleanup, OldAndUndatedMarkersArePruned) {
    const std::string today = rvz::dayStamp(std::chrono::system_clock::now());
    struct Case {
        std::string name;
        bool stays;
    } cases[] = {
        {"korvo005_execucao_" + today + ".pri", true},
        {"korvo005_execucao_20200101.pri", false},
        {"raruzizu_inicio_" + today + ".pri", true},
        {"raruzizu_inicio_20200101.pri", false},
        {"kcolinux_final_" + today + ".pri", true},
        {"kcolinux_final_20200101.pri", false},
        {"whatever.pri", false},
        {"korvo005_execucao_2020ab01.pri", false},
    };
    for (const auto& c : cases) touch("tmp/" + c.name);
    // Only the three name shapes carrying today's 8-digit stamp stay. Another date, no date, or a
    // stamp with letters in it is removed.
    rvz::prunePriMarkers("tmp", today);
    for (const auto& c : cases) EXPECT_EQ(has("tmp/" + c.name), c.stays) << c.name;
}

TEST_F(DailyCleanup, FirstRunCleansOnceAndSecondRunDoesNot) {
    rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
    rt::declareGlobal("V_PRIMEIRA_EXECUCAO_DO_DIA", "N");
    // With the runner flag "S" and no marker for today, the call turns the first-run flag to "S".
    rvz::CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();
    ASSERT_EQ(rt::nameText("V_PRIMEIRA_EXECUCAO_DO_DIA"), "S");

    touch("x.old");
    touch("tmp/run.sh");
    touch("tmp/fresh.cal", std::chrono::minutes(10));
    touch("data.dbf");
    rvz::firstRunOfDayCleanup("", "korvo005.exe", "12/12/2026-08:00:00");
    EXPECT_FALSE(has("x.old"));
    EXPECT_FALSE(has("tmp/run.sh"));
    EXPECT_TRUE(has("tmp/fresh.cal"));
    EXPECT_TRUE(has("data.dbf"));
    const std::string marker = "tmp/korvo005_execucao_" + rvz::dayStamp(std::chrono::system_clock::now()) + ".pri";
    ASSERT_TRUE(has(marker));
    std::ifstream in(dir_ / marker);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // The marker holds the executable name and the start time joined by "__".
    EXPECT_EQ(content, "korvo005.exe__12/12/2026-08:00:00");

    // Same day again: the marker says the day's clean-up has happened.
    rvz::CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();
    EXPECT_EQ(rt::nameText("V_PRIMEIRA_EXECUCAO_DO_DIA"), "N");
    // Not the runner: never a first run.
    fs::remove(dir_ / marker);
    rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
    // Without the runner flag the answer is "N", even though today's marker is gone.
    rvz::CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();
    EXPECT_EQ(rt::nameText("V_PRIMEIRA_EXECUCAO_DO_DIA"), "N");
}

}  // namespace
