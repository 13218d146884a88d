#pragma once
// A Linux station of a database system with its folders: a station folder
// (the current one) and the server's folder beside it, in a scratch folder
// of the test's own.  Files are dated in seconds after a base moment two days
// back, so a test orders them without waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/names.h"

namespace rvz::testing {

class StationFoldersTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        std::filesystem::create_directories(folder_ / "servidor");
        folder_.enter("estacao");
        raiz_ = folder_.path();
        rt::declareGlobal("V_LINUX_OU_DOS_OU_WINDOWS", rt::Value("L"));
        rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", rt::Value("E"));
        rt::declareGlobal("V_KORVO_INI_DIR_SERVIDOR", rt::Value((raiz_ / "servidor").string()));
        rt::declareGlobal("V_DBF_OU_BD", rt::Value("B"));
        base_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    }
    void TearDown() override {
        rt::clearGlobals();
        ConsoleTest::TearDown();
    }

    // Dates the file `segundos` after the base moment.
    void datar(const std::filesystem::path& p, int segundos) const {
        std::filesystem::last_write_time(p, base_ + std::chrono::seconds(segundos));
    }
    static std::string conteudo(const std::filesystem::path& p) { return readFile(p); }
    // The ".old" files of "estacao" or "servidor", sorted.
    std::vector<std::string> olds(const std::string& pasta) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(raiz_ / pasta))
            if (e.path().extension() == ".old") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    ScratchFolder folder_{"rvz_station"};
    std::filesystem::path raiz_;
    std::filesystem::file_time_type base_;
};

}  // namespace rvz::testing
